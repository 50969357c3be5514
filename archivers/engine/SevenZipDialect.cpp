#include "SevenZipDialect.h"

#include <string.h>

#include <cctype>

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"

namespace arc {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What the switches leave for after the line is read: "-y" answers 7-Zip's overwrite question,
// so it overwrites only where no "-ao" rule says otherwise.
struct TSwitchState {
    bool overwriteRuleGiven = false;
    bool yesToAll = false;
};

bool OverwriteRule(std::string_view letter, TOverwrite& rule) {
    if (letter == "a")
        rule = TOverwrite::Always;
    else if (letter == "s")
        rule = TOverwrite::Never;
    else if (letter == "u")
        rule = TOverwrite::RenameNew;
    else if (letter == "t")
        rule = TOverwrite::RenameExisting;
    else
        return false;
    return true;
}

// "-mx=N" or "-mxN": 0 stores, 1..9 the level.
void CompressionLevel(std::string_view value, TCommand& c) {
    if (!value.empty() && value.front() == '=') value.remove_prefix(1);
    if (value.size() != 1 || !std::isdigit(static_cast<unsigned char>(value[0]))) return;
    const int level = value[0] - '0';
    c.storeOnly = level == 0;
    c.compressionLevel = level == 0 ? -1 : level;
}

std::string AsFolder(std::string_view dir) {
    std::string folder(dir);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// One switch, leading "-" included. Unknown switches are accepted and change nothing.
void ApplySwitch(std::string& sw, TCommand& c, TSwitchState& state) {
    const std::string_view s(sw);
    if (StartsWith(s, "-ao")) {
        state.overwriteRuleGiven =
            OverwriteRule(s.substr(3), c.extract.overwrite) || state.overwriteRuleGiven;
    } else if (StartsWith(s, "-x!") || StartsWith(s, "-xr!")) {
        const std::string_view pattern = s.substr(s.find('!') + 1);
        if (!pattern.empty()) c.exclusions.emplace_back(pattern);
    } else if (StartsWith(s, "-o")) {
        if (s.size() > 2) c.directory = AsFolder(s.substr(2));
    } else if (s == "-r-") {
        c.recursion = 0;
    } else if (s == "-r") {
        c.recursion = 2;
    } else if (s == "-y") {
        state.yesToAll = true;
    } else if (s == "--dereference") {
        c.followLinks = true;  // what a symlink points to goes in, not the link
    } else if (s == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    } else if (StartsWith(s, "-mx")) {
        CompressionLevel(s.substr(3), c);
    } else if (StartsWith(s, "-m")) {
        // "-ms=off", "-mhe=on", "-mhc=off", "-mtc=on" ...: the writer reads them.
        c.formatOptions.emplace_back(s.substr(1));
    } else if (StartsWith(s, "-p")) {
        // Taken into the command's password (wiped with it), and wiped from the line.
        if (s.size() > 2) c.password = TPassword(s.substr(2));
        explicit_bzero(sw.data(), sw.size());
    }
    // "-hide": we never show a window. "-w<dir>": our temporary files lie beside the file they replace.
}

bool Verb(std::string_view text, TCommand& c) {
    if (text.size() != 1) return false;
    switch (std::tolower(static_cast<unsigned char>(text[0]))) {
        case 'x':
            c.operation = TOperation::Extract;
            return true;
        case 'e':
            c.operation = TOperation::Extract;
            c.extract.keepFolders = false;
            return true;
        case 'l':
            c.operation = TOperation::List;
            return true;
        case 't':
            c.operation = TOperation::Test;
            return true;
        case 'a':
            c.operation = TOperation::Add;
            return true;
        case 'u':
            c.operation = TOperation::Update;
            return true;
        case 'd':
            c.operation = TOperation::Delete;
            return true;
        default:
            return false;
    }
}

}  // namespace

TParsedCommand ParseSevenZipCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    if (!TakeVerb(
            tokens, memoryExtraction, [&](const std::string& verb) { return Verb(verb, c); }, i, parsed))
        return parsed;
    TSwitchState state;
    for (; i < tokens.size(); ++i) {
        std::string& t = tokens[i].text;
        if (t == "--") {
            ++i;
            break;
        }
        if (t.size() < 2 || t[0] != '-') break;
        ApplySwitch(t, c, state);
    }
    if (state.yesToAll && !state.overwriteRuleGiven) c.extract.overwrite = TOverwrite::Always;
    // A delete and a memory extraction write no files: a folder given to them means nothing.
    if (c.operation == TOperation::Delete || c.operation == TOperation::ExtractMem) c.directory.clear();
    // The folder came as "-o": every argument after the archive is a name.
    TakeArchiveFolderAndNames(tokens, i, false, nullptr, parsed);
    return parsed;
}

}  // namespace arc
