/*
 * Gives libzip two sources driven by callbacks: one reads the old archive and writes the new one,
 * the other streams a file from disk as a member's data. libzip calls a static Callback with the
 * object's own pointer, and Handle carries out the command. New archive bytes pass through a
 * pending buffer into a replacement file, and the commit then either puts that file in place or
 * cuts it into volumes. Failures are kept in error_, where libzip fetches them with
 * ZIP_SOURCE_ERROR. Both objects must outlive the sources made from them, since those hold a bare
 * pointer.
 */
#include "ZipSources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileMode.h"
#include "ZipVolumes.h"

namespace arc::zipwrite {

namespace {

// Progress goes to the caller about every MiB of a file.
constexpr uint64_t kProgressStep = 1 << 20;

// The end-of-central-directory record of an archive without members.
constexpr unsigned char kEmptyArchive[22] = {'P', 'K', 5, 6};

// pwrite may take only part of the data, so the loop goes on from where it stopped. A return of 0
// counts as failure, or the loop might never end.
bool WriteAll(int fd, const void* data, size_t length, uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

// Takes over readFd, which the destructor closes. A negative one means there is no old archive:
// reads then give no data and the commit uses the default mode. The stat taken here supplies the
// mode and owner at the commit.
TArchiveTarget::TArchiveTarget(std::string path, int readFd) : path_(std::move(path)), readFd_(readFd) {
    zip_error_init(&error_);
    if (readFd_ >= 0 && ::fstat(readFd_, &oldStat_) == 0) readSize_ = static_cast<uint64_t>(oldStat_.st_size);
}

TArchiveTarget::~TArchiveTarget() {
    if (readFd_ >= 0) ::close(readFd_);
    zip_error_fini(&error_);
}

zip_source_t* TArchiveTarget::MakeSource(zip_error_t* error) {
    return zip_source_function_create(&TArchiveTarget::Callback, this, error);
}

zip_int64_t TArchiveTarget::Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<TArchiveTarget*>(self)->Handle(data, length, command);
}

zip_int64_t TArchiveTarget::Fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    // A failure without a system code leaves the last known one in place.
    if (systemError) systemError_ = systemError;
    return -1;
}

zip_int64_t TArchiveTarget::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN:
            readPos_ = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // 0 tells libzip the data has ended, which is also the answer when there is no old
            // archive.
            if (readFd_ < 0 || readPos_ >= readSize_) return 0;
            const ssize_t n = ::pread(readFd_, data, length, static_cast<off_t>(readPos_));
            if (n < 0) return Fail(ZIP_ER_READ, errno);
            readPos_ += static_cast<uint64_t>(n);
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = readSize_;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            // The helper checks the target against the archive's size and sets error_ itself, so a
            // plain -1 is enough here.
            const zip_int64_t to = zip_source_seek_compute_offset(readPos_, readSize_, data, length, &error_);
            if (to < 0) return -1;
            readPos_ = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(readPos_);
        case ZIP_SOURCE_BEGIN_WRITE:
            return BeginWrite();
        case ZIP_SOURCE_WRITE:
            return Write(data, length);
        case ZIP_SOURCE_SEEK_WRITE: {
            // Bounded by writeEnd_, not by the old archive's size: libzip can go back over what it
            // has written, but not past its end.
            const zip_int64_t to =
                zip_source_seek_compute_offset(writePos_, writeEnd_, data, length, &error_);
            if (to < 0) return -1;
            writePos_ = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(writePos_);
        case ZIP_SOURCE_COMMIT_WRITE:
            return CommitWrite();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            pending_.clear();
            out_.Discard();
            return 0;
        case ZIP_SOURCE_REMOVE:
            // libzip removes an archive left without members; ours stays, as a valid empty one.
            return WriteEmptyArchive();
        case ZIP_SOURCE_SUPPORTS:
            // libzip learns from this list what the source can do, so it must match the cases
            // above; -1 ends it.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            return Fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

zip_int64_t TArchiveTarget::BeginWrite() {
    // Whatever an earlier, uncommitted write left behind must not get into the new file.
    out_.Discard();
    pending_.clear();
    if (const std::error_code ec = out_.Open(path_); ec) return Fail(ZIP_ER_TMPOPEN, ec.value());
    writePos_ = writeEnd_ = 0;
    return 0;
}

// Writes the pending run at pendingAt_, its place in the file. The buffer is emptied even on
// failure, so the bytes are not tried again and the caller must report the error.
bool TArchiveTarget::FlushPending() {
    if (pending_.empty()) return true;
    const bool written = WriteAll(out_.Fd(), pending_.data(), pending_.size(), pendingAt_);
    pending_.clear();
    return written;
}

// Pending bytes form one unbroken run from pendingAt_. With 100 bytes pending from 0, a write of
// 12 at 14 is mended in memory; one of 20 at 90 runs past the end, so the run is flushed and a new
// one starts at 90.
zip_int64_t TArchiveTarget::Write(const void* data, zip_uint64_t length) {
    constexpr size_t kPendingLimit = size_t(1) << 20;
    const auto failed = [this] { return Fail(ZIP_ER_WRITE, errno ? errno : ENOSPC); };
    // libzip goes back to mend each member's local header once its data is written: where that
    // header is still pending it is mended there, so small members cost no write of their own.
    if (!pending_.empty() && writePos_ >= pendingAt_ && writePos_ + length <= pendingAt_ + pending_.size()) {
        std::memcpy(pending_.data() + (writePos_ - pendingAt_), data, length);
        // writeEnd_ stays as it is: these bytes were counted when they were first added.
        writePos_ += length;
        return static_cast<zip_int64_t>(length);
    }
    // A write elsewhere first puts what is pending in place.
    if (!pending_.empty() && pendingAt_ + pending_.size() != writePos_ && !FlushPending()) return failed();
    // Here the pending run is either empty or ends exactly at writePos_. A large block skips the
    // buffer, but what is pending goes out first.
    if (length >= kPendingLimit) {
        if (!FlushPending() || !WriteAll(out_.Fd(), data, length, writePos_)) return failed();
    } else {
        if (pending_.empty()) pendingAt_ = writePos_;
        const auto* bytes = static_cast<const unsigned char*>(data);
        pending_.insert(pending_.end(), bytes, bytes + length);
        if (pending_.size() >= kPendingLimit && !FlushPending()) return failed();
    }
    writePos_ += length;
    // Only grows, so mending an earlier header does not shorten the range open to seeking.
    if (writePos_ > writeEnd_) writeEnd_ = writePos_;
    return static_cast<zip_int64_t>(length);
}

// The buffer is flushed first because both WriteVolumes and Commit work on the replacement file,
// which must be complete by then.
zip_int64_t TArchiveTarget::CommitWrite() {
    if (!FlushPending()) return Fail(ZIP_ER_WRITE, errno ? errno : ENOSPC);
    // A changed archive keeps the old one's mode, owner and group; a new one gets the defaults.
    TReplacementFile::TFinish finish;
    if (readFd_ >= 0) {
        finish.mode = oldStat_.st_mode & 07777;
        finish.owner = &oldStat_;
    } else {
        finish.mode = DefaultFileMode();
    }
    if (volumeSize_ > 0) {
        const TVolumesWritten volumes = WriteVolumes(out_.Fd(), path_, volumeSize_, finish);
        if (!volumes.error.empty()) {
            // libzip's error holds only codes, so the text is kept apart.
            volumeError_ = volumes.error;
            out_.Discard();
            return Fail(ZIP_ER_WRITE, EIO);
        }
        // The volumes now hold the archive, so the joined replacement file is dropped. When whole
        // is set, the archive goes on to the ordinary commit below.
        if (!volumes.whole) {
            out_.Discard();
            committed_ = true;
            return 0;
        }
    }
    if (const std::error_code ec = out_.Commit(finish); ec) return Fail(ZIP_ER_RENAME, ec.value());
    // The pieces of an older set go once the archive that replaces them is in place.
    if (volumeSize_ > 0 || replacesSet_) RemoveVolumesFrom(path_, 1);
    committed_ = true;
    return 0;
}

// Takes the same path as any other archive, so the mode, owner and volume rules of CommitWrite
// hold here too. The 22 bytes stay pending until the commit flushes them.
zip_int64_t TArchiveTarget::WriteEmptyArchive() {
    if (BeginWrite() < 0) return -1;
    if (Write(kEmptyArchive, sizeof kEmptyArchive) < 0) {
        out_.Discard();
        return -1;
    }
    return CommitWrite();
}

TFileSource::~TFileSource() {
    if (fd_ >= 0) ::close(fd_);
    zip_error_fini(&error_);
}

// The file itself is opened only on ZIP_SOURCE_OPEN, so sources waiting their turn hold no
// descriptor.
zip_source_t* TFileSource::MakeSource(zip_error_t* error) {
    zip_error_init(&error_);
    return zip_source_function_create(&TFileSource::Callback, this, error);
}

zip_int64_t TFileSource::Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<TFileSource*>(self)->Handle(data, length, command);
}

zip_int64_t TFileSource::Fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
}

