/*
 * Runs libarchive's 7z writer into a replacement file through a write callback, so the destination
 * path changes only at the commit. Open has to succeed before entries go to the handle, and Commit
 * comes last; destruction without it discards the new file. Failures take their text from the live
 * handle, so they are built before it is freed.
 */
#include "SevenZipOutput.h"

#include <archive.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ResultCodes.h"

namespace arc::sevenzip {

namespace {

// 0666 less the umask, read without setting it (umask() would race with other threads).
mode_t DefaultFileMode() {
    // The kernel prints the mask in octal: "Umask: 0022" gives 0666 & ~022 = 0644.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

}  // namespace

TOutput::~TOutput() {
    // Freed before the file is discarded, because freeing an unclosed archive may close it first
    // and so call Write again.
    if (archive_) archive_write_free(archive_);  // a failed or cancelled change: nothing is placed
    file_.Discard();
}

long TOutput::Write(struct archive* a, void* client, const void* buffer, size_t size) {
    auto* self = static_cast<TOutput*>(client);
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->file_.Fd(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
        // retried forever.
        if (n <= 0) {
            self->writeError_ = n < 0 ? errno : ENOSPC;
            archive_set_error(a, self->writeError_, "cannot write the archive: %s",
                              std::strerror(self->writeError_));
            return -1;
        }
        done += size_t(n);
    }
    return long(size);
}

TWriteResult TOutput::Open(const std::string& path, const TWriteSettings& settings) {
    path_ = path;
    if (const std::error_code e = file_.Open(path))
        return {kErrTmpOpen, "cannot make the new archive (" + e.message() + "): " + path, false};
    archive_ = archive_write_new();
    if (!archive_) return {kErrNoMemory, "out of memory: " + path, false};
    // Level 0 stores even when compress is set. Only a level above 0 is passed on; below 0,
    // libarchive's default stands.
    const bool store = !settings.compress || settings.compressionLevel == 0;
    const std::string level = std::to_string(settings.compressionLevel);
    // Unbuffered: libarchive's block padding would put bytes after the archive's end.
    if (archive_write_set_format_7zip(archive_) != ARCHIVE_OK ||
        archive_write_set_format_option(archive_, "7zip", "compression", store ? "store" : "lzma2") !=
            ARCHIVE_OK ||
        (!store && settings.compressionLevel > 0 &&
         archive_write_set_format_option(archive_, "7zip", "compression-level", level.c_str()) !=
             ARCHIVE_OK) ||
        archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
        archive_write_open2(archive_, this, nullptr, &TOutput::Write, nullptr, nullptr) != ARCHIVE_OK)
        return Failure("cannot start the archive");
    return {};
}

TWriteResult TOutput::Failure(const std::string& what) const {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    const int code = archive_ && archive_errno(archive_) == ENOMEM ? kErrNoMemory : kErrCannotWrite;
    return {code, what + " (" + (text && *text ? text : "unknown error") + "): " + path_, false};
}

TWriteResult TOutput::Commit(const struct stat* old) {
    // Closing writes the 7z header, so a full disk may show only here. On failure the handle stays
    // for Failure to read and the destructor to free.
    if (archive_write_close(archive_) != ARCHIVE_OK) return Failure("cannot write the archive");
    archive_write_free(archive_);
    // Null keeps the destructor from freeing the handle twice.
    archive_ = nullptr;
    TReplacementFile::TFinish finish;
    finish.mode = old ? (old->st_mode & 07777) : DefaultFileMode();
    finish.owner = old;
    if (const std::error_code e = file_.Commit(finish))
        return {kErrCannotWrite, "cannot put the new archive in place (" + e.message() + "): " + path_,
                false};
    return {};
}

}  // namespace arc::sevenzip
