// Splitting a DLL command line into arguments and reading "@" response files. Dialects build on
// this; it knows nothing of switches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arc {

struct TToken {
    std::string text;     // quotes removed
    bool quoted = false;  // some part of it was inside double quotes
};

// Blanks and tabs separate arguments outside double quotes; a double quote opens or closes quoting
// and is dropped, so "-jxa b" is the one argument -jxa b and "" is an empty argument.
[[nodiscard]] std::vector<TToken> Tokenize(std::string_view line);

// The names of a response file: one name per line, taken literally (blanks, a leading "-" or "@"
// and all), with the double quotes around the whole line removed when it has them; CR LF or LF
// line ends; empty lines hold no name. A response file is where a caller puts the names that a
// command line could mistake for switches, so nothing in it is a switch or another response
// file. False with the reason in error when the file cannot be read.
[[nodiscard]] bool ReadResponseFile(const std::string& path, std::vector<std::string>& names,
                                    std::string& error);

}  // namespace arc
