#include "SevenZipFormat.h"

#include <archive.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "SevenZipHeader.h"
#include "SevenZipHeaderCheck.h"
#include "SevenZipReader.h"

namespace arc {

void TSevenZipFormat::ConfigureReader(struct archive* reader) const {
    // libarchive turns the archive's UTF-16 names into the locale's charset; the engine reads
    // with a UTF-8 locale, so they arrive in UTF-8.
    archive_read_support_format_7zip(reader);
}

std::vector<int64_t> TSevenZipFormat::FindArchiveStarts(int fd, int64_t fileSize) const {
    // libarchive looks behind a stub only between 0x27000 and 0x60000 bytes in: a start header
    // with a good CRC anywhere else is found here.
    return sevenzip::FindStartHeaders(fd, 0, fileSize);
}

std::unique_ptr<TMemberDetails> TSevenZipFormat::ReadDetails(int fd, int64_t archiveOffset) const {
    return sevenzip::ReadArchiveDetails(fd, archiveOffset, nullptr);
}

std::unique_ptr<TMemberDetails> TSevenZipFormat::ReadDetailsWithPassword(int fd, int64_t archiveOffset,
                                                                         const char* passphrase) const {
    return sevenzip::ReadArchiveDetails(fd, archiveOffset, passphrase);
}

bool TSevenZipFormat::SaysMethodUnsupported(const std::string& error) const {
    return TFormat::SaysMethodUnsupported(error) || error.find("Unexpected codec ID") != std::string::npos;
}

bool TSevenZipFormat::HeadersFit(int fd, int64_t archiveOffset) const {
    if (sevenzip::StartHeaderAt(fd, archiveOffset)) return sevenzip::HeaderCountsFit(fd, archiveOffset);
    // Where libarchive itself looks behind a stub.
    constexpr int64_t kWindowStart = 0x27000, kWindowEnd = 0x60000;
    for (int64_t start :
         sevenzip::FindStartHeaders(fd, archiveOffset + kWindowStart, archiveOffset + kWindowEnd))
        if (!sevenzip::HeaderCountsFit(fd, start)) return false;
    return true;
}

bool TSevenZipFormat::HeadersEncrypted(int fd) const { return sevenzip::HeaderEncrypted(fd); }

bool TSevenZipFormat::LooksLikeArchiveStart(int fd) const {
    unsigned char magic[sizeof sevenzip::kSignature] = {};
    if (pread(fd, magic, sizeof magic, 0) != ssize_t(sizeof magic)) return false;
    return std::equal(std::begin(magic), std::end(magic), std::begin(sevenzip::kSignature));
}

}  // namespace arc
