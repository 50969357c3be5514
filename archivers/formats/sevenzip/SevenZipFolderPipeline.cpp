#include "SevenZipFolderPipeline.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "Lzma2Parallel.h"
#include "SevenZipFolder.h"

namespace arc::sevenzip {

namespace {

// What a worker decodes between two looks at the reader: small enough that a cancel or a full
// buffer stops it soon, large enough that the lock is rare.
constexpr size_t kChunk = size_t{1} << 20;

}  // namespace

unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct TFolderPipeline::TSlot {
    size_t folder = 0;
    unsigned decoderThreads = 1;
    uint64_t decoderMemory = 0;        // what its decoders declare they hold
    std::deque<TDecodedBytes> chunks;  // decoded, not yet read; the front from frontRead on
    size_t frontRead = 0;
    uint64_t buffered = 0;  // bytes in chunks not yet read
    bool started = false;   // a worker took it
    bool done = false;      // decoded to its end, or failed with error
    bool abandoned = false;
    bool head = false;
    std::exception_ptr error;
};

// The reader's side of one slot: the bytes in order, then the folder's end or its error, rethrown
// as the decoder threw it.
class TPipedStage final : public TStage {
public:
    TPipedStage(TFolderPipeline& pipeline, std::shared_ptr<TFolderPipeline::TSlot> slot)
        : pipeline_(pipeline), slot_(std::move(slot)) {}
    ~TPipedStage() override { pipeline_.Abandon(slot_); }
    TPipedStage(const TPipedStage&) = delete;
    TPipedStage& operator=(const TPipedStage&) = delete;

