/*
 * Reads the parts of a command line that dialects share, from one list of tokens. TakeVerb comes
 * first and sets the index at which the dialect's switch loop starts; TakeArchiveFolderAndNames
 * goes on from the index where that loop stopped. Both report failure through code and error in
 * the same TParsedCommand.
 */
#include "DialectArguments.h"

#include "ResultCodes.h"

namespace arc {

bool TakeVerb(const std::vector<TToken>& tokens, bool memoryExtraction, const TVerbReading& reading,
              size_t& next, TParsedCommand& parsed) {
    next = 0;
    if (memoryExtraction) {
        parsed.command.operation = TOperation::ExtractMem;
        return true;
    }
    // The quoted test comes before reading, so a verb in quotes is refused without the dialect
    // touching the command.
    if (tokens.empty() || tokens[0].quoted || !reading(tokens[0].text)) {
        parsed.code = kErrCommandName;
        parsed.error = tokens.empty() ? "no command" : "unknown command: " + tokens[0].text;
        return false;
    }
    next = 1;
    return true;
}

void TakeArchiveFolderAndNames(const std::vector<TToken>& tokens, size_t i, bool takesFolder,
                               const TNameReading& reading, TParsedCommand& parsed) {
    TCommand& c = parsed.command;
    if (i < tokens.size()) c.archive = tokens[i++].text;
    if (c.archive.empty()) {
        parsed.code = kErrNoArcFileFound;
        parsed.error = "no archive name";
        return;
    }
    // back() needs a character, hence the empty test first; an empty argument here is skipped by
    // the loop below.
    if (takesFolder && i < tokens.size() && !tokens[i].text.empty() && tokens[i].text.back() == '/')
        c.directory = tokens[i++].text;
    auto take = [&](const std::string& written) { c.names.push_back(reading ? reading(written) : written); };
    for (; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        if (t.empty()) continue;
        // A lone "@" names no response file and stays a name.
        if (t.size() > 1 && t[0] == '@') {
            std::vector<std::string> listed;
            if (!ReadResponseFile(t.substr(1), listed, parsed.error)) {
                parsed.code = kErrResponseRead;
                return;
            }
            for (const std::string& name : listed) take(name);
            continue;
        }
        take(t);
    }
}

}  // namespace arc
