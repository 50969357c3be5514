#include "UnzipDialect.h"

#include <string.h>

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
    } else if (sw == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    }
    // "--i" (no dialog): we never show one.
}

bool IsSwitch(const TToken& t) { return t.text.size() >= 2 && t.text[0] == '-'; }

// "-P<password>" or "-P <password>", as unzip takes it. The tokens holding it are wiped once the
// command has its copy. Returns the index of the last token used.
size_t TakePassword(std::vector<TToken>& tokens, size_t i, TCommand& c) {
    std::string& sw = tokens[i].text;
    if (sw.size() > 2) {
        c.password = TPassword(std::string_view(sw).substr(2));
    } else if (i + 1 < tokens.size()) {
        c.password = TPassword(tokens[++i].text);
        explicit_bzero(tokens[i].text.data(), tokens[i].text.size());
    }
    explicit_bzero(sw.data(), sw.size());
    return i;
}

bool IsPasswordSwitch(const TToken& t) { return t.text.size() >= 2 && t.text.compare(0, 2, "-P") == 0; }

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
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    for (; i < tokens.size() && IsSwitch(tokens[i]); ++i) {
        if (IsPasswordSwitch(tokens[i]))
            i = TakePassword(tokens, i, c);
        else
            ApplySwitch(tokens[i].text, c);
    }
    if (memoryExtraction) c.operation = TOperation::ExtractMem;
    TakeArchiveFolderAndNames(
        tokens, i, c.operation != TOperation::ExtractMem,
        [](const std::string& written) { return UnzipLiteralName(written); }, parsed);
    return parsed;
}

}  // namespace arc
