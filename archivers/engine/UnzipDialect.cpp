#include "UnzipDialect.h"

#include "CommandLine.h"
#include "DialectArguments.h"
#include "ResultCodes.h"

namespace arc {

namespace {

// One switch, leading "-" included. Unknown switches are accepted and change nothing.
void ApplySwitch(const std::string& sw, TCommand& c) {
    if (sw == "-x") {
        c.operation = TOperation::Extract;
    } else if (sw == "-o") {
        c.extract.overwrite = TOverwrite::Always;
    } else if (sw == "-j") {
        c.extract.keepFolders = false;
    } else if (sw == "-l" || sw == "-v") {
        c.operation = TOperation::List;
    } else if (sw == "-t") {
        c.operation = TOperation::Test;
    }
    // "--i" (no dialog): we never show one.
}

bool IsSwitch(const TToken& t) { return t.text.size() >= 2 && t.text[0] == '-'; }

}  // namespace

std::string UnzipLiteralName(std::string_view written) {
    std::string name;
    name.reserve(written.size());
    if (written.substr(0, 3) == "[-]") {
        name += '-';
        written.remove_prefix(3);
    }
    for (size_t i = 0; i < written.size(); ++i) {
        if (written.substr(i, 3) == "[[]") {
            name += '[';
            i += 2;
        } else {
            name += written[i];
        }
    }
    return name;
}

TParsedCommand ParseUnzipCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    const std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    for (; i < tokens.size() && IsSwitch(tokens[i]); ++i) ApplySwitch(tokens[i].text, c);
    if (memoryExtraction) c.operation = TOperation::ExtractMem;
    TakeArchiveFolderAndNames(
        tokens, i, c.operation != TOperation::ExtractMem,
        [](const std::string& written) { return UnzipLiteralName(written); }, parsed);
    return parsed;
}

}  // namespace arc
