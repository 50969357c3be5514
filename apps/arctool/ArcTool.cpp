#include "ArcTool.h"

#include <arckit/core/ARCHIVES.h>
#include <arckit/core/ArchiverMessagesEnglish.h>
#include <arckit/drivers/ZIP32.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/FileTime.h>
#include <arckit/platform/PrintableName.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "CommandLine.h"
#include "ExtractPlacement.h"
#include "FormatSwitches.h"
#include "JsonText.h"
#include "ListingText.h"
#include "OptionSetter.h"
#include "Password.h"
#include "PrivateFolder.h"
#include "ProgressBar.h"
#include "StandardStreams.h"

namespace arckit::arctool {

namespace {

constexpr int kOutputSize = 8192;
constexpr int kEndOfArchive = -1;
constexpr int kFullCheck = 2;  // CheckArchive: every header, every member decoded and its CRC checked

// The DLL's account, its lines kept apart and each one shown safely.
std::string PrintableLines(const std::string& text) {
    std::string shown;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        shown += PrintableText(std::string_view(text).substr(from, end - from)) + "\n";
    return shown + PrintableText(std::string_view(text).substr(from));
}

// Why the system cannot read the file as an archive (strerror's text), or nothing when it can.
// mustExist false: a missing file is no fault (add makes it).
std::optional<std::string> SystemReason(const std::string& name, bool mustExist) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && !mustExist) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    struct stat st {};
    const bool isFolder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (isFolder) return std::string(std::strerror(EISDIR));
    return std::nullopt;
}

bool MustExist(const std::string& command) { return command != "add"; }

// The archive file component set up for one run.
class Session {
public:
    // progressWidth: the columns of the terminal the bar is drawn on, 0 for no bar.
    Session(const Invocation& inv, std::ostream& out, std::ostream& err, unsigned progressWidth)
        : inv_(inv), out_(out), err_(err) {
        archive_.SetOutputSize(kOutputSize);
        auto& o = *archive_.Options();
        // The LHA family requires both; other formats ignore them.
        o.jso = 1;
        o.jse = 1;
        if (inv.flat) o.x = 0;
        for (const auto& assignment : inv.optionAssignments) SetOptionByName(o, assignment);
        if (progressWidth != 0 && !inv.quiet) bar_.emplace(err, progressWidth);
        if (bar_ || inv.verbose)
            archive_.OnProgress = [this](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool&) {
                ShowProgress(state, info);
            };
    }
    ~Session() {
        EndProgressLine();
        archive_.Options()->WipePassword();
    }

    [[nodiscard]] bool ShowsProgressBar() const { return bar_.has_value(); }
    // Erases the progress line before other text goes to the terminal.
    void EndProgressLine() {
        if (bar_) bar_->Clear();
    }
    // The bytes the work will take, for the bar's share.
    void SetProgressTotal(uint64_t total) {
        if (bar_) bar_->SetTotal(total);
    }

    // The password goes to the driver in the options, which puts it on the DLL's line in memory only.
    void UsePassword(TArchiverType type, const Secret& secret) {
        CheckPassword(type, secret.Text());
        std::string& password = archive_.Options()->Password;
        password.reserve(secret.Text().size());  // filled in place: no copy left behind
        password.append(secret.Text());
        hasPassword_ = true;
    }
    [[nodiscard]] bool HasPassword() const { return hasPassword_; }

    // The component for an archive that exists: the type from --type, else from the extension,
    // else from the content in the library's fixed order of checks. Only the listing detects by
    // content on its own; the other operations need the driver chosen first, so every command
    // opens its archive here.
    TArchiveFile& Open(const std::string& archiveName) {
        NameArchive(archiveName);
        if (archive_.ArchiverType() == TArchiverType::atAutoDetect)
            archive_.SetArchiverType(DetectArchiverType(archiveName, false));
        return archive_;
    }
    // add and update: an archive still to be made has no content to look at and goes by its name.
    TArchiveFile& OpenForWriting(const std::string& archiveName) {
        std::error_code ec;
        if (std::filesystem::exists(archiveName, ec)) return Open(archiveName);
        NameArchive(archiveName);
        return archive_;
    }

    // Exit status for a DLL result; the system's reason first when the file is the fault.
    int Result(int result) {
        if (result == 0) return 0;
        EndProgressLine();
        if (SystemFault()) return 1;
        std::ostringstream code;
        code << "0x" << std::hex << std::uppercase << result;
        const auto meaning = DllResultMeaning(result);
        if (LocaleWantsJapanese() || !meaning)
            err_ << "arctool: the archiver returned " << code.str();
        else
            err_ << "arctool: " << PrintableName(inv_.shownArchive) << ": " << *meaning
                 << " (the archiver returned " << code.str() << ")";
        const std::string text = archive_.OutputText();
        if (!text.empty()) err_ << ": " << PrintableLines(text);
        err_ << "\n";
        return 1;
    }

