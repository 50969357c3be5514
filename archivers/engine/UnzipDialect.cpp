#include "UnzipDialect.h"

#include "CommandLine.h"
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

bool TakeResponseFile(const std::string& path, TParsedCommand& parsed) {
    std::vector<std::string> names;
    std::string error;
    if (!ReadResponseFile(path, names, error)) {
        parsed.code = kErrResponseRead;
        parsed.error = error;
        return false;
    }
    for (const auto& name : names) parsed.command.names.push_back(UnzipLiteralName(name));
    return true;
}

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
    if (i < tokens.size()) c.archive = tokens[i++].text;
    if (c.archive.empty()) {
        parsed.code = kErrNoArcFileFound;
        parsed.error = "no archive name";
        return parsed;
    }
    if (c.operation != TOperation::ExtractMem && i < tokens.size() && !tokens[i].text.empty() &&
        tokens[i].text.back() == '/')
        c.directory = tokens[i++].text;
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (t.empty()) continue;
        if (t.size() > 1 && t[0] == '@') {
            if (!TakeResponseFile(t.substr(1), parsed)) return parsed;
            continue;
        }
        c.names.push_back(UnzipLiteralName(t));
    }
    return parsed;
}

}  // namespace arc
