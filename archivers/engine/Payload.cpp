/*
 * Finds where appended data begins by taking the furthest end among the header, both tables, the
 * segments and the sections. It reads with pread throughout, so the descriptor's own file position
 * stays where the caller left it.
 */
#include "Payload.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace arc {

int64_t ElfPayloadOffset(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    Elf64_Ehdr header{};
    if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header)) return -1;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return -1;
    uint64_t end = header.e_ehsize;
    end = std::max<uint64_t>(end, header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize);
    end = std::max<uint64_t>(end, header.e_phoff + uint64_t(header.e_phnum) * header.e_phentsize);
    for (unsigned i = 0; i < header.e_phnum && i < 4096; ++i) {
        Elf64_Phdr segment{};
        const off_t at = off_t(header.e_phoff + uint64_t(i) * header.e_phentsize);
        if (pread(fd, &segment, sizeof segment, at) != ssize_t(sizeof segment)) return -1;
        end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
    }
    for (unsigned i = 0; i < header.e_shnum && i < 65536; ++i) {
        Elf64_Shdr section{};
        const off_t at = off_t(header.e_shoff + uint64_t(i) * header.e_shentsize);
        if (pread(fd, &section, sizeof section, at) != ssize_t(sizeof section)) return -1;
        // A SHT_NOBITS section such as .bss has a size but takes no bytes in the file.
        if (section.sh_type != SHT_NOBITS) end = std::max<uint64_t>(end, section.sh_offset + section.sh_size);
    }
    // An image ending exactly at the file size has nothing behind it: end 5000 with size 5000
    // gives -1, with size 5001 it gives 5000.
    if (end >= uint64_t(st.st_size)) return -1;
    return int64_t(end);
}

}  // namespace arc