    // Says what the system said about the archive file when it cannot be read.
    bool SystemFault() {
        const std::string& name = inv_.positional[0];
        const auto reason = SystemReason(name, MustExist(inv_.command));
        if (!reason) return false;
        err_ << "arctool: " << PrintableName(name) << ": " << *reason << "\n";
        return true;
    }

private:
    void NameArchive(const std::string& archiveName) {
        archive_.SetFileName(archiveName);
        if (inv_.forcedType.empty()) return;
        TArchiverType type;
        if (!TryParseArchiverType(inv_.forcedType, type)) throw UsageError("unknown type " + inv_.forcedType);
        archive_.SetArchiverType(type);
    }
    void ShowProgress(int32_t state, LPEXTRACTINGINFOEX info) {
        if (state == int32_t(ARCEXTRACT_END)) EndProgressLine();
        if (state != int32_t(ARCEXTRACT_INPROCESS) || !info) return;
        const std::string name(info->exinfo.szSourceFileName,
                               strnlen(info->exinfo.szSourceFileName, kArchiverNameLength));
        if (name != lastName_) {
            lastName_ = name;
            if (inv_.verbose && inv_.command != "cat") {
                EndProgressLine();
                out_ << PrintableName(name) << "\n" << std::flush;
            }
        }
        if (!bar_) return;
        transfer_.Member(name, info->exinfo.dwFileSize, info->exinfo.dwWriteSize);
        bar_->Update(transfer_.Done());
    }
    const Invocation& inv_;
    std::ostream& out_;
    std::ostream& err_;
    TArchiveFile archive_{nullptr};
    std::optional<ProgressBar> bar_;
    TransferCount transfer_;
    bool hasPassword_ = false;
    std::string lastName_;
};

// One member as listed, with the times the archive really stores.
struct MemberRow {
    TArcMemberInfo info;
    std::string name;  // whole: the record's field cuts names past 512 bytes
    bool hasCreated = false;
    bool hasAccessed = false;
    bool hasSize = true;  // false: the archive states no size (a raw compressed stream)
    // A write time the archive stores: the library gives 1601-01-01 (a zero FILETIME) for none.
    [[nodiscard]] bool HasWritten() const {
        return info.ftLastWriteTime.dwLowDateTime != 0 || info.ftLastWriteTime.dwHighDateTime != 0;
    }
};

// Walks the members as the DLL finds them; the result is OpenArchive's when it failed, else the
// one that ended the walk (-1 at the end of the archive).
// withTimes: ask the DLL which of the other two times it stores (the plain listing shows neither).
int ForEachMember(TArchiveFile& archive, const std::function<void(const MemberRow&)>& visit,
                  bool withTimes = true) {
    const int openResult = archive.OpenArchive(nullptr, 0);
    if (openResult != 0) return openResult;
    MemberRow row{};
    int r = archive.FindFirst("*.*", row.info);
    for (; r == 0; r = archive.FindNext(row.info)) {
        // A field that is not full holds the whole name: copied into the row's buffer, which keeps
        // its capacity from member to member (no allocation per member).
        const size_t fieldLength = strnlen(row.info.Info.szFileName, kArchiverNameLength);
        if (fieldLength < kArchiverNameLength - 1)
            row.name.assign(row.info.Info.szFileName, fieldLength);
        else
            row.name = archive.MemberName(row.info);
        // The record holds the write time where a time is missing; the DLL says which it stores.
        if (withTimes) {
            FILETIME t{};
            TCustomArchiverDll* dll = archive.Archiver()->GetDll();
            row.hasCreated = dll->GetCreateTimeEx(archive.ArchiveHandle(), t) != 0;
            row.hasAccessed = dll->GetAccessTimeEx(archive.ArchiveHandle(), t) != 0;
            uint64_t size = 0;
            row.hasSize = dll->GetOriginalSizeEx(archive.ArchiveHandle(), size) != 0;
        }
        visit(row);
    }
    archive.CloseArchive();
    return r;
}

int64_t ShownSeconds(FILETIME ft, bool utc) {
    const int64_t seconds = FileTimeToUnixTime(ft);
    return utc ? seconds : UtcSecondsToLocal(seconds);
}

