/*
 * Builds the text of one DLL command in CmdText, each piece appended after a blank. File names
 * arrive as mixed argument lists, are flattened by ArgsToStrings, pass through NameConverter and
 * are checked for characters that quoting cannot carry. They then go onto the line through AddStr,
 * or into a response file that the line names with "@". A refused name raises an exception: the
 * response-file routes have added nothing by then, while AddFiles has already appended the names
 * before it.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/CmdOpt.h>
#include <arckit/core/D2Utils.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace arckit {

namespace {

// Makes the characters that would break or cut an error message visible, so a name holding a line
// feed shows a backslash and an n.
std::string Printable(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

void AddNamesOfVariant(const TVariant& v, TStringList& list) {
    if (v.IsArray()) {
        // Both bounds are inclusive and the lower one need not be 0: bounds 1 and 3 give three
        // elements.
        for (int i = v.LowBound(); i <= v.HighBound(); ++i) {
            std::string s = v[i].ToString();
            if (!s.empty()) list.Add(s);
        }
        return;
    }
    std::string s = v.ToString();
    if (!s.empty()) list.Add(s);
}

// Flattens one argument into zero or more names. Null pointers, empty strings and kinds without
// names add nothing.
void AddNamesOf(const TVarRec& arg, TStringList& list) {
    auto add = [&list](const std::string& s) {
        if (!s.empty()) list.Add(s);
    };
    using Kind = TVarRec::Kind;
    switch (arg.kind) {
        case Kind::vtShortString:
        case Kind::vtString:
            add(arg.string);
            break;
        case Kind::vtWideString:
            // The converter takes bytes, and each UTF-16 unit is two of them: 5 units are passed
            // as 10 bytes.
            add(ConvertCharset(
                std::string_view(reinterpret_cast<const char*>(arg.wide.data()), arg.wide.size() * 2),
                "UTF-16LE", "UTF-8"));
            break;
        case Kind::vtPChar:
            if (arg.pchar) add(arg.pchar);
            break;
        case Kind::vtPPChar:
            // The array has no count; a null pointer ends it.
            if (arg.ppchar)
                for (const char* const* p = arg.ppchar; *p; ++p) add(*p);
            break;
        case Kind::vtObject:
            if (auto* strings = dynamic_cast<const TStrings*>(arg.object))
                for (int i = 0; i < strings->Count(); ++i) add((*strings)[i]);
            break;
        case Kind::vtVariant:
            if (arg.variant) AddNamesOfVariant(*arg.variant, list);
            break;
        default:
            break;  // the kinds that carry no names
    }
}

// The whole list in one write; anything shorter is a write error.
void WriteResponseFile(int fd, const std::string& contents, const std::string& fileName) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written != ssize_t(contents.size())) {
        const std::string reason = std::strerror(errno);  // before anything else can touch errno
        throw EWriteError(Format(ArchiverMessages::StreamWriteError, {fileName, reason}));
    }
}

[[noreturn]] void RaiseCannotCreate(const std::string& fileName) {
    const std::string reason = std::strerror(errno);  // before anything else can touch errno
    throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {fileName, reason}));
}

}  // namespace

TPrivateResponseFile::TPrivateResponseFile() {
    const std::string folder = ExpandFileName(GetTempPath());
    if (const std::error_code e = file_.Create(folder, "arckit-names-")) {
        // RaiseCannotCreate takes its reason from errno, whereas Create hands back an error code,
        // so the code is carried over.
        errno = e.value();
        RaiseCannotCreate(ExpandFileName(GetTempPath() + "arckit-names-XXXXXX"));
    }
}

TPrivateResponseFile::~TPrivateResponseFile() = default;

void TPrivateResponseFile::Write(const std::string& contents) {
    WriteResponseFile(file_.Fd(), contents, file_.Path());
    (void)file_.Close();
}

bool ReadAsSwitch(const std::string& name) { return !name.empty() && (name[0] == '-' || name[0] == '@'); }

// "-x.zip" becomes "./-x.zip", which names the same file but no longer starts with a switch
// character. An absolute path starts with the delimiter and so is never changed.
std::string PathNotReadAsSwitch(const std::string& path) {
    return ReadAsSwitch(path) ? std::string(".") + PathDelim + path : path;
}

void CheckCommandLineName(const std::string& value) {
    // A NUL ends the C string the DLL gets: the name would arrive cut short ("a\0b" as "a") and
    // every argument after it lost. UnsetString, the lone NUL, never reaches the line.
    static constexpr char kNotOnLine[] = {'"', '\r', '\n', '\0'};
    // The length 4 is given explicitly because the set itself contains a NUL, at which a plain C
    // string would end.
    if (value != UnsetString && value.find_first_of(std::string_view(kNotOnLine, 4)) != std::string::npos)
        throw EArchiver(Format(ArchiverMessages::NameNotOnCommandLine, {Printable(value)}));
}

std::unique_ptr<TStringList> ArgsToStrings(const TArgList& args) {
    auto list = std::make_unique<TStringList>();
    for (const auto& arg : args) AddNamesOf(arg, *list);
    return list;
}

void TCmdOpt::Append(const std::string& s) { CmdText += " " + s; }

// Negative means not set and adds nothing; 0 is a real value, so "x" with 0 gives " -x0".
void TCmdOpt::AddNum(const std::string& name, int n) {
    if (n >= 0) CmdText += " -" + name + std::to_string(n);
}

void TCmdOpt::AddBool(const std::string& name, bool b) {
    if (b) CmdText += " -" + name;
}

// UnsetString adds nothing, but an empty value still gives a quoted argument. Name "w" with value
// "tmp" gives "-wtmp" inside one pair of quotes, or -w followed by a quoted tmp when SeparateValue
// is set. An empty name gives the quoted value alone.
void TCmdOpt::AddStr(const std::string& name, const std::string& value) {
    if (value == UnsetString) return;
    if (name.empty()) {
        CmdText += " \"" + value + "\"";
        return;
    }
    // A leading blank in the name suppresses the dash: " o" yields the option o, not -o.
    const std::string option = name[0] == ' ' ? name.substr(1) : "-" + name;
    if (SeparateValue)
        CmdText += " " + option + " \"" + value + "\"";
    else
        CmdText += " \"" + option + value + "\"";
}

void TCmdOpt::AddPath(const std::string& name, const std::string& path) {
    if (path.empty() || path == UnsetString) return;
    CheckCommandLineName(path);
    AddStr(name, EndsWithChar(path, PathDelim) ? path : path + PathDelim);
}

std::string TCmdOpt::ConvertName(const std::string& s) const { return NameConverter ? NameConverter(s) : s; }

void TCmdOpt::AddFile(const std::string& name, const std::string& fileName) {
    // Conversion comes before the check because the converted text is what reaches the line.
    const std::string converted = ConvertName(fileName);
    CheckCommandLineName(converted);
    AddStr(name, converted);
}

int TCmdOpt::AddFiles(const std::string& name, const TArgList& args) {
    const auto list = ArgsToStrings(args);
    for (int i = 0; i < list->Count(); ++i) AddFile(name, (*list)[i]);
    // Counts the non-empty names before conversion.
    return list->Count();
}

std::string TCmdOpt::ResponseFileContents(const TStringList& names) const {
    std::string contents;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string name = ConvertName(names[i]);
        if (name == UnsetString) continue;  // no name, as on the command line
        CheckCommandLineName(name);         // before the file is written
        contents += "\"" + name + "\"\r\n";
    }
    return contents;
}

int TCmdOpt::AddResponseFile(const TArgList& args, const std::string& fileName) {
    CheckCommandLineName(fileName);
    const auto list = ArgsToStrings(args);
    // All names are converted and checked before the open, whose O_TRUNC would otherwise empty an
    // existing file for a command that is then refused.
    const std::string contents = ResponseFileContents(*list);
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) RaiseCannotCreate(fileName);
    // The descriptor is a plain int with no owner, so a failed write must close it here before the
    // exception goes on.
    try {
        WriteResponseFile(fd, contents, fileName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    AddStr("", "@" + fileName);
    return list->Count();
}

// The caller keeps the file object alive until the command has run, since its destructor removes
// the file that the line refers to.
int TCmdOpt::AddResponseFile(const TArgList& args, TPrivateResponseFile& file) {
    CheckCommandLineName(file.Path());
    const auto list = ArgsToStrings(args);
    file.Write(ResponseFileContents(*list));
    AddStr("", "@" + file.Path());
    return list->Count();
}

bool TCmdOpt::HasNameReadAsSwitch(const TArgList& args) const {
    const auto list = ArgsToStrings(args);
    // Tests the converted name, since a converter can change the first character.
    for (int i = 0; i < list->Count(); ++i)
        if (ReadAsSwitch(ConvertName((*list)[i]))) return true;
    return false;
}

}  // namespace arckit
