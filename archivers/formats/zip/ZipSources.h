// The two kinds of libzip source the ZIP writer uses: the archive itself (read from the old file,
// written into a replacement file that takes the old one's place on commit) and one file to add
// (read from disk, reporting progress and honouring cancellation).
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ReplacementFile.h"

namespace arc::zipwrite {

// The archive's source. The object must outlive the zip_t opened on it.
class TArchiveTarget {
public:
    // path is the archive; readFd the open old archive (owned), or -1 when a new one is made.
    TArchiveTarget(std::string path, int readFd);
    ~TArchiveTarget();
    TArchiveTarget(const TArchiveTarget&) = delete;
    TArchiveTarget& operator=(const TArchiveTarget&) = delete;

    // A libzip source on this object, or null (error filled).
    [[nodiscard]] zip_source_t* MakeSource(zip_error_t* error);
    // Whether the replacement file was put in place.
    [[nodiscard]] bool Committed() const { return committed_; }
    // The errno of the last failure to make or place the replacement file, 0 when none.
    [[nodiscard]] int SystemError() const { return systemError_; }
    // The old archive is a split set, read from its copy joined in memory: the new archive takes the
    // mode, owner and group of the set's last piece, and the other pieces go once it is in place.
    void ReplacesSet(const struct stat& lastPiece) {
        const off_t size = oldStat_.st_size;
        oldStat_ = lastPiece;
        oldStat_.st_size = size;
        replacesSet_ = true;
    }
    // The archive is put in place cut into pieces of at most this size (0: one file).
    void SetVolumeSize(uint64_t size) { volumeSize_ = size; }
    // Why the pieces could not be written, "" when they were (or none were asked for).
    [[nodiscard]] const std::string& VolumeError() const { return volumeError_; }

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Fail(int zipError, int systemError);
    zip_int64_t BeginWrite();
    zip_int64_t Write(const void* data, zip_uint64_t length);
    zip_int64_t CommitWrite();
    zip_int64_t WriteEmptyArchive();

    std::string path_;
    int readFd_;
    struct stat oldStat_ {};
    uint64_t readSize_ = 0;
    uint64_t readPos_ = 0;
    TReplacementFile out_;
    uint64_t writePos_ = 0;
    uint64_t writeEnd_ = 0;
    // libzip hands over each member's headers and data in many small pieces (a dozen writes for a
    // small file): runs of them go to the file as one write.
    std::vector<unsigned char> pending_;
    uint64_t pendingAt_ = 0;  // where pending_ belongs in the file
    [[nodiscard]] bool FlushPending();
    bool committed_ = false;
    int systemError_ = 0;
    uint64_t volumeSize_ = 0;
    bool replacesSet_ = false;
    std::string volumeError_;
    zip_error_t error_{};
};

// One file to add. The object must outlive the zip_t the source is added to.
class TFileSource {
public:
    TFileSource(const TFileToAdd& file, const TWriteEvents& events) : file_(file), events_(events) {}
    ~TFileSource();
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    [[nodiscard]] zip_source_t* MakeSource(zip_error_t* error);
    [[nodiscard]] bool Cancelled() const { return cancelled_; }

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Fail(int zipError, int systemError);
    zip_int64_t Open();
    zip_int64_t Read(void* data, zip_uint64_t length);

    const TFileToAdd& file_;
    const TWriteEvents& events_;
    int fd_ = -1;
    bool begun_ = false;
    bool cancelled_ = false;
    uint64_t done_ = 0;
    uint64_t reported_ = 0;
    std::optional<uint64_t> statSize_;  // the size the file had when libzip first asked
    zip_error_t error_{};
};

}  // namespace arc::zipwrite
