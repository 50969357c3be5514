#include "CabDialect.h"

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"

namespace arc {

namespace {

bool Verb(const std::string& text, TOperation& op) {
    if (text == "-x")
        op = TOperation::Extract;
    else if (text == "-a")
        op = TOperation::Add;
    else if (text == "-f")
        op = TOperation::MakeSfx;
    else
        return false;
    return true;
}

// One switch with its "-"; unknown ones are accepted and change nothing.
void ApplySwitch(const std::string& sw, TCommand& c) {
    if (sw == "-o") {
        c.extract.overwrite = TOverwrite::Always;
    } else if (sw == "-r") {
        c.recursion = 2;
    } else if (sw == "-j") {
        c.extract.keepFolders = false;
        c.storeFolders = false;
    } else if (sw == "--dereference") {
        c.followLinks = true;  // what a symlink points to goes in, not the link
    } else if (sw == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    }
}

// A lone "-" is too short to be a switch, so it ends the switches and becomes the archive name.
bool IsSwitch(const TToken& t) { return t.text.size() >= 2 && t.text[0] == '-'; }

}  // namespace

TParsedCommand ParseCabCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    c.recursion = 0;          // named folders bring their content only with -r
    c.folderEntries = false;  // a cabinet holds files only
    const std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    if (!TakeVerb(
            tokens, memoryExtraction, [&](const std::string& verb) { return Verb(verb, c.operation); }, i,
            parsed))
        return parsed;
    for (; i < tokens.size() && IsSwitch(tokens[i]); ++i) {
        if (tokens[i].text == "--") {
            ++i;
            break;
        }
        ApplySwitch(tokens[i].text, c);
    }
    TakeArchiveFolderAndNames(tokens, i, c.operation != TOperation::ExtractMem, nullptr, parsed);
    return parsed;
}

}  // namespace arc