std::string FormatTime(FILETIME ft, bool utc) {
    std::string text;
    AppendTime(text, ShownSeconds(ft, utc), utc);
    return text;
}

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// "U", "M", "w": the header's OS byte as the letter it is; empty for none.
std::string OsText(UINT os) {
    if (os == 0) return "";
    if (os >= 0x21 && os < 0x7F) return std::string(1, char(os));
    return std::to_string(os);
}

std::string CrcText(DWORD crc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(crc));
    return text;
}

OrderedJson MemberJson(const MemberRow& m) {
    const TDllMemberInfo& i = m.info.Info;
    OrderedJson j;
    // The record is packed: its fields are copied, never bound.
    j["size"] = m.hasSize ? OrderedJson(uint64_t{m.info.llOriginalSize}) : OrderedJson(nullptr);
    j["packed"] = uint64_t{m.info.llCompressedSize};
    j["ratio"] = unsigned{i.wRatio};
    j["time"] = m.HasWritten() ? OrderedJson(FormatTime(m.info.ftLastWriteTime, true)) : OrderedJson(nullptr);
    j["method"] = Field(i.szMode, sizeof i.szMode);
    j["crc"] = uint32_t{i.dwCRC};
    j["os"] = OsText(i.uOSType);
    j["attributes"] = Field(i.szAttribute, sizeof i.szAttribute);
    j["created"] = m.hasCreated ? OrderedJson(FormatTime(m.info.ftCreationTime, true)) : OrderedJson(nullptr);
    j["accessed"] =
        m.hasAccessed ? OrderedJson(FormatTime(m.info.ftLastAccessTime, true)) : OrderedJson(nullptr);
    return j;
}

// Formatted into one buffer the walk reuses, and written at once.
void PrintLine(std::ostream& out, const MemberRow& m, std::string& line, LocalTimeMemo& local) {
    const unsigned ratio = m.info.Info.wRatio;  // per mille
    line.clear();
    AppendRightAligned(line, m.info.llOriginalSize, 12);
    line += ' ';
    AppendRightAligned(line, m.info.llCompressedSize, 12);
    line += ' ';
    AppendRightAligned(line, ratio / 10, 3);
    line += '.';
    line += char('0' + ratio % 10);
    line += "%  ";
    if (m.HasWritten())
        AppendTime(line, local.ToLocal(FileTimeToUnixTime(m.info.ftLastWriteTime)), false);
    else
        line += "-------------------";
    line += "  ";
    AppendPrintableName(line, m.name);
    line += '\n';
    out.write(line.data(), std::streamsize(line.size()));
}

void PrintVerboseLine(std::ostream& out, const MemberRow& m) {
    const TDllMemberInfo& i = m.info.Info;
    const std::string os = OsText(i.uOSType);
    out << std::left << std::setw(7) << Field(i.szAttribute, sizeof i.szAttribute) << " " << std::setw(7)
        << Field(i.szMode, sizeof i.szMode) << std::right << " " << std::setw(12) << m.info.llOriginalSize
        << " " << std::setw(12) << m.info.llCompressedSize << " " << std::setw(5) << std::fixed
        << std::setprecision(1) << i.wRatio / 10.0 << "% " << CrcText(i.dwCRC) << " " << std::setw(2)
        << (os.empty() ? "-" : os) << "  "
        << (m.HasWritten() ? FormatTime(m.info.ftLastWriteTime, false) : std::string(19, '-')) << "  "
        << (m.hasCreated ? FormatTime(m.info.ftCreationTime, false) : std::string(19, '-')) << "  "
        << (m.hasAccessed ? FormatTime(m.info.ftLastAccessTime, false) : std::string(19, '-')) << "  "
        << PrintableName(m.name) << "\n";
}

const char* kVerboseHeader =
    "attr    method          size       packed ratio crc      os  modified             created              "
    "accessed             name\n";

// The walk's end: 0 for the whole archive, else what the caller reports.
int WalkFailure(Session& session, std::ostream& err, const std::string& archiveName, int result) {
    if (result == kEndOfArchive) return 0;
    if (result == 1) {  // OpenArchive gave no handle
        if (session.SystemFault()) return 1;
        err << "arctool: cannot open " << PrintableName(archiveName) << " as an archive\n";
        return 1;
    }
    // A walk that stops before the end is a damaged archive, not a shorter one.
    return session.Result(result);
}

