// What the fault suites share: the DLLs of ours that write, their command lines, and running one
// line through a DLL loaded once per process.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <map>
#include <string>
#include <vector>

namespace faultkit {

// One writable format: the DLL that changes it, the one that extracts it, and their lines
// (%A the archive, %B the base folder, %N a name, %O the destination).
struct TWriter {
    const char* label;
    const char* dll;
    const char* prefix;
    const char* extension;
    const char* addLine;
    const char* deleteLine;  // null: the dialect has no delete
    const char* readerDll;
    const char* readerPrefix;
    const char* extractLine;
    // The prefix of the writer's other entries (owner window, enumeration procedure), when they are
    // spelled another way than its command entry.
    const char* entriesPrefix = nullptr;
};

const std::vector<TWriter>& Writers();

arckit::TArchiverDll& Dll(const std::string& name, const std::string& prefix);

std::string Fill(std::string line, const std::map<char, std::string>& values);

struct TResult {
    int code = 0;
    std::string text;
};

TResult RunLine(const std::string& dll, const std::string& prefix, const std::string& line);

// The stored names of the archive through the DLL's handle entries, and the result that ended the
// walk (-1 when it reached the end).
struct TListing {
    bool opened = false;
    int end = 0;
    std::vector<std::string> names;
};
TListing ListThroughHandle(const std::string& dll, const std::string& prefix, const std::string& archive);

// Bytes no compressor shrinks, so that the archive grows by about their size.
std::string Noise(size_t size, unsigned seed);

// Every regular file under the folder, by path relative to it, with its content.
std::map<std::string, std::string> Tree(const std::string& folder);

}  // namespace faultkit
