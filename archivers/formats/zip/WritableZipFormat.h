// The ZIP format of the DLLs that also write ZIP archives (ZIP32J.DLL, LMZIP32.DLL): reading is
// TZipFormat's, writing is the libzip writer's.
#pragma once

#include "ZipFormat.h"
#include "ZipWriter.h"

namespace arc {

// Answers each reading question by passing it unchanged to a TZipFormat it holds, and supplies a
// writer of its own beside it. It derives from TFormat, not TZipFormat, so a virtual method that
// TZipFormat overrides takes effect here only if it is forwarded too; otherwise TFormat's version
// runs.
class TWritableZipFormat final : public TFormat {
public:
    // The same name as the wrapped format's, so the name does not tell the two apart.
    [[nodiscard]] const char* Name() const override { return reading_.Name(); }
    void ConfigureReader(struct archive* reader) const override { reading_.ConfigureReader(reader); }
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override {
        return reading_.FindArchiveStarts(fd, fileSize);
    }
    [[nodiscard]] int64_t RecordedStart(int fd, int64_t fileSize) const override {
        return reading_.RecordedStart(fd, fileSize);
    }
    [[nodiscard]] std::vector<TBytePatch> CorrectedFields(int fd, int64_t fileSize) const override {
        return reading_.CorrectedFields(fd, fileSize);
    }
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override {
        return reading_.ReadDetails(fd, archiveOffset);
    }
    // Never null. The pointer is to a member, so it is valid only while this format object lives,
    // and the caller must not delete it.
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }
    [[nodiscard]] bool RemovesEmptiedArchive() const override { return reading_.RemovesEmptiedArchive(); }
    [[nodiscard]] bool CachesListings() const override { return reading_.CachesListings(); }
    [[nodiscard]] int ArchiveTypeCode() const override { return reading_.ArchiveTypeCode(); }
    [[nodiscard]] TJoinedVolumes JoinVolumes(const std::string& path) const override {
        return reading_.JoinVolumes(path);
    }
    [[nodiscard]] bool IsVolumeOfSet(const std::string& path) const override {
        return reading_.IsVolumeOfSet(path);
    }
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override {
        return reading_.LooksLikeArchiveStart(fd);
    }

private:
    TZipFormat reading_;
    TZipWriter writer_;
};

}  // namespace arc
