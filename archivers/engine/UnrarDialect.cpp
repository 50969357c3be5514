/*
 * Turns an UNRAR32 command line into a TParsedCommand. Leading switches are applied one by one, a
 * later one overriding an earlier one on the same setting; from the first other token on,
 * TakeArchiveFolderAndNames sorts out the rest.
 */
#include "UnrarDialect.h"

#include <string.h>

#include "CommandLine.h"
#include "DialectArguments.h"

namespace arc {

namespace {

// One switch, leading "-" included.
void ApplySwitch(const std::string& sw, TCommand& c) {
    if (sw == "-x") {
        c.operation = TOperation::Extract;
        c.extract.keepFolders = true;
    } else if (sw == "-e") {
        c.operation = TOperation::Extract;
        c.extract.keepFolders = false;
    } else if (sw == "-l" || sw == "-v") {
        c.operation = TOperation::List;
    } else if (sw == "-t") {
        c.operation = TOperation::Test;
    } else if (sw == "-o") {
        c.extract.overwrite = TOverwrite::Always;
    } else if (sw == "-o-") {
        c.extract.overwrite = TOverwrite::Never;
    } else if (sw == "-u" || sw == "-f") {
        c.extract.overwrite = TOverwrite::IfNewer;
    } else if (sw == "--literal-names") {
        c.literalNames = true;  // * and ? in the names are no wildcards
    }
}

// A lone "-" is no switch and ends them.
bool IsSwitch(const TToken& t) { return t.text.size() >= 2 && t.text[0] == '-'; }

// "-pabc" carries the password "abc"; "-p" and "-p-" carry none and go to ApplySwitch, which
// ignores them.
bool IsPasswordSwitch(const std::string& sw) {
    return sw.size() > 2 && sw.compare(0, 2, "-p") == 0 && sw != "-p-";
}

}  // namespace

TParsedCommand ParseUnrarCommand(std::string_view line, bool memoryExtraction) {
    TParsedCommand parsed;
    TCommand& c = parsed.command;
    // Without "-u" or "-o-" an existing file is replaced: the question unrar would ask is answered yes.
    c.extract.overwrite = TOverwrite::Always;
    std::vector<TToken> tokens = Tokenize(line);
    size_t i = 0;
    for (; i < tokens.size() && IsSwitch(tokens[i]); ++i) {
        std::string& sw = tokens[i].text;
        // Skipped itself, so that an archive name beginning with "-" can follow.
        if (sw == "--") {
            ++i;
            break;
        }
        if (IsPasswordSwitch(sw)) {
            c.password = TPassword(std::string_view(sw).substr(2));
            // Unlike a plain memset, this wipe may not be optimised away.
            explicit_bzero(sw.data(), sw.size());
        } else {
            ApplySwitch(sw, c);
        }
    }
    // Set after the loop so that no "-x" or "-l" in the line can override it.
    if (memoryExtraction) c.operation = TOperation::ExtractMem;
    TakeArchiveFolderAndNames(tokens, i, c.operation != TOperation::ExtractMem, nullptr, parsed);
    return parsed;
}

}  // namespace arc
