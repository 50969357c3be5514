/*
 * Makes repeatable test data and reads archives in two independent ways, handing back plain lists
 * that a test can compare. For our own reader, memory and file input both become a byte source and
 * go through ReadFrom, which walks the headers and decodes each member before it moves to the
 * next. The other way is libarchive, run in process under a UTF-8 locale set for the calling
 * thread. Errors are returned beside the members read so far, so a caller has to check them as
 * well as the list.
 */
#include "LzhTestKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lzhkit {

using namespace arc::lzh;

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    // The C++ standard fixes the output of mt19937 but not that of its distributions, so masking
    // the raw value gives the same bytes for a seed on every platform.
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

std::string SampleText(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "archive", "member",     "header", "the",   "of",     "window", "Huffman", "a",    "folder", "name",
        "data",    "compressed", "LHarc",  "level", "offset", "length", "table",   "code", "bits",   "and"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % std::size(words)];
        const unsigned r = rng() % 16;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
        // About one word in 97 is followed by a number, which breaks up the repeats.
        if (rng() % 97 == 0) s += std::to_string(rng());
    }
    // The last append may overshoot; the cut gives the exact size, even in the middle of a word.
    s.resize(size);
    return s;
}

namespace {
TReadResult ReadFrom(const TByteSource& source, const TReaderOptions& options) {
    TReadResult result;
    TLzhReader reader(source, options);
    TLzhMember m;
    // A bound on the walk: each step moves forward, so a hang here is a reader fault.
    for (int guard = 0; guard < 100000; ++guard) {
        const auto step = reader.Next(m);
        if (step == TLzhReader::TStep::End) return result;
        if (step == TLzhReader::TStep::Error) {
            result.status = reader.Status();
            return result;
        }
        TReadMember rm;
        rm.member = m;
        if (CanDecode(m.method)) {
            // Pieces are appended as they arrive, so after a decoding error data holds what came
            // before it. Such an error stays with its member and the walk goes on; only a header
            // error ends it.
            rm.decodeStatus = DecodeMember(source, m, [&](const uint8_t* p, size_t n) {
                rm.data.append(reinterpret_cast<const char*>(p), n);
                return true;
            });
        } else {
            rm.decodeStatus = TLzhStatus(TLzhErrorCode::UnsupportedMethod, m.method);
        }
        result.members.push_back(std::move(rm));
    }
    result.status = TLzhStatus(TLzhErrorCode::BadHeader, "the reader did not stop");
    return result;
}
}  // namespace

TReadResult ReadArchive(const std::string& bytes, const TReaderOptions& options) {
    TMemoryByteSource source({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return ReadFrom(source, options);
}

TReadResult ReadArchiveFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        TReadResult r;
        r.status = TLzhStatus(TLzhErrorCode::Io, "cannot open " + path);
        return r;
    }
    TFdByteSource source(fd);
    TReadResult r = ReadFrom(source, {});
    ::close(fd);
    return r;
}

namespace {
// libarchive converts names through the locale: UTF-8 for this thread while it reads, as the
// engine does.
class TUtf8LocaleScope {
public:
    // newlocale returns null if the system lacks C.UTF-8. The thread then keeps its locale and the
    // destructor has nothing to undo.
    TUtf8LocaleScope() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~TUtf8LocaleScope() {
        // Switch back first: a locale must not be freed while the thread still uses it.
        if (previous_) uselocale(previous_);
        if (utf8_) freelocale(utf8_);
    }
    TUtf8LocaleScope(const TUtf8LocaleScope&) = delete;
    TUtf8LocaleScope& operator=(const TUtf8LocaleScope&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};
}  // namespace

TLibarchiveRead ReadWithLibarchive(const std::string& bytes) {
    const TUtf8LocaleScope utf8;
    TLibarchiveRead result;
    const std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_lha(a.get());
    auto fail = [&] {
        const char* message = archive_error_string(a.get());
        result.error = message ? message : "libarchive failed without a message";
        return result;
    };
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return fail();
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return result;
        // ARCHIVE_WARN counts as a failure too, so a header libarchive only grumbles about does
        // not pass unnoticed.
        if (r != ARCHIVE_OK) return fail();
        const char* name = archive_entry_pathname_utf8(entry);
        // libarchive owns the entry and reuses it for the next header, so the name is copied. A
        // name it cannot convert comes back null and is kept as empty.
        TLibarchiveMember member{name ? name : "", {}};
        if (archive_entry_size_is_set(entry)) member.size = archive_entry_size(entry);
        if (archive_entry_mtime_is_set(entry)) member.mtime = archive_entry_mtime(entry);
        member.isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        char buffer[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0)
            member.data.append(buffer, size_t(n));
        result.members.push_back(std::move(member));
        // n is 0 at the end of the data and negative on an error. The check follows push_back, so
        // the partly read member stays in the list beside the error.
        if (n < 0) return fail();
    }
}

}  // namespace lzhkit
