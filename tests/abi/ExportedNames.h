// The names a shared object exports: its defined dynamic symbols, as `nm -D --defined-only` lists
// them, read from the file's ELF symbol table.
#pragma once

#include <set>
#include <string>

// Throws std::runtime_error when the file cannot be read as a 64-bit ELF shared object.
std::set<std::string> ExportedNames(const std::string& path);