int List(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    const std::string& name = inv.positional[0];
    TArchiveFile& archive = session.Open(name);
    if (inv.json) {
        std::vector<std::string> members;
        const int result = ForEachMember(archive, [&](const MemberRow& m) {
            members.push_back(JsonWithNameFirst("name", m.name, MemberJson(m)));
        });
        if (result == 1) return WalkFailure(session, err, name, result);
        OrderedJson head;
        head["type"] = ArchiverTypeName(archive.ArchiverType());
        std::string text = JsonWithNameFirst("archive", inv.shownArchive, head);
        text.pop_back();
        text += ",\"members\":[";
        for (size_t k = 0; k < members.size(); ++k) text += (k ? "," : "") + members[k];
        out << text << "]}\n";
        return WalkFailure(session, err, name, result);
    }
    if (inv.verbose) out << kVerboseHeader;
    std::string line;
    LocalTimeMemo local;
    const int result = ForEachMember(
        archive,
        [&](const MemberRow& m) {
            if (inv.verbose)
                PrintVerboseLine(out, m);
            else
                PrintLine(out, m, line, local);
        },
        inv.verbose);
    return WalkFailure(session, err, name, result);
}

int Type(const Invocation& inv, std::ostream& out) {
    TArchiverType type = DetectArchiverType(inv.positional[0], true);
    if (type == TArchiverType::atNone) type = DetectArchiverType(inv.positional[0], false);
    out << ArchiverTypeName(type) << "\n";
    return 0;
}

// The file name of the DLL that the driver works through.
std::string DllName(TArchiver& driver) {
    TCustomArchiverDll* dll = driver.GetDll();
    if (auto* one = dynamic_cast<TArchiverDll*>(dll)) return one->DllFileName;
    if (auto* zip = dynamic_cast<TZipDll*>(dll))
        return zip->UnzipModule ? "UNZIP32.DLL" : zip->LmzipModule ? "LMZIP32.DLL" : "ZIP32J.DLL";
    return "";
}

// A self-extractor is a program with the archive behind it: a DOS/Windows or an ELF image.
bool HasProgramStub(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const std::string magic(head, size_t(in.gcount()));
    return magic.rfind("MZ", 0) == 0 || magic ==
                                            "\x7f"
                                            "ELF";
}

int Info(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    const std::string& name = inv.positional[0];
    TArchiveFile& archive = session.Open(name);
    uint64_t count = 0, size = 0, packed = 0;
    const int result = ForEachMember(archive, [&](const MemberRow& m) {
        ++count;
        size += m.info.llOriginalSize;
        packed += m.info.llCompressedSize;
    });
    if (result == 1) return WalkFailure(session, err, name, result);
    OrderedJson j;
    j["type"] = ArchiverTypeName(archive.ArchiverType());
    j["dll"] = archive.Archiver() ? DllName(*archive.Archiver()) : "";
    j["members"] = count;
    j["size"] = size;
    j["packed"] = packed;
    j["sfx"] = HasProgramStub(name);
    if (inv.json) {
        out << JsonWithNameFirst("archive", inv.shownArchive, j) << "\n";
    } else {
        out << "archive: " << PrintableName(inv.shownArchive) << "\ntype: " << j["type"].get<std::string>()
            << "\ndll: " << j["dll"].get<std::string>() << "\nmembers: " << count << "\nsize: " << size
            << "\npacked: " << packed << "\nsfx stub: " << (j["sfx"].get<bool>() ? "yes" : "no") << "\n";
    }
    return WalkFailure(session, err, name, result);
}

// The DLL's account, one line per member that failed.
void PrintAccount(std::ostream& err, const std::string& archiveName, const std::string& account) {
    std::istringstream lines(account);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            err << "arctool: " << PrintableName(archiveName) << ": " << PrintableText(line) << "\n";
}

// Whether a member is one the names select: itself, inside a folder named, or matched by a
// wildcard. Close to the DLLs' rules, which is enough for the share of work done.
bool Selected(const std::string& member, const std::vector<std::string>& names) {
    if (names.empty()) return true;
    for (std::string n : names) {
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        if (member == n || member.rfind(n + "/", 0) == 0 || ::fnmatch(n.c_str(), member.c_str(), 0) == 0)
            return true;
    }
    return false;
}

// The bytes of the members the names select (all for none).
uint64_t MemberBytes(TArchiveFile& archive, const std::vector<std::string>& names) {
    uint64_t total = 0;
    (void)ForEachMember(
        archive,
        [&](const MemberRow& m) {
            if (Selected(m.name, names)) total += m.info.llOriginalSize;
        },
        false);
    return total;
}

