/*
 * Loads the whole file into memory and walks its section headers to the dynamic symbol table,
 * collecting the names defined there. Fixed-size records go through ReadAt, which checks bounds
 * first.
 */
#include "ExportedNames.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

template <typename T>
T ReadAt(const std::vector<char>& file, size_t offset) {
    // The first test keeps the subtraction from wrapping: at offset 104 in a 100-byte file it
    // would give a huge remainder. memcpy then allows an offset that is not aligned for T.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw std::runtime_error("ELF file cut short");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

}  // namespace

std::set<std::string> ExportedNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<char> file(size_t(in.tellg()));
    in.seekg(0);
    if (!in.read(file.data(), std::streamsize(file.size()))) throw std::runtime_error("cannot read " + path);
    const auto header = ReadAt<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + " is no 64-bit ELF file");
    std::set<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const auto section = ReadAt<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its names.
        const auto strings = ReadAt<Elf64_Shdr>(file, header.e_shoff + section.sh_link * header.e_shentsize);
        for (size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = ReadAt<Elf64_Sym>(file, section.sh_offset + s * sizeof(Elf64_Sym));
            // Undefined symbols are imports, and name offset 0 means no name.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
            const size_t at = strings.sh_offset + symbol.st_name;
            if (at >= file.size()) throw std::runtime_error("ELF file cut short");
            // strnlen stops at the end of the file if the terminator is missing.
            names.insert(std::string(file.data() + at, strnlen(file.data() + at, file.size() - at)));
        }
    }
    return names;
}
