// The response-file reader: every line becomes one name, taken literally.
#include <cstdlib>

#include "CommandLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    const fuzz::TMemoryFile file(contents);
    std::vector<std::string> names;
    std::string error;
    if (!arc::ReadResponseFile(file.Path(), names, error)) std::abort();
    // No name is empty, none holds a line end, and none is longer than its line.
    size_t total = 0;
    for (const auto& name : names) {
        if (name.empty() || name.find('\n') != std::string::npos) std::abort();
        total += name.size();
    }
    if (total > size) std::abort();
    return 0;
}
