/*
 * Gives the TAR tests their two halves: the library under test, and archives built in memory to
 * feed it. Listing and extraction go through the one object that Dll() returns, extraction as a
 * command line. TarBytes and GzipBytes let libarchive write into a string through the Append
 * callback, while UstarHeader lays out a header by hand for cases that need exact bytes. The small
 * makers at the end fill the entries that TarBytes turns into members.
 */
#include "TarTestKit.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace arckit;

namespace tartest {

// Bound on the first call and shared from then on, so a setting made on it in one test is still
// there in the next.
TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar");
    return dll;
}

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

std::vector<std::string> ListNames(const std::string& archive, int* end) {
    return testsupport::ListDllNames(Dll(), archive, end);
}

// The paths are quoted because they may hold spaces, and the slash marks the target as a folder.
// Switches go before them and may be empty.
TRun Extract(const std::string& archive, const std::string& folder, const std::string& switches) {
    return RunLine("x " + switches + " -f \"" + archive + "\" -o \"" + folder + "/\"");
}

namespace {

// Returning the full length tells libarchive that everything was taken; a negative value would
// mean an error.
la_ssize_t Append(struct archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return la_ssize_t(length);
}

}  // namespace

std::string TarBytes(const std::vector<TEntry>& entries, bool gzip, bool end) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) archive_write_add_filter_gzip(a);
    // Keeps libarchive from filling the last block up to its full block size, so the bytes end
    // where the archive does.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open");
    for (const TEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        archive_entry_set_mtime(entry, 1600000000, 0);
        if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        // Links carry no content of their own. Their size must be 0, since a reader skips as many
        // bytes after the header as it states.
        const bool hasData = e.type == AE_IFREG && e.hardlink.empty();
        archive_entry_set_size(entry, hasData ? int64_t(e.data.size()) : 0);
        archive_write_header(a, entry);
        if (hasData && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes what is still buffered into out, so the string is complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    // Two blocks of 512 bytes. This fits plain tar only: under gzip the last 1024 bytes aren't
    // those blocks.
    if (!end) out.resize(out.size() - 1024);  // libarchive ends a stream with two zero blocks
    return out;
}

// Returns the 512-byte header alone; the content and its padding are up to the caller. The size
// needn't match what follows, and a name is cut at 100 bytes.
std::string UstarHeader(const std::string& name, uint64_t size, char type) {
    std::string header(512, '\0');
    header.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    header.replace(100, 8, std::string("0000644\0", 8));
    header.replace(108, 8, std::string("0000000\0", 8));
    header.replace(116, 8, std::string("0000000\0", 8));
    // Eleven octal digits hold 33 bits, at most 8589934591. Larger sizes go in binary, marked by
    // the top bit of the field's first byte, with the lowest byte at 135: for 2^33 byte 131 is 2
    // and the others are 0.
    if (size < (uint64_t(1) << 33)) {
        char octal[13];
        snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
        header.replace(124, 12, std::string(octal, 12));
    } else {
        header[124] = char(0x80);
        for (int i = 0; i < 8; ++i) header[135 - i] = char((size >> (8 * i)) & 0xFF);
    }
    header.replace(136, 12, std::string("14000000000\0", 12));
    header[156] = type;
    header.replace(257, 8,
                   std::string("ustar\0"
                               "00",
                               8));
    // The sum is defined with its own field read as eight spaces, so this comes after all other
    // fields are set.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    // Unsigned, so that the 0x80 of a large size adds 128 and isn't taken as negative.
    for (unsigned char ch : header) sum += ch;
    char checksum[8];
    snprintf(checksum, sizeof checksum, "%06o", sum);
    header.replace(148, 8, std::string(checksum, 6) + std::string("\0 ", 2));
    return header;
}

// The raw format writes the content without any tar header and takes just one entry, so the result
// is a plain gzip stream of data.
std::string GzipBytes(const std::string& data) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open");
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

TEntry File(const std::string& name, const std::string& data, unsigned mode) {
    TEntry e;
    e.name = name;
    e.data = data;
    e.mode = mode;
    return e;
}

TEntry Symlink(const std::string& name, const std::string& target) {
    TEntry e;
    e.name = name;
    e.type = AE_IFLNK;
    e.mode = 0777;
    e.symlink = target;
    return e;
}

// The target is the name of another member, not a path on disk. With it set, TarBytes writes no
// content for this entry.
TEntry Hardlink(const std::string& name, const std::string& target) {
    TEntry e;
    e.name = name;
    e.hardlink = target;
    return e;
}

}  // namespace tartest