zip_int64_t TFileSource::Open() {
    // libzip may open a source more than once; the caller hears of the file only the first time.
    if (!begun_) {
        begun_ = true;
        if (events_.beginFile && !events_.beginFile(file_)) {
            cancelled_ = true;
            return Fail(ZIP_ER_CANCELLED, 0);
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(file_.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(ZIP_ER_OPEN, errno);
    // A reopened file is read from its start, so the progress counts start over with it.
    done_ = reported_ = 0;
    return 0;
}

zip_int64_t TFileSource::Read(void* data, zip_uint64_t length) {
    ssize_t n;
    do n = ::read(fd_, data, length);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(ZIP_ER_READ, errno);
    done_ += static_cast<uint64_t>(n);
    // The read that returns 0 reports what the last step left over. A file of 100000 bytes is
    // reported once, here; one of exactly 1 MiB was already reported in full and is not repeated,
    // and an empty file gives no report.
    const bool atEnd = n == 0 && reported_ != done_;
    if (events_.fileData && (done_ - reported_ >= kProgressStep || atEnd)) {
        reported_ = done_;
        // The caller gets the running total, not the bytes since the last report, and stops the
        // work by returning false.
        if (!events_.fileData(file_, done_)) {
            cancelled_ = true;
            return Fail(ZIP_ER_CANCELLED, 0);
        }
    }
    return n;
}

zip_int64_t TFileSource::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN:
            return Open();
        case ZIP_SOURCE_READ:
            return Read(data, length);
        case ZIP_SOURCE_CLOSE:
            if (fd_ >= 0) ::close(fd_);
            // Keeps the destructor and a later Open from closing the same descriptor twice.
            fd_ = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            // The size decides whether the member needs Zip64 records, before any byte is read.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // libzip asks more than once per member: the file is looked at once.
            if (!statSize_) {
                struct stat fileStat {};
                // A failed stat is no error here: the size the caller recorded stands in for it.
                statSize_ = ::stat(file_.sourcePath.c_str(), &fileStat) == 0
                                ? static_cast<uint64_t>(fileStat.st_size)
                                : file_.size;
            }
            st->size = *statSize_;
            st->mtime = static_cast<time_t>(file_.writeTime);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not offered, so libzip can read this source only from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            return Fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

}  // namespace arc::zipwrite
