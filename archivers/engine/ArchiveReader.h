// Reading one archive file through libarchive: members one after the other, completed by the
// format's own header reader, and their data as blocks, from libarchive or from the format's
// fallback decoder. The archive may start anywhere in the file (behind a stub or junk).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileHandle.h"
#include "Format.h"
#include "Member.h"

struct archive;
struct archive_entry;

namespace arc {

struct TOpenRequest {
    bool searchWholeFile = false;  // also try every place where the format says an archive may start
    bool allowSfx = true;          // also try behind an ELF stub of ours
};

struct TOpenFailure {
    int code = 0;  // kErrArcFileOpen or kErrNotArcFile
    std::string text;
};

enum class TNextResult { Member, End, BrokenMember, Fatal };
enum class TBlockResult { Data, End, Damaged, Unsupported };

// What went wrong with a member, named when its name is known.
[[nodiscard]] inline std::string NamedError(const TMember& member, const std::string& error) {
    return member.name.empty() ? error : member.name + ": " + error;
}

class TArchiveReader {
public:
    ~TArchiveReader();
    TArchiveReader(const TArchiveReader&) = delete;
    TArchiveReader& operator=(const TArchiveReader&) = delete;

    // Opens the file and finds the archive in it: at the start (where libarchive also looks behind
    // stubs of its own), behind an ELF stub of ours, then, when asked, wherever the format says.
    [[nodiscard]] static std::unique_ptr<TArchiveReader> Open(const std::string& path, const TFormat& format,
                                                              const TOpenRequest& request,
                                                              TOpenFailure& failure);

    // The next member. BrokenMember: this header could not be used but the next one may (member
    // then holds what the format's own reader makes of it, or an empty name when nothing);
    // Fatal: the archive cannot be read any further. ErrorText() says why in both cases, and after
    // Member it holds a warning or is empty.
    [[nodiscard]] TNextResult Next(TMember& member);
    // The current member's decoded data, block by block.
    [[nodiscard]] TBlockResult ReadBlock(const void*& data, size_t& size, int64_t& offset);

    [[nodiscard]] const std::string& ErrorText() const { return errorText_; }
    [[nodiscard]] int64_t ArchiveOffset() const { return base_; }
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    struct TRegion;
    TArchiveReader(std::shared_ptr<TFileHandle> file, int64_t fileSize, int64_t base, const TFormat& format);
    [[nodiscard]] bool Start();  // opens libarchive on the region; false when nothing is readable
    void FillMember(struct archive_entry* entry, TMember& member);
    void DescribeBrokenMember(TMember& member);
    void SetError(const char* fallback);

    std::shared_ptr<TFileHandle> file_;
    int64_t fileSize_;
    int64_t base_;
    const TFormat& format_;
    std::string path_;
    std::unique_ptr<TRegion> region_;
    struct archive* archive_ = nullptr;
    std::unique_ptr<TMemberDetails> details_;
    std::string errorText_;

    // The first member is read while the archive is located; it is handed out by the first Next.
    bool havePending_ = false;
    TNextResult pendingResult_ = TNextResult::End;
    TMember pending_;
    std::string pendingError_;

    // Set when the current member is decoded by the format's fallback decoder.
    TMember current_;
    bool currentNeedsFallback_ = false;
    std::unique_ptr<TDataSource> fallback_;
    std::vector<char> fallbackBuffer_;
    int64_t fallbackOffset_ = 0;
};

}  // namespace arc
