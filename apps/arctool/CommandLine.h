// The command line of arctool: what the user asked for, parsed with CLI11.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace arckit::arctool {

struct Invocation {
    std::string command;
    std::vector<std::string> positional;  // the archive first
    std::string shownArchive;             // the archive as the user named it ("-" for a stream)
    std::vector<std::string> optionAssignments;
    std::string forcedType;
    std::string baseDir;
    std::string extractDir;  // extract -d DIR (unzip's spelling of -C)
    bool json = false;
    bool flat = false;
    bool exact = false;
    bool followLinks = false;
    bool quiet = false;
    bool verbose = false;
    bool keepOld = false;    // -k, -n
    bool keepNewer = false;  // --keep-newer-files
    bool replace = false;    // -y
    bool noRecursion = false;
    bool noSolid = false;             // --no-solid: 7z written one block per file
    bool askPassword = false;         // -p: on the terminal, or a line of standard input
    std::string passwordFile;         // --password-file FILE ("-": standard input)
    std::string commandLinePassword;  // --insecure-password PW: seen by every process list
};

class UsageError : public std::exception {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

extern const char* const kShortUsage;

// The invocation, or nothing when help or the version was asked for and printed on out (exit 0).
// Raises UsageError for a command line that does not fit.
std::optional<Invocation> ParseCommandLine(const std::vector<std::string>& args, std::ostream& out);

}  // namespace arckit::arctool
