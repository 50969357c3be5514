#include "ArcTool.h"

#include <cstring>
#include <ctime>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "ARCHIVES.h"
#include "FileNames.h"
#include "FileTime.h"
#include "JsonText.h"
#include "OptionSetter.h"

namespace {

constexpr int kOutputSize = 8192;

struct Invocation {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> optionAssignments;
    std::string forcedType;
    std::string baseDir;
    bool json = false;
    bool flat = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* kUsage =
    "usage: arctool list [--json] ARCHIVE | type ARCHIVE | extract [--flat] ARCHIVE DIR [MEMBER...] |\n"
    "       add ARCHIVE [-C DIR] FILE... | delete ARCHIVE MEMBER... | update ARCHIVE [-C DIR] FILE... |\n"
    "       cat ARCHIVE MEMBER | sfx ARCHIVE [DIR]     [-o NAME=VALUE]... [--type atXxx]\n"
    "add puts the files in (a member is replaced only by a newer file); update replaces members by\n"
    "newer files and adds none; sfx makes a self-extracting file in DIR (default: beside ARCHIVE).";

Invocation Parse(const std::vector<std::string>& args) {
    Invocation inv;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "-o")
            inv.optionAssignments.push_back(value());
        else if (a == "--type")
            inv.forcedType = value();
        else if (a == "-C")
            inv.baseDir = value();
        else if (a == "--json")
            inv.json = true;
        else if (a == "--flat")
            inv.flat = true;
        else if (inv.command.empty())
            inv.command = a;
        else
            inv.positional.push_back(a);
    }
    if (inv.command.empty()) throw UsageError("no command");
    return inv;
}

void Require(const Invocation& inv, size_t atLeast, size_t atMost) {
    if (inv.positional.size() < atLeast || inv.positional.size() > atMost)
        throw UsageError("wrong number of arguments for " + inv.command);
}

// The archive file component set up for one run.
class Session {
public:
    Session(const Invocation& inv, std::ostream& err, bool progress) : inv_(inv), err_(err) {
        archive_.SetOutputSize(kOutputSize);
        auto& o = *archive_.Options();
        // The LHA family requires both; other formats ignore them.
        o.jso = 1;
        o.jse = 1;
        if (inv.flat) o.x = 0;
        for (const auto& assignment : inv.optionAssignments) SetOptionByName(o, assignment);
        if (progress)
            archive_.OnProgress = [this](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool&) {
                ShowProgress(state, info);
            };
    }
    ~Session() {
        if (progressShown_) err_ << "\n";
    }

    TArchiveFile& Open(const std::string& archiveName) {
        archive_.SetFileName(archiveName);
        if (!inv_.forcedType.empty()) {
            TArchiverType type;
            if (!TryParseArchiverType(inv_.forcedType, type))
                throw UsageError("unknown type " + inv_.forcedType);
            archive_.SetArchiverType(type);
        }
        return archive_;
    }

    // Exit status for a DLL result.
    int Result(int result) {
        if (result == 0) return 0;
        if (progressShown_) err_ << "\n";
        progressShown_ = false;
        err_ << "arctool: the archiver returned 0x" << std::hex << std::uppercase << result << std::dec;
        const std::string text = archive_.OutputText();
        if (!text.empty()) err_ << ": " << text;
        err_ << "\n";
        return 1;
    }

private:
    void ShowProgress(int32_t state, LPEXTRACTINGINFOEX info) {
        if (state != int32_t(ARCEXTRACT_INPROCESS) || !info) return;
        ++count_;
        err_ << "\r\x1b[K" << count_ << "  "
             << std::string(info->exinfo.szSourceFileName,
                            strnlen(info->exinfo.szSourceFileName, kArchiverNameLength))
             << std::flush;
        progressShown_ = true;
    }

    const Invocation& inv_;
    std::ostream& err_;
    TArchiveFile archive_{nullptr};
    int count_ = 0;
    bool progressShown_ = false;
};

// Walks the members as the DLL finds them; the result is OpenArchive's when it failed, else the
// one that ended the walk (-1 at the end of the archive).
int ForEachMember(TArchiveFile& archive, const std::function<void(const TArcMemberInfo&)>& visit) {
    const int openResult = archive.OpenArchive(nullptr, 0);
    if (openResult != 0) return openResult;
    TArcMemberInfo info{};
    int r = archive.FindFirst("*.*", info);
    for (; r == 0; r = archive.FindNext(info)) visit(info);
    archive.CloseArchive();
    return r;
}

constexpr int kEndOfArchive = -1;