    size_t Read(uint8_t* buffer, size_t size) override {
        std::unique_lock lock(pipeline_.mutex_);
        TFolderPipeline::TSlot& slot = *slot_;
        pipeline_.readerWake_.wait(lock, [&] { return !slot.chunks.empty() || slot.done; });
        if (slot.chunks.empty()) {
            if (slot.error) std::rethrow_exception(slot.error);
            return 0;
        }
        TDecodedBytes& front = slot.chunks.front();
        const size_t n = std::min(size, front.size() - slot.frontRead);
        std::memcpy(buffer, front.data() + slot.frontRead, n);
        slot.frontRead += n;
        slot.buffered -= n;
        if (slot.frontRead == front.size()) {
            slot.chunks.pop_front();
            slot.frontRead = 0;
            pipeline_.workerWake_.notify_all();  // room again
        }
        return n;
    }

private:
    TFolderPipeline& pipeline_;
    std::shared_ptr<TFolderPipeline::TSlot> slot_;
};

TFolderPipeline::TFolderPipeline(int fd, const TArchiveModel& archive, TKeyCache& keys,
                                 const TPipelineLimits& limits)
    : file_(::dup(fd)), archive_(archive), keys_(keys), limits_(limits) {
    limits_.workers = std::max(1u, limits_.workers);
    limits_.cpus = std::max(1u, limits_.cpus);
    if (limits_.foldersAhead == 0) limits_.foldersAhead = size_t{2} * limits_.workers;
    if (!file_.Valid()) throw TDataDamage(std::string("cannot read the archive: ") + std::strerror(errno));
}

TFolderPipeline::~TFolderPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workerWake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

TStagePtr TFolderPipeline::Open(size_t folder) {
    std::shared_ptr<TSlot> slot;
    {
        std::lock_guard lock(mutex_);
        if (head_) {
            head_->abandoned = true;
            head_->head = false;
            head_.reset();
        }
        // The folders decoded ahead before this one are not wanted: the reader passed them over.
        while (!ahead_.empty() && ahead_.front()->folder < folder) {
            ahead_.front()->abandoned = true;
            ahead_.pop_front();
        }
        if (!ahead_.empty() && ahead_.front()->folder == folder) {
            slot = std::move(ahead_.front());
            ahead_.pop_front();
            slot->head = true;
            head_ = slot;
        }
        Schedule(folder);
        if (workers_.empty())
            for (unsigned i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
    }
    workerWake_.notify_all();
    if (slot) return std::make_unique<TPipedStage>(*this, std::move(slot));
    // The first folder, one read again from its start, or one past those scheduled: decoded here,
    // since every worker may be waiting on a buffer that only the reader's progress empties.
    return OpenFolder(file_.Get(), archive_, archive_.streams.folders.at(folder), keys_,
                      DecoderThreads(folder));
}

// Called with the lock held.
void TFolderPipeline::Schedule(size_t after) {
    nextToSchedule_ = std::max(nextToSchedule_, after + 1);
    const size_t folders = archive_.streams.folders.size();
    uint64_t held = 0;
    for (const auto& slot : ahead_)
        if (!slot->done) held += slot->decoderMemory;
    while (ahead_.size() < limits_.foldersAhead && nextToSchedule_ < folders) {
        // Declared dictionaries are the header's word: a few large ones decode one at a time.
        const uint64_t memory = DecoderMemory(archive_.streams.folders[nextToSchedule_]);
        if (!ahead_.empty() && held + memory > limits_.decoderMemory) break;
        held += memory;
        auto slot = std::make_shared<TSlot>();
        slot->decoderMemory = memory;
        slot->folder = nextToSchedule_++;
        slot->decoderThreads = DecoderThreads(slot->folder);
        ahead_.push_back(std::move(slot));
    }
}

// The folder's share of the CPUs for its own decoder (LZMA2 between dictionary resets), by its size
// beside the folders that decode with it: a large solid folder among small ones takes most of them.
unsigned TFolderPipeline::DecoderThreads(size_t folder) const {
    const auto& folders = archive_.streams.folders;
    const size_t end = std::min(folders.size(), folder + limits_.workers);
    long double together = 0;
    for (size_t i = folder; i < end; ++i) together += static_cast<long double>(folders[i].UnpackSize());
    if (together <= 0) return 1;
    const long double share =
        limits_.cpus * static_cast<long double>(folders[folder].UnpackSize()) / together;
    return std::clamp(unsigned(share + 0.5L), 1u, limits_.cpus);
}

void TFolderPipeline::Abandon(const std::shared_ptr<TSlot>& slot) {
    {
        std::lock_guard lock(mutex_);
        slot->abandoned = true;
        if (head_ == slot) {
            slot->head = false;
            head_.reset();
        }
    }
    workerWake_.notify_all();
}

// Called with the lock held. The head first (the reader waits for it), then the folders in order.
// A head always comes from the folders ahead, so that no worker waits on a later one before it.
std::shared_ptr<TFolderPipeline::TSlot> TFolderPipeline::NextToStart() {
    if (head_ && !head_->started) return head_;
    for (const auto& slot : ahead_)
        if (!slot->started) return slot;
    return nullptr;
}

// Called with the lock held. The head may always fill its own buffer, which the reader empties; the
// others share the budget in folder order, so that the folders the reader needs next are never kept
// waiting by later ones that took it first.
bool TFolderPipeline::HasRoom(const TSlot& slot) const {
    if (slot.buffered >= limits_.folderBuffer) return false;
    if (slot.head) return true;
    uint64_t before = 0;
    for (const auto& other : ahead_) {
        if (other->folder >= slot.folder) break;
        before += other->buffered;
    }
    return before + slot.buffered < limits_.totalBuffer;
}

void TFolderPipeline::Work() {
    for (;;) {
        std::shared_ptr<TSlot> slot;
        {
            std::unique_lock lock(mutex_);
            workerWake_.wait(lock, [&] { return stopping_ || (slot = NextToStart()) != nullptr; });
            if (stopping_) return;
            slot->started = true;
        }
        Decode(*slot);
    }
}

void TFolderPipeline::Decode(TSlot& slot) {
    try {
        const TFolder& folder = archive_.streams.folders.at(slot.folder);
        TStagePtr stage = OpenFolder(file_.Get(), archive_, folder, keys_, slot.decoderThreads);
        uint64_t left = folder.UnpackSize();
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                workerWake_.wait(lock, [&] { return stopping_ || slot.abandoned || HasRoom(slot); });
                if (stopping_ || slot.abandoned) return;
            }
            // A chunk filled whole, or up to the end or the damage: the bytes before the damage
            // still reach the reader, so that the members they end are whole.
            TDecodedBytes chunk(size_t(std::clamp<uint64_t>(left, 1, kChunk)));
            size_t filled = 0;
            bool ended = false;
            std::exception_ptr error;
            try {
                while (filled < chunk.size()) {
                    const size_t n = stage->Read(chunk.data() + filled, chunk.size() - filled);
                    if (n == 0) {
                        ended = true;
                        break;
                    }
                    filled += n;
                }
            } catch (...) {
                error = std::current_exception();
            }
            chunk.resize(filled);
            left -= std::min<uint64_t>(left, filled);
            std::lock_guard lock(mutex_);
            if (filled > 0) {
                slot.chunks.push_back(std::move(chunk));
                slot.buffered += filled;
            }
            if (ended || error) {
                slot.error = error;
                slot.done = true;
            }
            readerWake_.notify_all();
            if (slot.done) return;
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        slot.error = std::current_exception();
        slot.done = true;
        readerWake_.notify_all();
    }
}

}  // namespace arc::sevenzip