// The bytes of the files that add or update reads below base, links not followed (a share only).
uint64_t FileBytes(const std::string& base, const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    uint64_t total = 0;
    std::error_code ec;
    for (const std::string& name : names) {
        const fs::path path = fs::path(base) / name;
        if (fs::is_regular_file(fs::symlink_status(path, ec))) total += fs::file_size(path, ec);
        if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
        for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
    }
    return total;
}

int Test(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    const std::string& name = inv.positional[0];
    if (session.SystemFault()) return 1;
    TArchiveFile& archive = session.Open(name);
    const std::string& shown = inv.shownArchive;
    if (session.ShowsProgressBar()) session.SetProgressTotal(MemberBytes(archive, {}));
    // The DLL's check takes no switches, so no password: with one, extracting is the check.
    const bool sound = !session.HasPassword() && archive.CheckArchive(kFullCheck, CHECKARCHIVE_SFX);
    session.EndProgressLine();
    if (sound) {
        if (!inv.quiet) out << PrintableName(shown) << ": OK\n";
        return 0;
    }
    // The check only says no: extracting into a private folder names what is damaged.
    const PrivateFolder scratch;
    const int result = archive.Extract(nullptr, nullptr, scratch.Path(), {});
    session.EndProgressLine();
    if (result == 0 && session.HasPassword()) {
        if (!inv.quiet) out << PrintableName(shown) << ": OK\n";
        return 0;
    }
    PrintAccount(err, shown, archive.OutputText());
    if (result == 0) err << "arctool: " << PrintableName(shown) << ": the archiver's check failed\n";
    err << PrintableName(shown) << ": FAILED\n";
    return 1;
}

TArgList Names(const Invocation& inv, size_t from) {
    TArgList names;
    for (size_t i = from; i < inv.positional.size(); ++i) names.emplace_back(inv.positional[i]);
    return names;
}

std::string BaseDir(const Invocation& inv) { return ExpandFileName(inv.baseDir.empty() ? "." : inv.baseDir); }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// --exact: every name must be a member as it stands, and the DLL takes the names as written (its
// own selection then reads no * or ? in them as a wildcard).
void SelectExactMembers(TArchiveFile& archive, const std::vector<std::string>& names) {
    std::set<std::string> members;
    (void)ForEachMember(archive, [&](const MemberRow& m) { members.insert(m.name); });
    for (const std::string& n : names)
        if (!members.count(n)) throw std::runtime_error("no member named " + n);
    const char* sw = SwitchesFor(archive.ArchiverType()).literalNames;
    if (!sw) throw UsageError("--exact: this format's DLL cannot take names as written");
    std::string& switches = archive.Options()->UserOptions;
    if (!switches.empty()) switches += ' ';
    switches += sw;
}

