// Running the programs beside ours (lhasa, 7zz, bsdtar, a self-extractor) from the tests.
#pragma once

#include <string>

namespace testsupport {

// A command line run through the shell; stdout captured, stderr dropped.
struct TToolRun {
    int exitCode = -1;  // -1 when the program did not exit by itself
    std::string out;
};
TToolRun RunTool(const std::string& commandLine);
bool OnPath(const std::string& program);
// s in single quotes for the shell, whatever it holds.
std::string Quote(const std::string& s);

}  // namespace testsupport
