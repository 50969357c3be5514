/*
 * Carries out the commands that read an archive: extract and test, list, extract one member to
 * memory, check, and make a self-extracting file. Apart from the last, each opens a
 * TArchiveReader, puts a TMemberWalk with a damage rule and a filter over it, and lets WalkMembers
 * call back for selected members and for damage that counts. The callbacks answer Stop or Continue
 * and record outcomes in the shared TRunContext, which keeps the most serious code and the output
 * text. The reader has a single position, so a member's data must be read during its own visit.
 */
#include "Operations.h"

#include <arckit/platform/PrintableName.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ArchiveReader.h"
#include "MemberRecords.h"
#include "MemberWalk.h"
#include "ReplacementFile.h"
#include "SafeExtractor.h"
#include "Selection.h"

namespace arc {

namespace {

// A null return means the failure is already recorded in the context, so callers simply return. A
// warning about the archive is noted with kOk: its text reaches the output, but TResult ignores
// kOk and the command's result stays as it was.
std::unique_ptr<TArchiveReader> OpenForCommand(const TCommand& command, const TFormat& format,
                                               TRunContext& context, bool listingOnly = false) {
    TOpenFailure failure;
    TOpenRequest request;
    request.listingOnly = listingOnly;
    request.refusedMembersFail = listingOnly;  // the List command fails a refused member it selects
    if (command.password.Given()) request.passphrase = command.password.CStr();
    auto reader = TArchiveReader::Open(command.archive, format, request, failure);
    if (!reader)
        context.Fail(failure.code, failure.text + ": " + command.archive);
    else if (const std::string warning = reader->ArchiveWarning(); !warning.empty())
        context.Note(kOk, command.archive, "warning: " + warning);
    return reader;
}

constexpr const char* kEncryptedText = "not extracted: the member is encrypted";
constexpr const char* kPasswordNotSupportedText = "not extracted: password not supported for this archive";

// Why an encrypted member is not even tried ("" when it is): without a password, or in a format
// whose decoders read no encryption at all, where the password would only produce garbage.
const char* PasswordRefusal(const TMember& member, const TCommand& command, const TFormat& format) {
    // Callers look at the first character of the answer, so "no refusal" has to be an empty string
    // and not null. A member that is not encrypted passes whether or not a password was given.
    if (!member.encrypted) return "";
    if (!command.password.Given()) return kEncryptedText;
    return format.DecryptsMembers() ? "" : kPasswordNotSupportedText;
}

// An encrypted member that does not decode was most likely read with the wrong password: a wrong
// one may pass the format's quick check and then fail only in the data or by the CRC. Not when its
// bytes are not there at all.
void BlamePassword(const TMember& member, const TArchiveReader& reader, int& code, std::string& text) {
    // Only kWarnFileCrc is turned into a password result; an unsupported method or a failed write
    // keeps its own code. The change is made in place, so this has to run before the caller hands
    // code and text to Note.
    if (!member.encrypted || code != kWarnFileCrc || reader.DataMissing()) return;
    code = kWarnPassword;
    text = "not extracted: the password is wrong (or the member is damaged)";
}

// Has an answer only after the walk, because it is the walk's filter that puts the members to the
// selection.
void ReportUnmatched(const TSelection& selection, TRunContext& context) {
    for (const auto& name : selection.Unmatched()) context.Note(kWarnNotExist, name, "not in the archive");
}

// Reads a member's data to the end, for testing; the result of the member.
int TestMember(TArchiveReader& reader, std::string& text) {
    // A member that decodes whole leaves text untouched; the caller passes it in empty, and Note
    // then prints no line for it.
    switch (DrainMember(reader)) {
        case TBlockResult::Unsupported:
            text = reader.ErrorText();
            return kWarnMethod;
        case TBlockResult::Damaged:
            text = reader.ErrorText();
            return kWarnFileCrc;
        default:
            return kOk;
    }
}

// A damaged archive fails the command with what is wrong; the walk says whether it goes on.
TVisit FailDamaged(TRunContext& context, const std::string& damage, bool stopAtFirstFailure) {
    // The failure is recorded even when the walk goes on, so members read well afterwards do not
    // turn the result back into success.
    context.Fail(kErrHeaderBroken, "damaged archive: " + damage);
    return stopAtFirstFailure ? TVisit::Stop : TVisit::Continue;
}

// "a/b.zip" gives "b.zip", a name without a slash comes back whole, and "a/" gives an empty
// string.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b.zip" gives "a", "b.zip" gives "." and "/b.zip" gives "/". The result is never empty for a
// path without a folder, so a "/" and a file name can be put behind it.
std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void RunExtract(const TCommand& command, const TFormat& format, TRunContext& context) {
    const bool testOnly = command.operation == TOperation::Test;
    auto reader = OpenForCommand(command, format, context);
    if (!reader) return;
    // Stays null for a test; the visitor below relies on that to leave the target path empty and
    // write nothing.
    std::unique_ptr<TSafeExtractor> extractor;
    if (!testOnly) {
        std::string error;
        // The destination is opened before Begin, so a folder that cannot be used ends the command
        // before the owner window has heard of it.
        extractor = TSafeExtractor::Open(command.directory, command.extract, error);
        if (!extractor) {
            context.Fail(kErrMakeDirectory, error);
            return;
        }
    }
    TSelection selection(command.names, command.exclusions, command.literalNames);
    // When the window stops the command here, the context has already recorded the cancellation,
    // and no End is sent.
    if (!context.Begin(command.archive)) return;
    const TVisit onFailure = command.stopAtFirstFailure ? TVisit::Stop : TVisit::Continue;
    TMemberWalk walk(*reader, TDamageRule::FailSelected,
                     [&selection](const TMember& m) { return selection.Selects(m.name); });
    const auto visit = [&](TMember& member) {
        // Damage in the header is noted, but the member is still processed; its data may be
        // readable.
        if (!walk.HeaderDamage().empty())
            context.Note(kErrHeaderBroken, member.name, "damaged header: " + walk.HeaderDamage());
        // The refusal comes before context.Member, so neither the enumeration procedure nor the
        // window is told of a member that will not be tried.
        if (const char* refusal = PasswordRefusal(member, command, format); *refusal) {
            context.Note(kWarnPassword, member.name, refusal);
            return onFailure;
        }
        TTarget target;
        if (extractor) target = extractor->Resolve(member);
        if (!context.Member(member, target.fullPath)) return TVisit::Stop;
        int code = kOk;
        std::string text;
        if (testOnly) {
            // Only files have their data decoded in a test; members of other kinds pass with kOk
            // once they have been announced.
            if (member.kind == TMemberKind::File) code = TestMember(*reader, text);
        } else {
            // Write reads the member's data from the reader and reports progress through the
            // callback, whose false means that the window stopped the command. A cancelled outcome
            // needs no Note, since the context recorded the cancellation when the window answered.
            const TWriteOutcome outcome = extractor->Write(member, target, *reader, [&](uint64_t written) {
                return context.Bytes(member, target.fullPath, written);
            });
            if (outcome.cancelled) return TVisit::Stop;
            code = outcome.code;
            text = outcome.text;
        }
        BlamePassword(member, *reader, code, text);
        context.Note(code, member.name, text);
        // A file that already exists is reported but does not count as a failure for
        // stopAtFirstFailure, so the remaining members are still extracted.
        return code != kOk && code != kWarnAlreadyExist ? onFailure : TVisit::Continue;
    };
    WalkMembers(walk, visit, [&](const std::string& damage) {
        return FailDamaged(context, damage, command.stopAtFirstFailure);
    });
    // Some outcomes are known only once the walk is over, so they carry the member's name with
    // them. Finish runs after a stopped or cancelled walk too.
    if (extractor)
        for (const TDeferredOutcome& outcome : extractor->Finish())
            context.Note(outcome.code, outcome.memberName, outcome.text);
    // After a cancellation part of the archive was not looked at, so a name without a match says
    // nothing about whether it is there.
    if (!context.WasCancelled()) ReportUnmatched(selection, context);
    context.End(command.archive);
}

namespace {

// A comment into the listing, line by line (CR LF or LF), each line behind the indent.
void CommentLines(TOutputText& output, const std::string& comment, const std::string& indent) {
    // Each pass takes one line: for "a\r\nb", end is 2 and cut is 1, so "a" is written and the
    // next line begins at 3. The end > begin test keeps an empty line from looking at the byte
    // before it. A final line break adds no empty line, and an empty comment writes nothing.
    size_t begin = 0;
    while (begin < comment.size()) {
        size_t end = comment.find('\n', begin);
        if (end == std::string::npos) end = comment.size();
        const size_t cut = end > begin && comment[end - 1] == '\r' ? end - 1 : end;
        output.Line(indent + comment.substr(begin, cut - begin));
        begin = end + 1;
    }
}

}  // namespace

// Sends nothing to the owner window or the enumeration procedure: the listing goes into the
// context's output text alone.
void RunList(const TCommand& command, const TFormat& format, TRunContext& context) {
    auto reader = OpenForCommand(command, format, context, true);
    if (!reader) return;
    // The archive's comment heads the listing, a member's follows its line, as the archivers show them.
    CommentLines(context.Output(), reader->ArchiveComment(), "");
    TSelection selection(command.names, command.exclusions, command.literalNames);
    TMemberWalk walk(*reader, TDamageRule::FailSelected,
                     [&selection](const TMember& m) { return selection.Selects(m.name); });
    const auto listLine = [&context, &walk](const TMember& member) {
        if (!walk.HeaderDamage().empty())
            context.Note(kErrHeaderBroken, member.name, "damaged header: " + walk.HeaderDamage());
        // Holds only the columns before the name. The name is appended as a string afterwards, so
        // its length is not bound by this buffer.
        char line[96];
        WORD date, time;
        DosDateTime(member, date, time);
        // The DOS date packs the year since 1980, month and day as 7, 4 and 5 bits: 23073 is 45, 1
        // and 1, printed as 2025-01-01. The time counts seconds in twos: 25541 is 12, 30 and 5,
        // printed as 12:30:10. A date of 0 prints as 0000-00-00 instead of a year 1980. Ratio
        // counts in tenths of a percent, so 425 prints as 42.5%.
        std::snprintf(line, sizeof line, "%12llu %12llu %5.1f%% %04d-%02d-%02d %02d:%02d:%02d %-5s ",
                      (unsigned long long)member.size, (unsigned long long)member.packedSize,
                      Ratio(member) / 10.0, date ? 1980 + (date >> 9) : 0, (date >> 5) & 15, date & 31,
                      time >> 11, (time >> 5) & 63, (time & 31) * 2, member.method.c_str());
        context.Output().Line(line + PrintableName(member.name));
        CommentLines(context.Output(), member.comment, "    ");
        return TVisit::Continue;
    };
    // Damage never stops a listing by itself: with false passed here, the walk goes on for as long
    // as the archive can be read.
    WalkMembers(walk, listLine,
                [&context](const std::string& damage) { return FailDamaged(context, damage, false); });
    ReportUnmatched(selection, context);
}

namespace {

// ExtractMem's member: its data into the caller's buffer, never past its end.
void ExtractToMemory(const TMember& member, TArchiveReader& reader, const TMemoryTarget& target,
                     TRunContext& context, const std::string& archive) {
    if (!context.Begin(archive) || !context.Member(member, std::string())) return;
    // Time and attributes are handed over before the data is read, so the caller has them even if
    // the data then fails. An unknown time leaves the caller's variable as it was.
    if (target.time && member.writeTime.known) *target.time = time_t(member.writeTime.seconds);
    if (target.attributes) *target.attributes = WORD(member.dosAttributes);
    // The number of bytes at the front of the buffer that are filled, counting holes. It never
    // exceeds target.size, and every copy and fill below starts from it.
    uint64_t written = 0;
    bool overflow = false;
    for (;;) {
        const void* data;
        size_t size;
        int64_t offset;
        TBlockResult r = reader.ReadBlock(data, size, offset);
        // ExtractMem reads no further than its member: the stream's check waits for no later one.
        if (r == TBlockResult::End && !reader.WholeStreamIntact()) r = TBlockResult::Damaged;
        if (r == TBlockResult::End) break;
        if (r != TBlockResult::Data) {
            // For a member that is not encrypted, the bytes decoded before the damage stay in the
            // buffer and are counted in target.written.
            int code = r == TBlockResult::Unsupported ? kWarnMethod : kWarnFileCrc;
            std::string text = "not extracted: " + reader.ErrorText();
            if (member.encrypted) {
                // What a wrong password decoded is noise: none of it stays in the buffer.
                if (written) std::memset(target.buffer, 0, size_t(std::min<uint64_t>(written, target.size)));
                written = 0;
                BlamePassword(member, reader, code, text);
            }
            context.Note(code, member.name, text);
            break;
        }
        // A decoder that starts the member over (ours after libarchive's) begins at 0 again.
        if (uint64_t(offset) < written) written = uint64_t(offset);
        // Blocks may leave holes (sparse members): the gap reads as zeros.
        if (uint64_t(offset) > written) {
            // With 100 bytes written and a block at offset 300, a buffer of 1000 gets zeros in 100
            // to 299 and the data from 300. A buffer of 200 gets zeros in 100 to 199 and is full,
            // and since the offset lies beyond it the member counts as cut short.
            const uint64_t gapEnd = std::min<uint64_t>(uint64_t(offset), target.size);
            if (gapEnd > written) std::memset(target.buffer + written, 0, size_t(gapEnd - written));
            written = std::max(written, gapEnd);
            if (uint64_t(offset) > target.size) overflow = true;
        }
        // With a buffer of 10 and 8 bytes written, a block of 5 has room for 2: two bytes are
        // copied, written becomes 10 and the loop ends with overflow set. A member that fits
        // exactly sets no overflow, because no further data follows.
        const uint64_t room = target.size > written ? target.size - written : 0;
        const size_t copied = size_t(std::min<uint64_t>(room, size));
        if (copied) std::memcpy(target.buffer + written, data, copied);
        written += copied;
        if (copied < size) {
            overflow = true;
            break;
        }
    }
    if (target.written) *target.written = DWORD(written);
    if (overflow)
        context.Note(kWarnBufferFull, member.name, "the buffer is full: only the first bytes were extracted");
    context.End(archive);
}

}  // namespace

void RunExtractMem(const TCommand& command, const TFormat& format, const TMemoryTarget& target,
                   TRunContext& context) {
    // Cleared first, so each early return below, a refused password or a missing member leaves the
    // caller a count of 0.
    if (target.written) *target.written = 0;
    if (command.names.empty()) {
        context.Fail(kErrCommandName, "no member named");
        return;
    }
    auto reader = OpenForCommand(command, format, context);
    if (!reader) return;
    // Only the first name counts; further names on the command line are not looked at.
    TSelection selection({command.names.front()}, command.exclusions, command.literalNames);
    TMemberWalk walk(*reader, TDamageRule::FailSelected, [&selection](const TMember& m) {
        // The kind is tested first, so a folder whose name matches is passed over and is never put
        // to the selection.
        return m.kind == TMemberKind::File && selection.Selects(m.name);
    });
    bool found = false;
    // The first member that matches, and only that one: a damaged one fails by its name.
    const auto onDamage = [&](const std::string& damage) {
        context.Fail(kErrHeaderBroken, "damaged archive: " + damage);
        // Damage to the wanted member itself counts as finding it, which ends the search and keeps
        // "not in the archive" from being added. After other damage the search goes on if the walk
        // can.
        found = walk.DamagedMemberSelected();
        return found ? TVisit::Stop : TVisit::Continue;
    };
    const auto extract = [&](TMember& member) {
        found = true;
        if (const char* refusal = PasswordRefusal(member, command, format); *refusal)
            context.Note(kWarnPassword, member.name, refusal);
        else
            ExtractToMemory(member, *reader, target, context, command.archive);
        // Stopping here means that of several members with the same name the first one is taken,
        // even when it was refused for its password.
        return TVisit::Stop;
    };
    WalkMembers(walk, extract, onDamage);
    // If damage ended the walk, the member may lie behind it, so its absence is not claimed.
    if (!found && !walk.Ended()) context.Note(kWarnNotExist, command.names.front(), "not in the archive");
}

// Answers through the return value: an archive that does not open or is damaged gives false
// without a text in the context. The walk has no filter, so every member it reaches counts.
bool CheckArchiveFile(const std::string& path, int mode, const TFormat& format, TRunContext& context) {
    TOpenFailure failure;
    TOpenRequest request{(mode & CHECKARCHIVE_ALL) != 0};
    // Searching the whole file implies accepting a self-extracting one, so either flag is enough.
    request.allowSfx = (mode & (CHECKARCHIVE_SFX | CHECKARCHIVE_ALL)) != 0;
    auto reader = TArchiveReader::Open(path, format, request, failure);
    if (!reader) return false;
    // The two low bits hold the depth, apart from the flags; a depth of 3 acts like 2, since the
    // tests below ask for at least 2.
    const int depth = mode & 3;
    TMemberWalk walk(*reader, TDamageRule::RefuseArchive);
    bool any = false;
    bool sound = true;
    const auto check = [&](const TMember& member) {
        any = true;
        if (!walk.HeaderDamage().empty()) sound = false;
        // Members are announced only from depth 2 on, where decoding can take time. Once sound is
        // false, nothing more is announced or decoded.
        if (sound && depth >= 2 && !context.Member(member, std::string())) sound = false;
        if (sound && depth >= 2 && member.kind == TMemberKind::File &&
            DrainMember(*reader) != TBlockResult::End)
            sound = false;
        // Depth 0 is satisfied by the first member, so the walk stops there.
        return depth == 0 || !sound ? TVisit::Stop : TVisit::Continue;
    };
    WalkMembers(walk, check, [&sound](const std::string&) {
        sound = false;
        return TVisit::Stop;
    });
    // A format with a valid empty archive (ZIP) passes without members; an LZH file without any is none.
    return (any || !format.RemovesEmptiedArchive()) && sound;
}

std::string SfxStubPath() {
    Dl_info info{};
    // dladdr finds the module that holds this very function, so the stub is looked for beside the
    // library and not beside the program that loaded it: "/usr/lib/x.so" gives "/usr/lib/arcsfx".
    // If the lookup fails, the path is empty and opening it fails in RunMakeSfx.
    if (dladdr(reinterpret_cast<void*>(&SfxStubPath), &info) == 0 || !info.dli_fname) return {};
    return DirName(info.dli_fname) + "/arcsfx";
}

namespace {

// Reads with pread, which leaves the source's file position alone, but writes at the target's
// current position. Successive calls therefore append their ranges one behind the other.
bool CopyRange(int from, int64_t offset, int64_t length, int to, std::string& error) {
    std::vector<char> buffer(1 << 20);
    while (length > 0) {
        const ssize_t n =
            pread(from, buffer.data(), size_t(std::min<int64_t>(length, int64_t(buffer.size()))), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes means the source ended before length bytes were read; errno is not set in
            // that case, so the text is given here.
            error = n == 0 ? "unexpected end of file" : std::strerror(errno);
            return false;
        }
        // write may take only part of the data, so the rest is offered again until the whole block
        // is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::strerror(errno);
                return false;
            }
            done += w;
        }
        offset += n;
        length -= n;
    }
    return true;
}

}  // namespace

