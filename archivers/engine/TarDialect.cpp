#include "TarDialect.h"

#include <cctype>

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"

namespace arc {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The level after "-z" or "-B": none (or anything unreadable) keeps the compression's default.
int Level(std::string_view digits) {
    if (digits.size() != 1 || !std::isdigit(static_cast<unsigned char>(digits[0]))) return -1;
    const int level = digits[0] - '0';
    return level == 0 ? -1 : level;
}

// "--name=0" or "--name=1": the value, or fallback when it is neither.
bool Flag(std::string_view sw, std::string_view name, bool fallback) {
    const std::string_view value = sw.substr(name.size());
    if (value == "=0") return false;
    if (value == "=1" || value.empty()) return true;
    return fallback;
}

// One switch, its leading "-" included. Unknown switches are accepted and change nothing.
void ApplySwitch(std::string_view sw, TCommand& c) {
    if (StartsWith(sw, "--use-directory")) {
        const bool folders = Flag(sw, "--use-directory", true);
        c.extract.keepFolders = folders;
        c.storeFolders = folders;
    } else if (StartsWith(sw, "--confirm-overwrite")) {
        // We never ask: a file that the user wants confirmed is kept.
        if (Flag(sw, "--confirm-overwrite", false)) c.extract.overwrite = TOverwrite::Never;
    } else if (sw == "-h" || sw == "--dereference") {
        c.followLinks = true;  // as GNU tar: what a symlink points to goes in, not the link
    } else if (sw == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    } else if (sw == "-AH") {
        c.anyAttributes = true;
    } else if (sw == "-I") {
        c.anyAttributes = false;
    } else if (StartsWith(sw, "--")) {
        // --check-all-path, --display-dialog (we show no window) and the others: nothing to do.
    } else if (StartsWith(sw, "-z")) {
        c.compression = "gzip";
        c.compressionLevel = Level(sw.substr(2));
    } else if (StartsWith(sw, "-B")) {
        c.compression = "bzip2";
        c.compressionLevel = Level(sw.substr(2));
    } else if (sw == "-j") {
        c.compression = "bzip2";
    } else if (StartsWith(sw, "-J")) {
        c.compression = "xz";
        c.compressionLevel = Level(sw.substr(2));
    }
    // -g and the rest are accepted as they are.
}

bool Verb(std::string_view text, TOperation& op) {
    if (StartsWith(text, "-")) text.remove_prefix(1);
    if (text == "x") {
        op = TOperation::Extract;
    } else if (text == "c") {
        op = TOperation::Add;
    } else if (text == "t" || text == "l") {
        op = TOperation::List;
    } else {
        return false;
    }
    return true;
}

bool IsSwitch(const TToken& t) { return t.text.size() >= 2 && t.text[0] == '-'; }

}  // namespace

TParsedCommand ParseTarCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    // tar replaces existing files, as the tool does; --confirm-overwrite keeps them.
    c.extract.overwrite = TOverwrite::Always;
    c.ignoreTimes = true;
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    if (!TakeVerb(
            tokens, memoryExtraction, [&](const std::string& verb) { return Verb(verb, c.operation); }, i,
            parsed))
        return parsed;
    // Switches and their values anywhere before the first name; "-f" and "-o" take the next argument.
    std::vector<TToken> rest;
    std::string archive, folder;
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (t == "--") {
            ++i;
            break;
        }
        if ((t == "-f" || t == "-o") && i + 1 < tokens.size()) {
            (t == "-f" ? archive : folder) = tokens[++i].text;
            continue;
        }
        if (!IsSwitch(tokens[i])) break;
        ApplySwitch(t, c);
    }
    if (!archive.empty()) rest.push_back({archive, true});
    const bool takesFolder = c.operation != TOperation::ExtractMem;
    if (!folder.empty() && takesFolder) rest.push_back({folder.back() == '/' ? folder : folder + "/", true});
    // Without -f the first argument is the archive; without -o a following "<folder>/" is the folder.
    for (; i < tokens.size(); ++i) rest.push_back(tokens[i]);
    TakeArchiveFolderAndNames(rest, 0, takesFolder, nullptr, parsed);
    return parsed;
}

}  // namespace arc
