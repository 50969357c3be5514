// Where the payload of a self-extracting file of ours starts: right after the stub's ELF image
// (the end of its section header table or of its last segment, whichever is later).
#pragma once

#include <cstdint>

namespace arc {

// The offset of the first byte after the ELF image in the open file, or -1 when the file is not
// an ELF file or nothing follows the image.
[[nodiscard]] int64_t ElfPayloadOffset(int fd);

}  // namespace arc