void RunMakeSfx(const TCommand& command, const TFormat& format, TRunContext& context) {
    // The archive is opened as such even though its bytes are copied raw: this shows that it is
    // readable in this format, and ArchiveOffset tells where its data begins.
    auto reader = OpenForCommand(command, format, context);
    if (!reader) return;
    const std::string stubPath = SfxStubPath();
    TFileHandle stub(::open(stubPath.c_str(), O_RDONLY | O_CLOEXEC));
    TFileHandle archive(::open(command.archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat stubStat {
    }, archiveStat{};
    if (!stub.Valid() || fstat(stub.Get(), &stubStat) != 0) {
        context.Fail(kErrNotSupport, "the self-extractor stub is missing: " + stubPath);
        return;
    }
    if (!archive.Valid() || fstat(archive.Get(), &archiveStat) != 0) {
        context.Fail(kErrArcFileOpen, std::string("cannot open the archive: ") + std::strerror(errno));
        return;
    }
    std::string stem = BaseName(command.archive);
    // Only the last extension goes: "a.tar.gz" becomes "a.tar" and the output "a.tar.run". A
    // leading dot is no extension, so ".hidden" keeps its name.
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    std::string folder = command.directory.empty() ? DirName(command.archive) : command.directory;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root folder is replaced by an empty string so that the path gets one slash: "/" and "a"
    // give "/a.run".
    const std::string output = (folder == "/" ? "" : folder) + "/" + stem + ".run";

    // The whole archive is shown to the window as if it were one member. Its size leaves out an
    // old stub: a file of 1000 bytes whose archive starts at 300 counts as 700.
    TMember whole;
    whole.name = BaseName(command.archive);
    whole.size = whole.packedSize = uint64_t(archiveStat.st_size - reader->ArchiveOffset());
    if (!context.Begin(command.archive) || !context.Member(whole, output)) return;
    // Unnamed until complete: an interrupted run leaves no half-written file behind.
    TReplacementFile out;
    if (const auto opened = out.Open(output)) {
        context.Fail(kErrTmpOpen, "cannot create a temporary file for " + output + ": " + opened.message());
        return;
    }
    // An archive that is already self-extracting is copied without its old stub.
    std::string error;
    // The stub has to come first, because the system runs the file by the ELF header at its start;
    // the archive follows directly behind it. The second copy is skipped when the first fails, so
    // error holds the text of the failure that came first.
    bool ok = CopyRange(stub.Get(), 0, stubStat.st_size, out.Fd(), error) &&
              CopyRange(archive.Get(), reader->ArchiveOffset(), archiveStat.st_size - reader->ArchiveOffset(),
                        out.Fd(), error);
    // Commit puts the finished file under its final name with mode 0755, so that it can be run at
    // once.
    if (ok)
        if (const auto placed = out.Commit({.mode = 0755})) ok = false, error = placed.message();
    if (!ok) {
        context.Fail(kErrCannotWrite, "cannot write " + output + ": " + error);
    } else {
        context.Output().Line("made " + output);
    }
    context.End(command.archive);
}

}  // namespace arc
