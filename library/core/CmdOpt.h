// The command-line builder every driver uses: collects switches, the archive name, the directory and
// the file arguments of one DLL command, each piece after exactly one blank, with the quoting rules
// the archiver DLLs read.
#pragma once

#include <arckit/platform/ArgList.h>
#include <arckit/platform/PrivateTemp.h>
#include <arckit/platform/StringList.h>

#include <memory>
#include <string>

namespace arckit {

using TNameConverter = std::string (*)(const std::string& fileName);

// A response file of the library's own for one command: created private (mode 0600) in the
// temporary folder, removed when the object goes.
class TPrivateResponseFile {
public:
    TPrivateResponseFile();
    ~TPrivateResponseFile();
    TPrivateResponseFile(const TPrivateResponseFile&) = delete;
    TPrivateResponseFile& operator=(const TPrivateResponseFile&) = delete;

    const std::string& Path() const { return file_.Path(); }
    // Writes the whole contents and closes the file; it stays on disk until the object goes.
    void Write(const std::string& contents);

private:
    TPrivateFile file_;
};

class TCmdOpt {
public:
    // False: "-<name><value>" quoted as one; true: -<name> "<value>".
    bool SeparateValue = false;
    TNameConverter NameConverter = nullptr;
    std::string CmdText;

    void Append(const std::string& s);
    void AddNum(const std::string& name, int n);
    void AddBool(const std::string& name, bool b);
    void AddStr(const std::string& name, const std::string& value);
    // Adds a path with the host delimiter at its end (unless empty or UnsetString).
    void AddPath(const std::string& name, const std::string& path);
    std::string ConvertName(const std::string& s) const;
    // A file argument: refused when the command-line syntax cannot carry it.
    void AddFile(const std::string& name, const std::string& fileName);
    int AddFiles(const std::string& name, const TArgList& args);
    // Writes the names, quoted, CR LF after each, into fileName and adds "@<fileName>".
    int AddResponseFile(const TArgList& args, const std::string& fileName);
    // The same into the library's own file.
    int AddResponseFile(const TArgList& args, TPrivateResponseFile& file);
    // Whether a DLL could take one of the names, as this command line would carry it, for a switch
    // or a response file.
    bool HasNameReadAsSwitch(const TArgList& args) const;

private:
    std::string ResponseFileContents(const TStringList& names) const;
};

// The names of an argument list, in order, empty names skipped.
std::unique_ptr<TStringList> ArgsToStrings(const TArgList& args);

// Raises EArchiver naming the value when it holds a double quote, CR or LF: such a name would end
// its quoted argument and could turn into switches of the DLL.
void CheckCommandLineName(const std::string& value);

// A name that begins with "-" or "@": standing alone as an argument, a DLL reads it as a switch or
// a response file.
bool ReadAsSwitch(const std::string& name);

// A relative path that a DLL would read as a switch or a response file, made "./<path>"; every
// other path unchanged.
std::string PathNotReadAsSwitch(const std::string& path);

}  // namespace arckit
