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
    // Also try every place where the format says an archive may start, even when no program stub
    // is in front (with one in front, they are tried anyway). Without a stub, a file whose first
    // header is damaged is a damaged archive: its later members are never taken for the archive.
    bool searchWholeFile = false;
    bool allowSfx = true;  // also try behind an ELF stub of ours
    // Only an archive behind the ELF image of this file counts (the stub reading itself): the
    // image is never taken for an archive, nor is anything inside it. The payload is searched
    // for beyond its first byte only with searchWholeFile.
    bool payloadOnly = false;
    // For encrypted members; null when none was given. It must outlive the reader.
    const char* passphrase = nullptr;
    // Only the members are wanted, not their data: the format may list them from its index alone
    // (TFormat::ReadListing). Reading a member's data then fails.
    bool listingOnly = false;
    // The listing fails for a member libarchive refuses (the List command), so a format whose
    // listing walk cannot tell those (TFormat::ListingTellsRefusedMembers) is read in full.
    bool refusedMembersFail = false;
};

struct TOpenFailure {
    int code = 0;  // kErrArcFileOpen, kErrNotArcFile, or kErrHeaderBroken for a damaged start
    std::string text;
};

enum class TNextResult { Member, End, BrokenMember, Fatal };
enum class TBlockResult { Data, End, Damaged, Unsupported };

// What went wrong with a member, named when its name is known.
[[nodiscard]] inline std::string NamedError(const TMember& member, const std::string& error) {
    return member.name.empty() ? error : member.name + ": " + error;
}

class TStreamCheck;

class TArchiveReader {
public:
    ~TArchiveReader();
    TArchiveReader(const TArchiveReader&) = delete;
    TArchiveReader& operator=(const TArchiveReader&) = delete;

    // Opens the file and finds the archive in it: at the start (where libarchive also looks behind
    // stubs of its own), behind an ELF stub of ours, then, behind any program stub or when asked,
    // wherever the format says.
    [[nodiscard]] static std::unique_ptr<TArchiveReader> Open(const std::string& path, const TFormat& format,
                                                              const TOpenRequest& request,
                                                              TOpenFailure& failure);

    // The next member. BrokenMember: this header could not be used but the next one may (member
    // then holds what the format's own reader makes of it, or an empty name when nothing);
    // Fatal: the archive cannot be read any further. ErrorText() says why in both cases, and after
    // Member it holds a warning or is empty.
    [[nodiscard]] TNextResult Next(TMember& member);  // members the format passes over are not seen
    // The current member's decoded data, block by block. Data past the member's declared size, or
    // short of it without holes, is damage.
    [[nodiscard]] TBlockResult ReadBlock(const void*& data, size_t& size, int64_t& offset);
    // The same into one record: size bytes at data belong at offset in the member.
    struct TBlock {
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
    };
    [[nodiscard]] TBlockResult ReadBlock(TBlock& block) {
        return ReadBlock(block.data, block.size, block.offset);
    }

