// The cabinet format of CAB32.DLL: reading is TCabFormat's, writing is the libgcab writer's.
#pragma once

#include "CabFormat.h"
#include "CabWriter.h"

namespace arc {

// Wraps a TCabFormat by composition and hands each reading call to it unchanged, adding only a
// writer. A TFormat virtual that is not forwarded here runs TFormat's own default, even where
// TCabFormat overrides it.
class TWritableCabFormat final : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return reading_.Name(); }
    void ConfigureReader(struct archive* reader) const override { reading_.ConfigureReader(reader); }
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override {
        return reading_.FindArchiveStarts(fd, fileSize);
    }
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override {
        return reading_.ReadDetails(fd, archiveOffset);
    }
    // The pointer leads into this object: the caller must not delete it or use it after the format
    // is gone.
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override {
        return reading_.LooksLikeArchiveStart(fd);
    }
    [[nodiscard]] bool CachesListings() const override { return reading_.CachesListings(); }

private:
    TCabFormat reading_;
    TCabWriter writer_;
};

}  // namespace arc
