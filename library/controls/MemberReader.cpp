#include <arckit/controls/MemberReader.h>
#include <arckit/core/ArchiveFile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace arckit {

namespace {

// Closes an opened archive also when the enumeration fails half way.
class OpenedArchive {
public:
    explicit OpenedArchive(TArchiveFile& file) : file_(file) {}
    ~OpenedArchive() {
        if (!open_) return;
        try {
            file_.CloseArchive();
        } catch (...) {
            // Only reached while another error is on its way out; that one is the one to report.
        }
    }
    void Close() {
        open_ = false;
        file_.CloseArchive();
    }
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

private:
    TArchiveFile& file_;
    bool open_ = true;
};

}  // namespace

int ReadArchiveMembers(TComponent* owner, HWND window, const std::string& fileName,
                       const std::function<void(const TArcMemberInfo&)>& onMember) {
    auto file = std::make_unique<TArchiveFile>(owner);
    file->SetFileName(fileName);
    // A DLL that gave no archive handle is not asked to search or close through a null one.
    if (file->OpenArchive(window, 0) != 0) return 0;
    OpenedArchive opened(*file);
    TArcMemberInfo record{};
    int result = file->FindFirst("*.*", record);
    for (; result == 0; result = file->FindNext(record)) onMember(record);
    opened.Close();
    return result;
}

namespace {

// Faults in the pages of [data, data + bytes) with one call instead of one fault per page as they
// are first written: a million records are some 146,000 pages, and each fault costs more than
// writing its page. Content is left as it is; where the kernel cannot, the pages fault as before.
void PrefaultForWriting(const void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(data) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes + page - 1) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Records are read into blocks and joined once their number is known: a vector grown step by
// step would hold up to three times the records while it moves them. After a small first block
// for small archives, a block is larger than the most glibc ever serves from its heap (32 MiB), so
// it is mapped on its own and goes back to the system when freed: the peak is the records and
// one block, of which only the pages written count.
class RecordBlocks {
public:
    TArcMemberInfo& Next() {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(blocks_.size() == 1 ? kFirstBlockRecords : kBlockRecords);
        }
        std::vector<TArcMemberInfo>& block = blocks_.back();
        // The pages ahead are faulted in a stretch at a time, never far beyond what is written.
        if (block.size() % kPrefaultRecords == 0)
            PrefaultForWriting(
                block.data() + block.size(),
                std::min(kPrefaultRecords, block.capacity() - block.size()) * sizeof(TArcMemberInfo));
        count_++;
        return block.emplace_back();
    }
    void DropLast() {
        blocks_.back().pop_back();
        count_--;
    }
    // Each block is freed once copied, so the peak is the records and one block.
    void MoveTo(std::vector<TArcMemberInfo>& members) {
        members.reserve(members.size() + count_);
        for (std::vector<TArcMemberInfo>& block : blocks_) {
            PrefaultForWriting(members.data() + members.size(), block.size() * sizeof(TArcMemberInfo));
            members.insert(members.end(), block.begin(), block.end());
            std::vector<TArcMemberInfo>().swap(block);
        }
        blocks_.clear();
        count_ = 0;
    }

private:
    static constexpr size_t kFirstBlockRecords = 1024;
    static constexpr size_t kBlockRecords = (33u << 20) / sizeof(TArcMemberInfo);
    static constexpr size_t kPrefaultRecords = (2u << 20) / sizeof(TArcMemberInfo);
    std::vector<std::vector<TArcMemberInfo>> blocks_;
    size_t count_ = 0;
};

}  // namespace

int ReadArchiveMembers(TComponent* owner, HWND window, const std::string& fileName,
                       std::vector<TArcMemberInfo>& members, const TMemberReadControl& control) {
    const std::stop_token& stop = control.stop;
    auto file = std::make_unique<TArchiveFile>(owner);
    file->SetFileName(fileName);
    if (file->OpenArchive(window, 0) != 0) return 0;
    OpenedArchive opened(*file);
    if (control.onOpened) control.onOpened();
    RecordBlocks blocks;
    // Each record is written in its place: no copy per member.
    int result = file->FindFirst("*.*", blocks.Next());
    while (result == 0 && !stop.stop_requested()) {
        if (control.read) control.read->fetch_add(1, std::memory_order_relaxed);
        result = file->FindNext(blocks.Next());
    }
    if (result != 0) blocks.DropLast();
    opened.Close();
    blocks.MoveTo(members);
    return stop.stop_requested() ? 0 : result;
}

std::string_view StoredNameView(const TArcMemberInfo& record) {
    return std::string_view(record.Info.szFileName, strnlen(record.Info.szFileName, kArchiverNameLength - 1));
}

}  // namespace arckit
