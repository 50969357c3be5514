#include <arckit/controls/MemberReader.h>
#include <arckit/core/ArchiveFile.h>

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

std::string_view StoredNameView(const TArcMemberInfo& record) {
    return std::string_view(record.Info.szFileName, strnlen(record.Info.szFileName, kArchiverNameLength - 1));
}

}  // namespace arckit
