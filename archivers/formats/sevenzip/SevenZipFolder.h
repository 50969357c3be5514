// A 7z folder's coders put together as a chain of stages that gives the folder's unpacked stream,
// and what the listing says of them.
#pragma once

#include "SevenZipArchive.h"
#include "SevenZipDecryption.h"
#include "SevenZipStage.h"

namespace arc::sevenzip {

// Whether every coder of the folder is one this reader has (in a chain of one in- and one
// out-stream each).
[[nodiscard]] bool CanDecode(const TFolder& folder);
[[nodiscard]] bool IsEncrypted(const TFolder& folder);
// The coders as 7-Zip names them ("LZMA2:24 BCJ", "LZMA2:19 7zAES:19").
[[nodiscard]] std::string MethodText(const TFolder& folder);

// About what the folder's decoders hold while it decodes (their dictionaries, each no larger than
// what it unpacks), as its coders declare it: what a hostile header makes us allocate.
[[nodiscard]] uint64_t DecoderMemory(const TFolder& folder);

// The folder's main out-stream, decoded from the file. Throws TDataDamage, or TCannotDecode for a
// coder it does not have or a password it was not given. decoderThreads: how many threads its own
// decoder may use (LZMA2 between dictionary resets), 0 for every usable CPU.
[[nodiscard]] TStagePtr OpenFolder(int fd, const TArchiveModel& archive, const TFolder& folder,
                                   TKeyCache& keys, unsigned decoderThreads = 0);

}  // namespace arc::sevenzip
