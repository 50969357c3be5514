#include "ZipDialect.h"

#include <string.h>

#include <cctype>
#include <string>

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"
#include "UnzipDialect.h"
#include "ZipVolumes.h"

namespace arc {

namespace {

enum class TFamily {
    Zip,    // ZIP32J: names spelled as unzip's wildcards spell literal characters
    Lmzip,  // LMZIP32's packer: names as they are
};

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// "-A <path>": the path is the rest of the line, which the library does not quote.
bool ParseAdjust(std::string_view line, TParsedCommand& parsed) {
    line = Trimmed(line);
    if (line.substr(0, 2) != "-A" || (line.size() > 2 && line[2] != ' ' && line[2] != '\t')) return false;
    std::string_view path = Trimmed(line.substr(2));
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    parsed.command.operation = TOperation::AdjustOffsets;
    parsed.command.archive = std::string(path);
    if (path.empty()) {
        parsed.code = arckit::kErrNoArcFileFound;
        parsed.error = "no file named to adjust";
    }
    return true;
}

// A verb where it stands before the archive: false when text is none.
bool Verb(const std::string& text, TFamily family, TCommand& c) {
    if (text == "-d") {
        c.operation = TOperation::Delete;
    } else if (text == "-f") {
        c.operation = TOperation::Freshen;
    } else if (text == "-ru" && family == TFamily::Lmzip) {
        c.operation = TOperation::Update;
        c.recursion = 1;
    } else {
        return false;
    }
    return true;
}

// One switch with its "-". Those that change nothing here (-v verbose, -q quiet, -FF repair,
// -k DOS names, -J strip a stub, -o the archive's time) and unknown ones are accepted.
void ApplySwitch(const std::string& sw, TFamily family, TCommand& c) {
    if (sw == "-S") {
        c.anyAttributes = true;
    } else if (sw == "-D") {
        c.folderEntries = false;
    } else if (sw == "-r") {
        c.recursion = 1;
    } else if (sw == "-u") {
        if (c.operation == TOperation::Add) c.operation = TOperation::Update;
    } else if (sw == "-j") {
        c.storeFolders = false;
    } else if (sw == "--dereference") {
        c.followLinks = true;  // what a symlink points to goes in, not the link
    } else if (sw == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    } else if (sw == "-o" && family == TFamily::Lmzip) {
        c.ignoreTimes = true;  // LMZIP32's -o: replace whatever the times say
    } else if (sw.compare(0, 4, "-em=") == 0) {
        c.encryption = sw.substr(4);  // "AES256" (the default), "AES192", "AES128", "ZipCrypto"
    } else if (sw.size() == 2 && std::isdigit(static_cast<unsigned char>(sw[1]))) {
        const int level = sw[1] - '0';
        c.storeOnly = level == 0;
        c.compressionLevel = level;
    }
}

// "-P <password>" as zip takes it (or "-P<password>"): the command keeps the one copy, and the
// tokens that held it are wiped. Returns the index of the last token used.
size_t TakePassword(std::vector<TToken>& tokens, size_t i, TCommand& c) {
    std::string& sw = tokens[i].text;
    if (sw.size() > 2) {
        c.password = TPassword(std::string_view(sw).substr(2));
    } else if (i + 1 < tokens.size()) {
        std::string& next = tokens[++i].text;
        c.password = TPassword(next);
        explicit_bzero(next.data(), next.size());
    }
    explicit_bzero(sw.data(), sw.size());
    return i;
}

// "-s<size>" or "-s <size>" (zip's -sp, -sv and the like are other switches).
bool IsVolumeSwitch(const std::string& sw) {
    return sw == "-s" ||
           (sw.size() > 2 && sw.compare(0, 2, "-s") == 0 && std::isdigit(static_cast<unsigned char>(sw[2])));
}

// The volume size of a split archive, as zip takes it ("100k", "2m", "1g"; megabytes without a
// unit; "0" for one file). A size zip would refuse is refused before anything is written.
size_t TakeVolumeSize(const std::vector<TToken>& tokens, size_t i, TParsedCommand& parsed) {
    std::string text = tokens[i].text.substr(2);
    if (text.empty() && i + 1 < tokens.size()) text = tokens[++i].text;
    if (const auto size = zipwrite::ParseVolumeSize(text)) {
        parsed.command.volumeSize = *size;
    } else if (parsed.code == 0) {
        parsed.code = kErrCommandName;
        parsed.error =
            "the volume size \"" + text + "\" is none from 64k to under 4g (k, m or g; 0 for one file)";
    }
    return i;
}

std::string Name(const std::string& written, TFamily family) {
    return family == TFamily::Zip ? UnzipLiteralName(written) : written;
}

TParsedCommand ParsePackCommand(std::string_view line, TFamily family) {
    TParsedCommand parsed;
    if (ParseAdjust(line, parsed)) return parsed;
    TCommand& c = parsed.command;
    c.operation = TOperation::Add;
    c.recursion = 0;  // zip adds a named folder's content only with -r
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (tokens[i].quoted || t.size() < 2 || t[0] != '-') break;
        if (t.compare(0, 2, "-P") == 0)
            i = TakePassword(tokens, i, c);
        else if (IsVolumeSwitch(t))
            i = TakeVolumeSize(tokens, i, parsed);
        else if (!Verb(t, family, c))
            ApplySwitch(t, family, c);
    }
    TakeArchiveFolderAndNames(
        tokens, i, c.operation != TOperation::Delete,
        [family](const std::string& written) { return Name(written, family); }, parsed);
    return parsed;
}

bool IsLmzipPackLine(std::string_view line) {
    line = Trimmed(line);
    const auto verb = line.substr(0, line.find_first_of(" \t"));
    return verb == "-ru" || verb == "-A";
}

}  // namespace

TParsedCommand ParseZipCommand(std::string_view line, bool memoryExtraction) {
    if (memoryExtraction) return ParseUnzipCommand(line, true);
    return ParsePackCommand(line, TFamily::Zip);
}

TParsedCommand ParseLmzipCommand(std::string_view line, bool memoryExtraction) {
    if (!memoryExtraction && IsLmzipPackLine(line)) return ParsePackCommand(line, TFamily::Lmzip);
    return ParseUnzipCommand(line, memoryExtraction);
}

}  // namespace arc