// The file at folder/name when it lies inside folder: a name from the archive may hold ".." or
// lead through a symlink the DLL made, and nothing outside the private folder is ever read.
std::optional<std::string> FileInside(const std::string& folder, const std::string& name) {
    const auto real = [](const std::string& p) -> std::optional<std::string> {
        char* r = ::realpath(p.c_str(), nullptr);
        if (!r) return std::nullopt;
        std::string s = r;
        std::free(r);
        return s;
    };
    const auto base = real(folder), path = real(folder + "/" + name);
    if (!base || !path || path->rfind(*base + "/", 0) != 0) return std::nullopt;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

// Copies the member's file to out in pieces: a member of any size goes through a buffer of fixed
// size.
bool StreamFile(const std::string& folder, const std::string& name, std::ostream& out) {
    const auto path = FileInside(folder, name);
    if (!path) return false;
    std::ifstream in(*path, std::ios::binary);
    std::vector<char> piece(size_t(1) << 16);
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
        out.write(piece.data(), in.gcount());
    return true;
}

// Each MEMBER in turn is extracted alone into a private folder and streamed from there, so that
// memory stays bounded and the disk holds one member at a time. A wildcard (without --exact) gives
// every member it matches, in the archive's order, as bsdtar -O does.
int Cat(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    TArchiveFile& archive = session.Open(inv.positional[0]);
    const std::vector<std::string> requested(inv.positional.begin() + 1, inv.positional.end());
    if (inv.exact) SelectExactMembers(archive, requested);
    std::vector<std::string> inArchiveOrder;
    int status = 0;
    for (const std::string& member : requested) {
        const bool matchesMany = !inv.exact && HasWildcard(member);
        if (matchesMany && inArchiveOrder.empty())
            (void)ForEachMember(
                archive, [&](const MemberRow& m) { inArchiveOrder.push_back(m.name); }, false);
        const PrivateFolder scratch;
        const int result = archive.Extract(nullptr, nullptr, scratch.Path() + "/", {member});
        if (result != 0) return session.Result(result);
        bool written = false;
        for (const std::string& name : matchesMany ? inArchiveOrder : std::vector<std::string>{member})
            written = StreamFile(scratch.Path(), name, out) || written;
        if (!written) {
            err << "arctool: " << PrintableName(inv.positional[0]) << ": no member named "
                << PrintableName(member) << "\n";
            status = 1;
        }
    }
    out.flush();
    return status;
}

ExistingFiles Policy(const Invocation& inv) {
    if (inv.keepOld) return ExistingFiles::KeepOld;
    if (inv.keepNewer) return ExistingFiles::KeepNewer;
    return ExistingFiles::Replace;
}

// The DLL extracts into a private folder inside the destination (one file system, so a member moves
// in one rename); the members are then put in place by arctool's rule for files already there.
int ExtractThroughPrivateFolder(const Invocation& inv, TArchiveFile& archive, Session& session,
                                const std::string& dest, const TArgList& selection, std::ostream& err) {
    std::filesystem::create_directories(dest);
    const PrivateFolder scratch(dest);
    const int result = archive.Extract(nullptr, nullptr, scratch.Path() + "/", selection);
    // What the DLL did extract goes in place even when it failed on a member, as with tar.
    const PlacementResult placed = PlaceExtracted(scratch.Path(), dest, Policy(inv), err);
    const int status = session.Result(result);
    return status != 0 || placed.failed != 0 ? 1 : 0;
}

// The type an archive being written has: the detected one, or by name for one still to be made.
TArchiverType TypeForWriting(TArchiveFile& archive) {
    TArchiverType type = archive.ArchiverType();
    if (type == TArchiverType::atAutoDetect) {
        std::error_code ignored;
        type = DetectArchiverType(archive.FileName(), !std::filesystem::exists(archive.FileName(), ignored));
    }
    return type;
}

// Folders recurse for every format, as with tar: the ZIP and CAB writers recurse only with their
// -r (the option r); the others always do, so only those two can add a folder without its content.
void ChooseRecursion(const Invocation& inv, TArchiveFile& archive) {
    const TArchiverType type = TypeForWriting(archive);
    const bool takesR = type == TArchiverType::atZip || type == TArchiverType::atCab;
    ShortInt& r = archive.Options()->r;
    if (inv.noRecursion) {
        if (!takesR)
            throw UsageError("--no-recursion: this format's DLL always adds a folder with its content");
        r = 0;
    } else if (takesR && r < 0) {
        r = 1;
    }
}

// Symlinks are stored as links where the format holds them; with --dereference what they point to
// goes in, through the switch the format's DLL takes for it.
void FollowLinks(TArchiveFile& archive) {
    const char* sw = SwitchesFor(TypeForWriting(archive)).followLinks;
    if (!sw) throw UsageError("--dereference: this format's DLL cannot add files");
    std::string& switches = archive.Options()->UserOptions;
    if (!switches.empty()) switches += ' ';
    switches += sw;
}

// A format with solid blocks is written solid, as its own tool writes it, unless --no-solid: the
// switch goes before the user's own, which may still say otherwise.
void ChooseSolid(const Invocation& inv, TArchiveFile& archive) {
    const char* sw = SwitchesFor(TypeForWriting(archive)).solid;
    if (inv.noSolid) {
        if (!sw) throw UsageError("--no-solid: only 7z archives are written in solid blocks");
        return;  // the driver's line already says one block per file
    }
    if (!sw) return;
    std::string& switches = archive.Options()->UserOptions;
    switches = switches.empty() ? std::string(sw) : std::string(sw) + ' ' + switches;
}

// Whether the word names a member or a folder of members (wildcards aside).
bool NamesAMember(TArchiveFile& archive, std::string word) {
    while (word.size() > 1 && word.back() == '/') word.pop_back();
    bool found = false;
    (void)ForEachMember(
        archive,
        [&](const MemberRow& m) {
            if (m.name == word || m.name.rfind(word + "/", 0) == 0) found = true;
        },
        false);
    return found;
}

// The destination of extract: -C or -d, else the current folder. Older releases took the word after
// the archive as the destination; an existing folder there that names no member keeps that meaning
// for this release, with a warning, so that scripts can move to -C.
std::string ExtractDestination(const Invocation& inv, TArchiveFile& archive, size_t& firstMember,
                               std::ostream& err) {
    firstMember = 1;
    if (!inv.baseDir.empty()) return inv.baseDir;
    if (!inv.extractDir.empty()) return inv.extractDir;
    if (inv.positional.size() < 2) return ".";
    const std::string& word = inv.positional[1];
    std::error_code ec;
    if (!std::filesystem::is_directory(word, ec) || NamesAMember(archive, word)) return ".";
    err << "arctool: warning: taking the folder " << PrintableName(word)
        << " as the destination, as older releases did; write -C " << PrintableName(word)
        << " (a later release takes the word as a member)\n";
    firstMember = 2;
    return word;
}

int Extract(const Invocation& inv, Session& session, std::ostream& err) {
    TArchiveFile& archive = session.Open(inv.positional[0]);
    size_t firstMember = 1;
    const std::string dir = ExpandFileName(ExtractDestination(inv, archive, firstMember, err));
    const TArgList members = Names(inv, firstMember);
    const std::vector<std::string> names(inv.positional.begin() + long(firstMember), inv.positional.end());
    if (session.ShowsProgressBar()) session.SetProgressTotal(MemberBytes(archive, names));
    if (inv.exact) SelectExactMembers(archive, names);
    return ExtractThroughPrivateFolder(inv, archive, session, dir, members, err);
}

int Dispatch(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    const std::string& c = inv.command;
    if (c == "list") return List(inv, session, out, err);
    if (c == "type") return Type(inv, out);
    if (c == "test") return Test(inv, session, out, err);
    if (c == "info") return Info(inv, session, out, err);
    if (c == "cat") return Cat(inv, session, out, err);
    if (c == "extract") return Extract(inv, session, err);
    if (c == "add" || c == "update") {
        TArchiveFile& a = session.OpenForWriting(ExpandFileName(inv.positional[0]));
        if (inv.followLinks) FollowLinks(a);
        ChooseRecursion(inv, a);
        ChooseSolid(inv, a);
        const std::string base = BaseDir(inv);
        if (session.ShowsProgressBar())
            session.SetProgressTotal(FileBytes(base, {inv.positional.begin() + 1, inv.positional.end()}));
        return session.Result(c == "add" ? a.Pack(nullptr, nullptr, base, Names(inv, 1))
                                         : a.Update(nullptr, nullptr, base, Names(inv, 1)));
    }
    if (c == "delete") {
        TArchiveFile& a = session.Open(inv.positional[0]);
        if (inv.exact) SelectExactMembers(a, {inv.positional.begin() + 1, inv.positional.end()});
        ChooseSolid(inv, a);
        return session.Result(a.Delete(nullptr, nullptr, Names(inv, 1)));
    }
    if (c == "sfx") {
        TArchiveFile& a = session.Open(inv.positional[0]);
        const std::string dir = inv.positional.size() > 1
                                    ? inv.positional[1]
                                    : ExtractFilePath(ExpandFileName(inv.positional[0]));
        return session.Result(a.MakeSfx(nullptr, nullptr, ExpandFileName(dir)));
    }
    throw UsageError("unknown command " + c);
}

}  // namespace

