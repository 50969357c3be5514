#include "LhaDialect.h"

#include <cctype>
#include <cstdlib>

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"

namespace arc {

namespace {

// The number after a switch's letters: "-x" alone means 1, "-x0" 0; anything unreadable is 1.
int SwitchNumber(std::string_view rest) {
    if (rest.empty()) return 1;
    int value = 0;
    for (char c : rest) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 1;
        value = value * 10 + (c - '0');
        if (value > 1000000) break;
    }
    return value;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// One switch, without its leading "-". Unknown switches are accepted and change nothing.
void ApplySwitch(std::string_view sw, TCommand& c) {
    if (sw == "-dereference") {
        c.followLinks = true;  // "--dereference": what a symlink points to goes in, not the link
    } else if (sw == "-literal-names") {
        c.literalNames = true;  // "--literal-names": * and ? in the names are no wildcards
    } else if (StartsWith(sw, "jx")) {
        if (sw.size() > 2) c.exclusions.emplace_back(sw.substr(2));
    } else if (StartsWith(sw, "jse")) {
        c.stopAtFirstFailure = SwitchNumber(sw.substr(3)) == 0;
    } else if (StartsWith(sw, "jso")) {
        // Member paths that leave the destination are always refused; -jso0 does not turn that off.
    } else if (StartsWith(sw, "j") || StartsWith(sw, "g")) {
        // The other -j and -g switches have no meaning for our DLL.
    } else if (StartsWith(sw, "x")) {
        const bool folders = SwitchNumber(sw.substr(1)) != 0;
        c.extract.keepFolders = folders;
        c.storeFolders = folders;
    } else if (StartsWith(sw, "c")) {
        if (SwitchNumber(sw.substr(1)) != 0) {
            c.extract.overwrite = TOverwrite::Always;
            c.ignoreTimes = true;
        }
    } else if (StartsWith(sw, "r")) {
        c.recursion = SwitchNumber(sw.substr(1));
        if (c.recursion > 2) c.recursion = 2;
    } else if (StartsWith(sw, "a")) {
        c.anyAttributes = SwitchNumber(sw.substr(1)) != 0;
    } else if (StartsWith(sw, "h")) {
        const int level = SwitchNumber(sw.substr(1));
        if (sw.size() > 1 && level <= 3) c.headerLevel = level;
    } else if (StartsWith(sw, "z")) {
        c.storeOnly = SwitchNumber(sw.substr(1)) != 0;
    }
    // -m (no questions) and -n (no dialog): we never ask and never show a window. -w (work folder):
    // temporary files always sit beside the file they replace, so that replacing is one rename.
}

bool Verb(std::string_view text, TOperation& op, bool& withFolders) {
    if (text.size() != 1) return false;
    withFolders = true;
    switch (std::tolower(static_cast<unsigned char>(text[0]))) {
        case 'x':
            op = TOperation::Extract;
            return true;
        case 'e':
            op = TOperation::Extract;
            withFolders = false;
            return true;
        case 'l':
        case 'v':
            op = TOperation::List;
            return true;
        case 't':
            op = TOperation::Test;
            return true;
        case 'a':
            op = TOperation::Add;
            return true;
        case 'u':
            op = TOperation::Update;
            return true;
        case 'f':
            op = TOperation::Freshen;
            return true;
        case 'd':
            op = TOperation::Delete;
            return true;
        case 's':
            op = TOperation::MakeSfx;
            return true;
        default:
            return false;
    }
}

bool TakesFolder(TOperation op) { return op != TOperation::Delete && op != TOperation::ExtractMem; }

}  // namespace

TParsedCommand ParseLhaCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    bool withFolders = true;
    if (!TakeVerb(
            tokens, memoryExtraction,
            [&](const std::string& verb) { return Verb(verb, c.operation, withFolders); }, i, parsed))
        return parsed;
    if (!withFolders) c.extract.keepFolders = false;
    // Switches, up to the archive name (or "--").
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (t == "--") {
            ++i;
            break;
        }
        if (t.size() >= 2 && t[0] == '-') {
            if (t != "-+") ApplySwitch(std::string_view(t).substr(1), c);
            continue;
        }
        break;
    }
    TakeArchiveFolderAndNames(tokens, i, TakesFolder(c.operation), nullptr, parsed);
    return parsed;
}

}  // namespace arc
