// The stored names of new members: checking what the caller asks for and putting it into the
// name fields of a header in the chosen encoding.
#pragma once

#include <string>
#include <vector>

#include "HeaderWriter.h"
#include "LzhWriter.h"

namespace arc::lzh::detail {

struct TStoredName {
    std::vector<std::string> components;  // UTF-8
    std::string key;                      // components joined by "/": what "same name" compares
};

// InvalidName for names a reader would take for something else (see TNewMember::name).
[[nodiscard]] TLzhStatus ParseNewName(const std::string& name, TStoredName& out);

// Sets osId, fileName, folderName and, where needed, the code page and UTF-16 names.
void EncodeStoredName(const TStoredName& name, bool isFolder, TStoredNameEncoding encoding,
                      TNewHeaderFields& fields);

}  // namespace arc::lzh::detail