namespace {

// The long work a bar is drawn for; cat's data and the listings go to the terminal themselves.
bool DrawsProgress(const std::string& command) {
    for (const char* c : {"extract", "test", "add", "update", "delete", "sfx"})
        if (command == c) return true;
    return false;
}

bool ReadsAnArchive(const std::string& command) {
    for (const char* c : {"list", "type", "test", "info", "extract", "cat"})
        if (command == c) return true;
    return false;
}

// The private file that stands for "-": standard input copied for the commands that read, or the
// archive that add writes before it goes to standard output (tar, tgz, bz2 only: the other formats
// cannot be made as a stream).
std::string StreamArchive(const Invocation& inv, const PrivateFolder& folder) {
    if (ReadsAnArchive(inv.command)) {
        const std::string path = folder.Path() + "/standard-input";
        CopyDescriptorToNewFile(STDIN_FILENO, path);
        return path;
    }
    if (inv.command != "add") throw UsageError("- (standard input or output) is not for " + inv.command);
    const std::string& type = inv.forcedType;
    if (type.empty() || type == "atTar") return folder.Path() + "/standard-output.tar";
    if (type == "atTgz") return folder.Path() + "/standard-output.tgz";
    if (type == "atBZ2") return folder.Path() + "/standard-output.tar.bz2";
    throw UsageError("add to - (standard output) makes tar archives only (--type atTar, atTgz, atBZ2)");
}

// The type of the archive a command reads: --type, else as the session opens it, by the extension
// and then by the content (not every format registers a content check).
TArchiverType ArchiveType(const Invocation& inv) {
    TArchiverType type = TArchiverType::atAutoDetect;
    if (!inv.forcedType.empty() && !TryParseArchiverType(inv.forcedType, type))
        throw UsageError("unknown type " + inv.forcedType);
    if (type != TArchiverType::atAutoDetect) return type;
    type = DetectArchiverType(inv.positional[0], true);
    if (type == TArchiverType::atNone || type == TArchiverType::atAutoDetect)
        type = DetectArchiverType(inv.positional[0], false);
    return type;
}

// The password from where the user said, for an archive whose DLL takes one.
void ObtainPassword(const Invocation& inv, TArchiverType type, Secret& secret, std::ostream& err) {
    const int sources =
        int(inv.askPassword) + int(!inv.passwordFile.empty()) + int(!inv.commandLinePassword.empty());
    if (sources > 1) throw UsageError("give the password one way only");
    const std::string& c = inv.command;
    if (c != "extract" && c != "test" && c != "cat")
        throw UsageError("a password is for extract, test and cat");
    RequirePasswordTaken(type);  // before anything is asked
    const bool archiveOnStandardInput = inv.shownArchive == "-";
    if (!inv.commandLinePassword.empty()) {
        err << "arctool: warning: a password on the command line is seen by every user in the process list; "
               "use -p or --password-file\n";
        for (char ch : inv.commandLinePassword) secret.Append(ch);
    } else if (!inv.passwordFile.empty() && inv.passwordFile != "-") {
        const int fd = ::open(inv.passwordFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(inv.passwordFile + ": " + std::strerror(errno));
        try {
            ReadPasswordLine(fd, secret);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    } else if (archiveOnStandardInput) {
        if (!inv.passwordFile.empty() || !isatty(STDIN_FILENO))
            throw UsageError(
                "the archive is on standard input: the password must come from a file or the terminal");
        AskPasswordOnTerminal(secret);
    } else if (inv.passwordFile == "-" || !isatty(STDIN_FILENO)) {
        ReadPasswordLine(STDIN_FILENO, secret);
    } else {
        AskPasswordOnTerminal(secret);
    }
}

}  // namespace

int RunArcTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool progressToTerminal) {
    std::optional<Invocation> inv;
    try {
        inv = ParseCommandLine(args, out);
        if (!inv) return 0;
        std::optional<PrivateFolder> streamFolder;
        bool toStandardOutput = false;
        if (inv->positional[0] == "-") {
            streamFolder.emplace();
            inv->positional[0] = StreamArchive(*inv, *streamFolder);
            toStandardOutput = inv->command == "add";
        }
        // An archive on standard output keeps it for the archive: names go to standard error.
        Session session(*inv, toStandardOutput ? err : out, err,
                        progressToTerminal && DrawsProgress(inv->command) ? TerminalWidth(STDERR_FILENO) : 0);
        Secret secret;
        if (inv->askPassword || !inv->passwordFile.empty() || !inv->commandLinePassword.empty()) {
            const TArchiverType type = ArchiveType(*inv);
            ObtainPassword(*inv, type, secret, err);
            session.UsePassword(type, secret);
            secret.Wipe();
        }
        try {
            const int status = Dispatch(*inv, session, out, err);
            std::error_code ec;
            if (toStandardOutput && std::filesystem::exists(inv->positional[0], ec))
                CopyFileToStream(inv->positional[0], out);
            return status;
        } catch (const ENoArchiverDLL&) {
            throw;  // the program cannot serve the format at all: say so first
        } catch (const Exception&) {
            // A library refusal for a file that is not there says what the system said.
            if (session.SystemFault()) return 1;
            throw;
        }
    } catch (const UsageError& e) {
        err << "arctool: " << PrintableText(e.what()) << "\n" << kShortUsage << "\n";
        return 2;
    } catch (const std::invalid_argument& e) {
        err << "arctool: " << PrintableText(e.what()) << "\n";
        return 2;
    } catch (const std::runtime_error& e) {
        err << "arctool: " << (inv ? PrintableName(inv->positional[0]) + ": " : "") << PrintableText(e.what())
            << "\n";
        return 1;
    } catch (const Exception& e) {
        // The library's text as it stands under a Japanese locale, else in English with the archive.
        const auto english = LocaleWantsJapanese() ? std::nullopt : EnglishForLibraryText(e.Message);
        if (english)
            err << "arctool: " << (inv ? PrintableName(inv->shownArchive) + ": " : "")
                << PrintableText(*english) << "\n";
        else
            err << "arctool: " << PrintableText(e.Message) << "\n";
        return 2;
    }
}

}  // namespace arckit::arctool