    [[nodiscard]] const std::string& ErrorText() const { return errorText_; }
    // Whether the current member's data failed because its bytes are not there (a volume missing).
    [[nodiscard]] bool DataMissing() const { return dataMissing_; }
    [[nodiscard]] int64_t ArchiveOffset() const { return base_; }
    // GetArchiveType's answer for the archive found (the format's StreamTypeCode).
    [[nodiscard]] int TypeCode() const { return typeCode_; }
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string ArchiveComment() const {
        return details_ ? details_->ArchiveComment() : std::string();
    }
    [[nodiscard]] int FileDescriptor() const { return file_->Get(); }
    [[nodiscard]] std::string ArchiveWarning() const {
        return details_ ? details_->ArchiveWarning() : std::string();
    }
    // Whether the check of the compressed stream that holds the archive (gzip's CRC-32 and size,
    // xz's and zstd's checks, bzip2's CRCs) passes, decoding the rest of the file for it when a
    // command stops before the end; true for an archive under no such compression. ErrorText()
    // says why not.
    [[nodiscard]] bool WholeStreamIntact();

private:
    struct TRegion;
    TArchiveReader(std::shared_ptr<TFileHandle> file, int64_t fileSize, int64_t base, const TFormat& format);
    [[nodiscard]] bool Start();            // opens libarchive on the region; false when nothing is readable
    [[nodiscard]] bool StartOwnReading();  // a format libarchive does not read: its own reader alone
    [[nodiscard]] TNextResult NextOwnMember(TMember& member);
    // Opens libarchive anew at regionStart and reads its first header into the pending member.
    [[nodiscard]] bool OpenRegion(int64_t regionStart);
    [[nodiscard]] TNextResult NextMember(TMember& member);  // Next, with every member the archive holds
    // The volumes after this one that the format's reader names, as more of libarchive's stream.
    [[nodiscard]] bool AppendFollowingVolumes();
    [[nodiscard]] TNextResult TakeHeader(int r, struct archive_entry* entry, TMember& member);
    [[nodiscard]] int ReadError() const;  // errno of a failed read of the archive's files, else 0
    // false when the format's reader sees another member there (the archive is damaged).
    [[nodiscard]] bool FillMember(struct archive_entry* entry, TMember& member);
    void DescribeBrokenMember(TMember& member);
    // After libarchive gave up on a header: the member as the format's own reader reads it, when
    // only its method keeps libarchive from it.
    [[nodiscard]] bool TakeOwnHeader(TMember& member);
    void BeginMember(const TMember& member);
    [[nodiscard]] TNextResult Resume(TMember& member);
    [[nodiscard]] TBlockResult ReadFallbackBlock(const void*& data, size_t& size, int64_t& offset);
    [[nodiscard]] TBlockResult CheckBlock(size_t size, int64_t offset);
    [[nodiscard]] TBlockResult CheckEnd();
    void SetError(const char* fallback);
    // A member's data failed: where a volume of the set is missing or cut, the text names it.
    void AddVolumeSetProblem();
    void FreeArchive();
    void ReadDetails();  // details_ anew from the archive's start
    // After a fatal error in a member's data: libarchive opened anew and its headers read up to
    // that member's, so that the members behind it can still be read; false when they cannot.
    [[nodiscard]] bool RestartBehindFailedMember();
    // result, remembering a fatal one: after it, nothing but archive_read_free touches the handle.
    int Checked(int result);

    std::shared_ptr<TFileHandle> file_;
    int64_t fileSize_;
    int64_t base_;        // where the archive starts in the file
    int64_t regionBase_;  // where libarchive's current stream starts (later, after a restart)
    const TFormat& format_;
    std::string path_;
    const char* passphrase_ = nullptr;  // the request's
    bool listingOnly_ = false;          // the request's
    bool refusedMembersFail_ = false;   // the request's
    std::unique_ptr<TRegion> region_;
    std::unique_ptr<TStreamCheck> streamCheck_;
    std::vector<std::unique_ptr<TRegion>> followingVolumes_;  // read on from region_ as one stream
    struct archive* archive_ = nullptr;
    bool archiveFailed_ = false;  // archive_ reported ARCHIVE_FATAL
    int64_t headersRead_ = 0;     // headers archive_ has given, the current member's the last
    int64_t failedMember_ = -1;   // the index of the member whose data failed archive_ for good
    int restarts_ = 0;
    std::unique_ptr<TMemberDetails> details_;
    bool ownReading_ = false;             // the format's reader reads this archive without libarchive
    bool dataMissing_ = false;            // the current member's data failed for want of its bytes
    std::vector<TVolumeGap> volumeGaps_;  // of a joined set, handed to every details_ made
    std::vector<TBytePatch> patches_;     // the format's corrections, shown to libarchive
    std::string errorText_;
    int typeCode_ = 0;  // the format's ArchiveTypeCode, or what its StreamTypeCode says of the stream

    // The first member is read while the archive is located; it is handed out by the first Next.
    bool havePending_ = false;
    TNextResult pendingResult_ = TNextResult::End;
    TMember pending_;
    std::string pendingError_;

    // libarchive gave up (on a header only the format's reader reads, or on data that our own
    // decoder read instead): it is opened anew at the next header before the next member.
    int64_t resumeAt_ = -1;
    bool endAfterCurrent_ = false;
    int64_t lastRefusedHeader_ = -1;  // where libarchive last refused a header

    // The current member; decoded by the format's fallback decoder when the flag says so.
    TMember current_;
    bool currentNeedsFallback_ = false;
    bool currentDamaged_ = false;  // its data failed: asked again, it fails again, touching nothing
    uint64_t delivered_ = 0;       // bytes of data handed out for the current member
    uint64_t dataEnd_ = 0;         // the end of the furthest block
    std::unique_ptr<TDataSource> fallback_;
    std::vector<char> fallbackBuffer_;
    int64_t fallbackOffset_ = 0;
};

}  // namespace arc
