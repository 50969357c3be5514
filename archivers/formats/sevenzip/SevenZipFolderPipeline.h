// The folders of a 7z archive decoded ahead of the reader on worker threads: while the reader takes
// the members of one folder, the next folders decode side by side, each into a bounded buffer of its
// unpacked bytes (a worker stops when its buffer is full). The reader still gets every folder's
// stream in order, on its own thread, with the same bytes and the same errors as a folder decoded
// there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileHandle.h"
#include "SevenZipArchive.h"
#include "SevenZipDecryption.h"
#include "SevenZipStage.h"

namespace arc::sevenzip {

// The CPUs this process may run on.
[[nodiscard]] unsigned UsableCpus();

struct TPipelineLimits {
    unsigned workers = 1;                          // folders decoding at once
    unsigned cpus = 1;                             // shared out among the folders' own decoders
    uint64_t folderBuffer = uint64_t{4} << 20;     // unpacked bytes one folder holds ahead
    uint64_t totalBuffer = uint64_t{32} << 20;     // all folders together, but the one being read
    uint64_t decoderMemory = uint64_t{512} << 20;  // the dictionaries of the folders ahead together
    size_t foldersAhead = 0;                       // 0: twice the workers
};

class TFolderPipeline {
public:
    // fd is duplicated: the workers never read a descriptor that the caller closed and reused.
    TFolderPipeline(int fd, const TArchiveModel& archive, TKeyCache& keys, const TPipelineLimits& limits);
    ~TFolderPipeline();
    TFolderPipeline(const TFolderPipeline&) = delete;
    TFolderPipeline& operator=(const TFolderPipeline&) = delete;

    // The folder's unpacked stream from its first byte, for the reader's thread alone. The folders
    // after it start decoding ahead; those before it that were decoded ahead are dropped.
    [[nodiscard]] TStagePtr Open(size_t folder);

    struct TSlot;

private:
    friend class TPipedStage;

    void Work();
    void Decode(TSlot& slot);
    void Schedule(size_t after);
    void Abandon(const std::shared_ptr<TSlot>& slot);
    [[nodiscard]] bool HasRoom(const TSlot& slot) const;
    [[nodiscard]] std::shared_ptr<TSlot> NextToStart();
    [[nodiscard]] unsigned DecoderThreads(size_t folder) const;

    TFileHandle file_;
    const TArchiveModel& archive_;
    TKeyCache& keys_;
    TPipelineLimits limits_;

    std::mutex mutex_;
    std::condition_variable workerWake_;        // a slot to start, room in a buffer, or the end
    std::condition_variable readerWake_;        // bytes decoded, or a folder's end
    std::shared_ptr<TSlot> head_;               // the folder the reader reads
    std::deque<std::shared_ptr<TSlot>> ahead_;  // folders decoding ahead, in order
    size_t nextToSchedule_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace arc::sevenzip
