/*
 * Runs command lines through the writing DLLs and inspects the archives that result. A line goes
 * to the DLL's "Zip" entry, looked up on first use, and comes back as a code and the text
 * reported. The archive can then be put to three outside tools, or taken apart by a small ZIP
 * parser that works from the end record to the directory and on to each member's data. That parser
 * throws on a record it cannot read, so a damaged archive fails the test instead of giving half a
 * result.
 */
#include "ZipWriteKit.h"

#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/platform/DynamicLibrary.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <stdexcept>

using namespace arckit;

namespace zipwrite {

namespace {

// The module handle is not kept or released, so the DLL stays loaded and the returned pointer
// stays valid for the rest of the process.
TArcCommandProc CommandEntry(const std::string& dll) {
    HMODULE module = LoadLibrary(std::string(ARCKIT_ARCHIVER_DIR) + "/" + dll);
    if (!module) throw std::runtime_error(LastLoadError());
    auto* entry = reinterpret_cast<TArcCommandProc>(GetProcAddress(module, "Zip"));
    if (!entry) throw std::runtime_error(dll + " has no Zip entry");
    return entry;
}

TRun Run(TArcCommandProc entry, const std::string& line) {
    // The DLL gets 64 KiB for its report. The text is then taken up to the first NUL, which drops
    // the unused rest of the buffer.
    std::string output(1 << 16, '\0');
    TRun run;
    run.code = entry(nullptr, line.c_str(), output.data(), static_cast<DWORD>(output.size()));
    run.text = output.c_str();
    return run;
}

// Reads a little-endian number of up to 8 bytes, going from the last byte to the first: 50 4B 01
// 02 gives 0x02014b50. A read past the end throws.
uint64_t Get(const std::string& b, size_t at, int bytes) {
    if (at + static_cast<size_t>(bytes) > b.size()) throw std::runtime_error("ZIP record cut short");
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Reads the Zip64 extra field's values for those 32-bit fields that are all ones.
void ApplyZip64(const std::string& b, size_t extraAt, size_t extraEnd, TRawEntry& e, uint64_t& offset) {
    // Each extra field is a 2-byte id, a 2-byte size and the data, so the next one starts 4 + size
    // further on; ids other than 1 are skipped that way.
    for (size_t at = extraAt; at + 4 <= extraEnd;) {
        const uint64_t id = Get(b, at, 2);
        const size_t size = Get(b, at + 2, 2);
        if (id == 1) {
            e.zip64Extra = true;
            size_t field = at + 4;
            // The order matters: a value is present only if its 32-bit field is all ones, and
            // those present follow one another without gaps. If only the offset is all ones, it is
            // the first value, at + 4; if both sizes are too, it is at + 20.
            if (e.size == 0xFFFFFFFF) e.size = Get(b, field, 8), field += 8;
            if (e.packedSize == 0xFFFFFFFF) e.packedSize = Get(b, field, 8), field += 8;
            if (offset == 0xFFFFFFFF) offset = Get(b, field, 8);
        }
        at += 4 + size;
    }
}

}  // namespace

TRun RunZip32j(const std::string& line) {
    // Static, so the DLL is loaded on the first call only. If the lookup throws, the next call
    // tries again.
    static const TArcCommandProc entry = CommandEntry("ZIP32J.DLL");
    return Run(entry, line);
}

TRun RunLmzip(const std::string& line) {
    static const TArcCommandProc entry = CommandEntry("LMZIP32.DLL");
    return Run(entry, line);
}

std::string OutsideReadersRefusal(const std::string& archive) {
    const std::string q = Quote(archive);
    const struct {
        const char* name;
        std::string line;
    } readers[] = {
        {"unzip -t", "unzip -t " + q + " 2>&1"},
        {"7zz t", "7zz t " + q + " 2>&1"},
        {"bsdtar -tf", "bsdtar -tf " + q + " 2>&1"},
    };
    for (const auto& reader : readers) {
        const testsupport::TToolRun run = RunTool(reader.line);
        // unzip says so of an archive without members, with exit code 1, and accepts it.
        const bool emptyToUnzip = run.exitCode == 1 && run.out.find("zipfile is empty") != std::string::npos;
        if (run.exitCode != 0 && !emptyToUnzip) return std::string(reader.name) + ": " + run.out;
    }
    return "";
}

TRawArchive ReadRaw(const std::string& path, bool withData) {
    // Only the tail is read whole; a member's data is read on its own (a 5 GiB member stays on disk).
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    // Closes the file on every way out, including the exceptions thrown below.
    struct TClose {
        std::FILE* f;
        ~TClose() { std::fclose(f); }
    } closer{f};
    std::fseek(f, 0, SEEK_END);
    const auto fileSize = static_cast<uint64_t>(ftello(f));
    const auto readAt = [f](uint64_t offset, size_t length) {
        std::string b(length, '\0');
        fseeko(f, static_cast<off_t>(offset), SEEK_SET);
        if (std::fread(b.data(), 1, length, f) != length) throw std::runtime_error("short read");
        return b;
    };
    // An end record is 22 bytes and its comment at most 65535, together 65557; the 76 more leave
    // room for the Zip64 records before it. A smaller file is read whole.
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, 65557 + 76));
    const std::string tail = readAt(fileSize - tailSize, tailSize);
    // Searches backwards because the end record is the last record in the archive, with only its
    // comment after it.
    const size_t end = tail.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos) throw std::runtime_error("no end record in " + path);
    TRawArchive archive;
    uint64_t directorySize = Get(tail, end + 12, 4);
    uint64_t directoryAt = Get(tail, end + 16, 4);
    // A Zip64 locator, if there is one, takes the 20 bytes just before the end record; the check
    // on end keeps the subtraction from wrapping. It gives the place of the Zip64 end record,
    // whose 8-byte size and offset replace the 32-bit ones.
    if (end >= 20 && Get(tail, end - 20, 4) == 0x07064b50) {
        archive.zip64End = true;
        const uint64_t zip64End = Get(tail, end - 20 + 8, 8);
        const std::string record = readAt(zip64End, 56);
        directorySize = Get(record, 40, 8);
        directoryAt = Get(record, 48, 8);
    }
    const std::string d = readAt(directoryAt, static_cast<size_t>(directorySize));
    // An entry is 46 fixed bytes, then name, extra field and comment, so a 5-letter name with
    // neither of the others puts the next entry 51 bytes on.
    for (size_t at = 0; at < d.size();) {
        if (Get(d, at, 4) != 0x02014b50) throw std::runtime_error("bad directory entry");
        TRawEntry e;
        e.flags = static_cast<uint16_t>(Get(d, at + 8, 2));
        e.method = static_cast<uint16_t>(Get(d, at + 10, 2));
        e.crc = static_cast<uint32_t>(Get(d, at + 16, 4));
        e.packedSize = Get(d, at + 20, 4);
        e.size = Get(d, at + 24, 4);
        e.externalAttributes = static_cast<uint32_t>(Get(d, at + 38, 4));
        uint64_t offset = Get(d, at + 42, 4);
        const size_t nameLength = Get(d, at + 28, 2);
        const size_t extraEnd = at + 46 + nameLength + Get(d, at + 30, 2);
        e.name = d.substr(at + 46, nameLength);
        // Must come before the data is read: until then offset and packedSize may hold the
        // all-ones marker instead of real values.
        ApplyZip64(d, at + 46 + nameLength, extraEnd, e, offset);
        if (withData) {
            const std::string local = readAt(offset, 30);
            // The name and extra lengths come from the local header, since its extra field can
            // differ in length from the directory's.
            const uint64_t dataAt = offset + 30 + Get(local, 26, 2) + Get(local, 28, 2);
            e.packed = readAt(dataAt, static_cast<size_t>(e.packedSize));
        }
        archive.entries.push_back(e);
        at = extraEnd + Get(d, at + 32, 2);
    }
    return archive;
}

// Keeps directory order and repeated names, so a test can check both.
std::vector<std::string> Names(const TRawArchive& archive) {
    std::vector<std::string> names;
    for (const auto& e : archive.entries) names.push_back(e.name);
    return names;
}

void SetMtime(const std::string& path, int64_t seconds) {
    // Sets access and modification time alike, to the whole second.
    const struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot set the time of " + path);
}

void MakeDir(const std::string& path) {
    // Makes one level only: the parent must exist, and a directory already there is an error.
    if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

}  // namespace zipwrite
