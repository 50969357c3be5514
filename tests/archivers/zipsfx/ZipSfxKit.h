// What the self-extracting ZIP tests share: stored ZIP archives written byte by byte (hostile names
// and damaged members included, which no ZIP tool writes), and a look at a folder after extraction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zipsfx {

struct TZipEntry {
    std::string name;  // a folder ends in "/"
    std::string data;
    bool badCrc = false;  // both headers record a CRC-32 the data does not have
};

// A ZIP archive of stored members whose offsets count from base: 0 for an archive on its own or
// behind a stub without adjusted offsets, the stub's size for offsets adjusted to the whole file.
std::string StoredZip(const std::vector<TZipEntry>& entries, uint32_t base = 0);

// Every file and folder below root: "d" for a folder, "f:<content>" for a file.
std::map<std::string, std::string> Snapshot(const std::string& root);

}  // namespace zipsfx
