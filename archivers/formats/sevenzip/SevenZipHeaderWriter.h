// The bytes of a 7z header (Header, or the StreamsInfo of an EncodedHeader) and of the start
// header that points at it.
#pragma once

#include <cstdint>
#include <string>

#include "SevenZipWriteModel.h"

namespace arc::sevenzip {

// The plain header: streams (pack info from packPosition on), then the files.
[[nodiscard]] std::string HeaderBytes(const TWriteHeader& header);
// An EncodedHeader: the header packed in one folder whose packed stream starts at packPosition.
[[nodiscard]] std::string EncodedHeaderBytes(const TWriteFolder& folder, uint64_t packPosition);
// The 32-byte start header, with its CRC and the next header's.
[[nodiscard]] std::string StartHeaderBytes(uint64_t nextHeaderOffset, const std::string& nextHeader);

}  // namespace arc::sevenzip
