// libmspack's decoding of a cabinet's members, for what libarchive cannot decode: Quantum folders,
// and LZX streams that libarchive 3.6 refuses. libmspack checks every data block's checksum.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Format.h"

namespace arc::cab {

class TMspackCabinet;

// libmspack's view of the cabinet at base in fd (which must stay open), opened once and kept for
// every member decoded from it: members of one folder are decoded on from the last one.
[[nodiscard]] std::shared_ptr<TMspackCabinet> OpenMspackCabinet(int fd, int64_t base);

// The data of the cabinet's file number index (in the order of its file table), which must have
// the size given. It is decoded whole into an unnamed temporary file before the first byte is
// handed out: libmspack writes, it cannot be read from.
[[nodiscard]] std::unique_ptr<TDataSource> OpenMspackMember(const std::shared_ptr<TMspackCabinet>& cabinet,
                                                            size_t index, uint64_t size);

}  // namespace arc::cab
