// What a DLL tells the engine about its archive format: how to set up libarchive's reader, where
// an archive may start inside a larger file, what its own header reader adds to each member,
// decoders for members libarchive lists but cannot decode, and how archives are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FileHandle.h"
#include "Member.h"

struct archive;

namespace arc {

class TArchiveWriter;

// A stream of one member's decoded bytes.
class TDataSource {
public:
    virtual ~TDataSource() = default;
    // Bytes read into buffer, 0 at the end, -1 on damaged data (ErrorText says why).
    [[nodiscard]] virtual int64_t Read(void* buffer, size_t size) = 0;
    [[nodiscard]] virtual std::string ErrorText() const = 0;
    // Whether the data failed because its bytes are not there (a volume missing): then no wrong
    // password explains the failure.
    [[nodiscard]] virtual bool BytesMissing() const { return false; }
};

// The data of a member that cannot be read here: every read fails with the reason. bytesMissing:
// the member's bytes are not there at all (a missing piece of a set), which says nothing of a
// password or of damage.
class TRefusedData final : public TDataSource {
public:
    explicit TRefusedData(std::string reason, bool bytesMissing = false)
        : reason_(std::move(reason)), bytesMissing_(bytesMissing) {}
    [[nodiscard]] int64_t Read(void*, size_t) override { return -1; }
    [[nodiscard]] std::string ErrorText() const override { return reason_; }
    [[nodiscard]] bool BytesMissing() const override { return bytesMissing_; }

private:
    std::string reason_;
    bool bytesMissing_;
};

// Bytes of a joined set that no volume supplied (a volume missing or cut short): what lies there
// cannot be read, and why, naming the volume.
struct TVolumeGap {
    int64_t begin = 0;  // in the joined file
    int64_t end = 0;
    std::string text;
};

// What the format's own reader makes of the header that follows the last member it completed.
struct TOwnHeader {
    bool found = false;  // a whole, valid header is there
    TMember member;
    int64_t next = -1;        // where the header after it starts
    bool endFollows = false;  // the archive ends right after this member
};

// What the format's own reader knows about the members of one archive file, looked up by the
// offset of each member's header. It walks the headers beside libarchive and says when the two
// do not see the same members.
class TMemberDetails {
public:
    virtual ~TMemberDetails() = default;
    // Adds method, packed size, CRC, OS type and anything else that libarchive does not report.
    // False when the format's reader does not find that member where libarchive did (another
    // place, other sizes, no header): the archive reads two ways and is damaged.
    [[nodiscard]] virtual bool Complete(TMember& member) const = 0;
    // What is wrong where the last Complete said false, when the format's reader can say more
    // than that the archive reads two ways; "" otherwise.
    [[nodiscard]] virtual std::string DamageText() const { return {}; }
    // What the format's reader knows to be wrong when libarchive reaches what it takes for the
    // archive's end (members its index lists that no reader found, a cut file short of the end mark
    // the format writes): the archive is then damaged there; "" when nothing.
    [[nodiscard]] virtual std::string DamageAtEnd() const { return {}; }
    // Whether the format's reader reads this archive alone, every member through ReadNextHeader and
    // OpenFallbackDecoder, as for a format libarchive does not read (it has every coder the
    // archive uses); false leaves the archive to libarchive, completed by Complete.
    [[nodiscard]] virtual bool ReadsAlone() const { return false; }
    // A decoder of our own for the member last completed or read, or null when there is none for
    // its method.
    [[nodiscard]] virtual std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const = 0;
    // The header right after the last member completed or read, as the format's reader reads it.
    [[nodiscard]] virtual TOwnHeader ReadNextHeader() const { return {}; }
    // Where the header after the last member completed or read starts, or -1 when not known.
    [[nodiscard]] virtual int64_t NextHeaderOffset() const { return -1; }
    // What is wrong with the volume set as a whole (a volume missing or cut short, by name), ""
    // when nothing or no set: a member whose data fails most likely needed that volume.
    [[nodiscard]] virtual std::string VolumeSetProblem() const { return {}; }
    // The parts of the joined set that no volume supplied: the members that need them are listed
    // and fail by the volume's name.
    virtual void TakeVolumeGaps(const std::vector<TVolumeGap>& gaps) { (void)gaps; }
    // Open files of the volumes after this one, in order, that libarchive reads on into as one
    // stream with it (a volume set opened at its first volume); they stay open as long as this.
    [[nodiscard]] virtual std::vector<int> FollowingVolumes() const { return {}; }
    // What is irregular about the archive though it reads (a header field read past), "" when
    // nothing: the commands report it and go on.
    [[nodiscard]] virtual std::string ArchiveWarning() const { return {}; }
    // The archive's own comment in UTF-8, "" when it has none.
    [[nodiscard]] virtual std::string ArchiveComment() const { return {}; }
    // Sets up a fresh libarchive reader for this archive in place of the format's usual set-up
    // (TFormat::ConfigureReader): false to leave that to the format.
    [[nodiscard]] virtual bool ConfigureReader(struct archive* reader) const {
        (void)reader;
        return false;
    }
    // The one member of a stream in which libarchive finds nothing (an empty file under gzip),
    // decoded by OpenFallbackDecoder; false when an empty stream holds no member.
    [[nodiscard]] virtual bool MemberOfEmptyStream(TMember& member) const {
        (void)member;
        return false;
    }
    // Whether the archive ends at offset (its end mark, or the end of the file).
    [[nodiscard]] virtual bool ArchiveEndsAt(int64_t offset) const {
        (void)offset;
        return false;
    }
};

// Bytes libarchive is shown in place of the file's: a field the format's own reader found wrong
// and read past (a ZIP end record whose directory size is a few bytes off).
struct TBytePatch {
    int64_t offset = 0;  // in the file
    std::string bytes;
};

// A set of volumes read as one file (a split ZIP archive joined in memory).
struct TJoinedVolumes {
    bool isSet = false;            // the path opened is one volume of a set
    TFileHandle file;              // the whole archive, when it could be joined
    std::string error;             // why it could not, naming the volume
    std::vector<TVolumeGap> gaps;  // what the joined file lacks, in order
};

class TFormat {
public:
    virtual ~TFormat() = default;
    [[nodiscard]] virtual const char* Name() const = 0;  // "LZH"
    // Enables the format (and its options) on a fresh libarchive reader.
    virtual void ConfigureReader(struct archive* reader) const = 0;
    // False for a format libarchive cannot read at all (ARJ): its own reader (ReadDetails) then
    // finds every member through ReadNextHeader and decodes it through OpenFallbackDecoder; an
    // archive is found where ReadDetails gives a reader.
    [[nodiscard]] virtual bool LibarchiveReads() const { return true; }
    // Offsets inside the file where an archive of this format may start, nearest first; used when
    // the caller asks to search the whole file. fd is positioned nowhere in particular.
    [[nodiscard]] virtual std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const {
        (void)fd;
        (void)fileSize;
        return {};
    }
    // Where the archive's own records put its start when that is past the start of the file (a
    // ZIP directory whose offsets count from an archive behind a stub), else 0: read from there,
    // the offsets hold for libarchive as they are.
    [[nodiscard]] virtual int64_t RecordedStart(int fd, int64_t fileSize) const {
        (void)fd;
        (void)fileSize;
        return 0;
    }
    // The fields libarchive must be shown corrected to read the archive as the format's reader
    // does; none for a sound archive.
    [[nodiscard]] virtual std::vector<TBytePatch> CorrectedFields(int fd, int64_t fileSize) const {
        (void)fd;
        (void)fileSize;
        return {};
    }
    // The format reader's view of the archive that starts at archiveOffset, or null.
    [[nodiscard]] virtual std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const {
        (void)fd;
        (void)archiveOffset;
        return nullptr;
    }
    // The same, given the password of the command (null when none): a format whose headers may be
    // encrypted reads them with it.
    [[nodiscard]] virtual std::unique_ptr<TMemberDetails> ReadDetailsWithPassword(
        int fd, int64_t archiveOffset, const char* passphrase) const {
        (void)passphrase;
        return ReadDetails(fd, archiveOffset);
    }
    // The members of the archive for a listing alone, read from its index without libarchive (no
    // member's data can be read through it), or null where the format has no such reading or the
    // full one must decide (the archive may be damaged).
    // Whether ReadListing's walk finds the members libarchive would refuse (see
    // TOpenRequest::refusedMembersFail); a walk of the format's own reader alone does not.
    [[nodiscard]] virtual bool ListingTellsRefusedMembers() const { return true; }
    [[nodiscard]] virtual std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t archiveOffset) const {
        (void)fd;
        (void)archiveOffset;
        return nullptr;
    }
    // The writer for creating and changing archives, or null for a read-only DLL.
    [[nodiscard]] virtual const TArchiveWriter* Writer() const { return nullptr; }
    // Whether handles keep complete listings for the next handle on the same unchanged file
    // (ListingCache.h): a viewer lists each archive twice, and a tar.gz is decompressed to its end
    // to be listed. Not for volume sets, whose listing depends on files other than the first.
    [[nodiscard]] virtual bool CachesListings() const { return false; }
    // Whether deleting every member removes the archive file. Most formats have a valid empty
    // archive (ZIP, tar), which is written instead; an LZH file without members is none.
    [[nodiscard]] virtual bool RemovesEmptiedArchive() const { return false; }
    // The set of volumes that path is one of, joined into one file that reads as the whole archive
    // (for formats whose sets libarchive cannot read volume by volume); isSet false for a file on
    // its own.
    [[nodiscard]] virtual TJoinedVolumes JoinVolumes(const std::string& path) const {
        (void)path;
        return {};
    }
    // Whether path is one volume of a set: its listing depends on other files, and is not kept.
    [[nodiscard]] virtual bool IsVolumeOfSet(const std::string& path) const {
        (void)path;
        return false;
    }
    // GetArchiveType's answer for an archive of this format.
    [[nodiscard]] virtual int ArchiveTypeCode() const { return 1; }
    // The same for the stream libarchive has opened, its first header read, for formats that
    // report the kind they found (TAR32's codes); 0 turns the stream away as no archive of this
    // format (a plain file that only libarchive's raw reader takes).
    [[nodiscard]] virtual int StreamTypeCode(struct archive* reader) const {
        (void)reader;
        return ArchiveTypeCode();
    }
    // Whether libarchive may be given the archive at archiveOffset: false when its headers claim
    // more than they hold, on which libarchive would allocate without bound (the archive is damaged).
    [[nodiscard]] virtual bool HeadersFit(int fd, int64_t archiveOffset) const {
        (void)fd;
        (void)archiveOffset;
        return true;
    }
    // Whether libarchive's error text for a member's data says that its method is not supported
    // (0x8009) rather than that the data is damaged (0x800C).
    [[nodiscard]] virtual bool SaysMethodUnsupported(const std::string& error) const {
        return error.find("nsupported") != std::string::npos;
    }
    // Whether the decoders read the format's encrypted members with a password: where they do not,
    // an encrypted member is refused as such even with one.
    [[nodiscard]] virtual bool DecryptsMembers() const { return true; }
    // Whether the archive that starts the file hides its headers behind a password: opening it
    // then fails with 0x800A, not as damage.
    [[nodiscard]] virtual bool HeadersEncrypted(int fd) const {
        (void)fd;
        return false;
    }
    // The last word on a member libarchive read: the format may tidy its name (tar's "./a.txt" is
    // "a.txt", as every archive viewer shows it).
    virtual void TidyMember(TMember& member) const { (void)member; }
    // The charset a stored name that is not UTF-8 is assumed to be in (nullptr: none, its bytes are
    // kept as they are). DOS and Windows archivers wrote the Windows code page, Japanese above all.
    [[nodiscard]] virtual const char* LegacyNameCharset() const { return "CP932"; }
    // A member the listing and every command pass over as if it were not stored (tar's "./": the
    // destination itself, which a viewer would show as a folder named ".").
    [[nodiscard]] virtual bool PassesOver(const TMember& member) const {
        (void)member;
        return false;
    }
    // Whether the file's first bytes are the start of an archive of this format, damaged or not:
    // an archive that then fails to read is damaged rather than no archive at all.
    [[nodiscard]] virtual bool LooksLikeArchiveStart(int fd) const {
        (void)fd;
        return false;
    }
};

}  // namespace arc
