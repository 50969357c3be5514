/*
 * Runs shell command lines through popen and collects their output and exit code; OnPath asks the
 * shell itself through the same route.
 */
#include "ToolRun.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

TToolRun RunTool(const std::string& commandLine) {
    TToolRun r;
    const std::string full = commandLine + " 2>/dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return r;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool OnPath(const std::string& program) { return RunTool("command -v " + program).exitCode == 0; }

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so close, escape and reopen: it's
        // becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace testsupport
