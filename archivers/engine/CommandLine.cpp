/*
 * Cuts a command line into tokens and reads lists of names from files. What the pieces mean is
 * left to the caller: Tokenize records only whether a token had quotes, and ReadResponseFile
 * appends to the names it is given without clearing them.
 */
#include "CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileHandle.h"

namespace arc {

std::vector<TToken> Tokenize(std::string_view line) {
    std::vector<TToken> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Without this check, blanks at the end of the line would yield one more, empty token.
        if (i >= line.size()) break;
        TToken token;
        bool inQuotes = false;
        // A quote left open runs to the end of the line, blanks included.
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                inQuotes = !inQuotes;
                token.quoted = true;
            } else if (!inQuotes && (c == ' ' || c == '\t')) {
                break;
            } else {
                token.text += c;
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool ReadResponseFile(const std::string& path, std::vector<std::string>& names, std::string& error) {
    constexpr off_t kMaxSize = 256 << 20;  // far beyond any real list; a device or a runaway file stops here
    TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file.Valid() || fstat(file.Get(), &st) != 0) {
        error = "cannot read the response file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSize) {
        error = "cannot read the response file " + path + ": not a regular file of a sensible size";
        return false;
    }
    std::string content(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(file.Get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The file may have shrunk since fstat; cutting the buffer to what was read keeps its zero
    // filling out of the names.
    content.resize(done);
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        // The CR has to go first, or a closing quote before it would not be the last character in
        // the next test.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length test keeps a line of one single quote from counting as both its opening and
        // closing one.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            line = line.substr(1, line.size() - 2);
        if (!line.empty()) names.emplace_back(line);
        start = end + 1;
    }
    return true;
}

}  // namespace arc
