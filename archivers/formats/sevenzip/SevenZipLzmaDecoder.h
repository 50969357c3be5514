// liblzma's decoders for a folder's LZMA streams and its branch-converter and delta filters.
#pragma once

#include <string>

#include "SevenZipStage.h"

namespace arc::sevenzip {

// An LZMA stream (no end mark needed: unpackSize ends it). properties: 7z's five bytes.
[[nodiscard]] TStagePtr OpenLzmaDecoder(TStagePtr packed, const std::string& properties, uint64_t unpackSize);

// A branch-converter or delta filter of liblzma over input (7z's method id and properties).
[[nodiscard]] TStagePtr OpenLzmaFilter(TStagePtr input, const std::string& methodId,
                                       const std::string& properties, uint64_t unpackSize);

// Whether OpenLzmaFilter has the method.
[[nodiscard]] bool IsLzmaFilter(const std::string& methodId);

}  // namespace arc::sevenzip