std::string FormatTime(FILETIME ft, bool utc) {
    int64_t seconds = FileTimeToUnixTime(ft);
    if (!utc) seconds = UtcSecondsToLocal(seconds);
    const time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

int List(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    Require(inv, 1, 1);
    TArchiveFile& archive = session.Open(inv.positional[0]);
    bool first = true;
    auto printJson = [&](const TArcMemberInfo& m) {
        if (first)
            out << "{\"archive\": " << JsonString(inv.positional[0]) << ", \"type\": \""
                << ArchiverTypeName(archive.ArchiverType()) << "\", \"members\": [";
        out << (first ? "" : ", ") << "{\"name\": " << JsonString(m.Info.szFileName)
            << ", \"size\": " << m.llOriginalSize << ", \"packed\": " << m.llCompressedSize
            << ", \"ratio\": " << m.Info.wRatio << ", \"time\": \"" << FormatTime(m.ftLastWriteTime, true)
            << "\"}";
        first = false;
    };
    auto printLine = [&](const TArcMemberInfo& m) {
        out << std::setw(12) << m.llOriginalSize << " " << std::setw(12) << m.llCompressedSize << " "
            << std::setw(5) << std::fixed << std::setprecision(1) << m.Info.wRatio / 10.0 << "%  "
            << FormatTime(m.ftLastWriteTime, false) << "  " << m.Info.szFileName << "\n";
    };
    const int result = inv.json ? ForEachMember(archive, printJson) : ForEachMember(archive, printLine);
    if (result == 1) {  // OpenArchive gave no handle
        err << "arctool: cannot open " << inv.positional[0] << " as an archive\n";
        return 1;
    }
    if (inv.json) {
        if (first)
            out << "{\"archive\": " << JsonString(inv.positional[0]) << ", \"type\": \""
                << ArchiverTypeName(archive.ArchiverType()) << "\", \"members\": [";
        out << "]}\n";
    }
    // A walk that stops before the end is a damaged archive, not a shorter one.
    if (result != kEndOfArchive) return session.Result(result);
    return 0;
}

int Type(const Invocation& inv, std::ostream& out) {
    Require(inv, 1, 1);
    TArchiverType type = DetectArchiverType(inv.positional[0], true);
    if (type == TArchiverType::atNone) type = DetectArchiverType(inv.positional[0], false);
    out << ArchiverTypeName(type) << "\n";
    return 0;
}

TArgList Names(const Invocation& inv, size_t from) {
    TArgList names;
    for (size_t i = from; i < inv.positional.size(); ++i) names.emplace_back(inv.positional[i]);
    return names;
}

std::string BaseDir(const Invocation& inv) { return ExpandFileName(inv.baseDir.empty() ? "." : inv.baseDir); }

int Cat(const Invocation& inv, Session& session, std::ostream& out) {
    Require(inv, 2, 2);
    TArchiveFile& archive = session.Open(inv.positional[0]);
    uint64_t size = 0;
    (void)ForEachMember(archive, [&](const TArcMemberInfo& m) {
        if (inv.positional[1] == m.Info.szFileName) size = m.llOriginalSize;
    });
    if (size > 0xFFFFFFFFull) throw UsageError("member too large to extract to memory");
    std::string buffer(size_t(size ? size : 1), '\0');
    DWORD written = 0;
    const int result =
        archive.ExtractMem(nullptr, nullptr, inv.positional[1], reinterpret_cast<BYTE*>(buffer.data()),
                           DWORD(buffer.size()), &written);
    if (result != 0) return session.Result(result);
    out.write(buffer.data(), std::streamsize(std::min<size_t>(written, buffer.size())));
    return 0;
}

int Dispatch(const Invocation& inv, Session& session, std::ostream& out, std::ostream& err) {
    const std::string& c = inv.command;
    if (c == "list") return List(inv, session, out, err);
    if (c == "type") return Type(inv, out);
    if (c == "cat") return Cat(inv, session, out);
    if (c == "extract") {
        Require(inv, 2, size_t(-1));
        TArchiveFile& a = session.Open(inv.positional[0]);
        return session.Result(a.Extract(nullptr, nullptr, ExpandFileName(inv.positional[1]), Names(inv, 2)));
    }
    if (c == "add" || c == "update") {
        Require(inv, 2, size_t(-1));
        TArchiveFile& a = session.Open(ExpandFileName(inv.positional[0]));
        const std::string base = BaseDir(inv);
        return session.Result(c == "add" ? a.Pack(nullptr, nullptr, base, Names(inv, 1))
                                         : a.Update(nullptr, nullptr, base, Names(inv, 1)));
    }
    if (c == "delete") {
        Require(inv, 2, size_t(-1));
        TArchiveFile& a = session.Open(inv.positional[0]);
        return session.Result(a.Delete(nullptr, nullptr, Names(inv, 1)));
    }
    if (c == "sfx") {
        Require(inv, 1, 2);
        TArchiveFile& a = session.Open(inv.positional[0]);
        const std::string dir = inv.positional.size() > 1
                                    ? inv.positional[1]
                                    : ExtractFilePath(ExpandFileName(inv.positional[0]));
        return session.Result(a.MakeSfx(nullptr, nullptr, ExpandFileName(dir)));
    }
    throw UsageError("unknown command " + c);
}

}  // namespace

int RunArcTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool progressToTerminal) {
    try {
        const Invocation inv = Parse(args);
        Session session(inv, err, progressToTerminal && inv.command != "list" && inv.command != "type");
        return Dispatch(inv, session, out, err);
    } catch (const UsageError& e) {
        err << "arctool: " << e.what() << "\n" << kUsage << "\n";
        return 2;
    } catch (const std::invalid_argument& e) {
        err << "arctool: " << e.what() << "\n";
        return 2;
    } catch (const Exception& e) {
        err << "arctool: " << e.Message << "\n";
        return 2;
    }
}
