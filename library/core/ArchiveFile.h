// The archive file component: picks the format driver from ArchiverType or FileName, opens the
// archive and enumerates its members, runs operations with an option set, and turns the DLL's
// progress messages and member enumeration into events.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/platform/Component.h>
#include <arckit/platform/FormFile.h>
#include <arckit/platform/StringList.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace arckit {

class TArchiveFile;

using TArchiverProgressEvent =
    std::function<void(TArchiveFile* sender, int32_t state, LPEXTRACTINGINFOEX info, bool& abort)>;
using TArchiverEnumMemberEvent =
    std::function<void(TArchiveFile* sender, TEnumMemberInfo64& info, bool& abort)>;

class TArchiveFile : public TComponent, public IStreamable {
public:
    explicit TArchiveFile(TComponent* owner);
    ~TArchiveFile() override;
    std::string ClassName() const override { return "TArchiveFile"; }

    // Published properties.
    const std::string& FileName() const { return fileName_; }
    // Detects the type by extension and sets it (which may raise; the old name then stays).
    void SetFileName(const std::string& fileName);
    int OutputSize() const { return int(output_.size()); }
    void SetOutputSize(int size);
    TArchiverOptions* Options() const { return options_.get(); }
    // Takes the option set over; the one held before is freed.
    void SetOptions(std::unique_ptr<TArchiverOptions> options);
    TArchiverType ArchiverType() const { return archiverType_; }
    void SetArchiverType(TArchiverType type);
    TArchiverProgressEvent OnProgress;
    TArchiverEnumMemberEvent OnEnumMember;

    // State for callers.
    TArchiver* Archiver() const { return driver_.get(); }
    const std::string& CommandLine() const { return commandLine_; }
    // The DLL's text in the output buffer (up to its NUL).
    std::string OutputText() const;
    HARC ArchiveHandle() const { return archive_; }

    // Listing: 0 = success (OpenArchive: a handle was given), as the DLLs count.
    int OpenArchive(HWND window, DWORD mode);
    int FindFirst(const std::string& wildcard, TArcMemberInfo& info);
    int FindNext(TArcMemberInfo& info);
    // The whole stored name of the member FindFirst/FindNext just gave: the record's field cuts
    // names past 512 bytes.
    std::string MemberName(const TArcMemberInfo& info);
    void CloseArchive();

    // Operations; a null options argument uses the component's own Options. Each returns the DLL's
    // result unchanged.
    int Extract(HWND window, TArchiverOptions* options, const std::string& dir, const TArgList& files);
    int Pack(HWND window, TArchiverOptions* options, const std::string& dir, const TArgList& files);
    int Delete(HWND window, TArchiverOptions* options, const TArgList& files);
    int Update(HWND window, TArchiverOptions* options, const std::string& dir, const TArgList& files);
    int MakeSfx(HWND window, TArchiverOptions* options, const std::string& dir);
    int ExtractMem(HWND window, TArchiverOptions* options, const std::string& memberName, BYTE* buffer,
                   DWORD bufferSize, DWORD* writtenSize);
    int CheckArchive(int mode, int extraMode = 0);

    void DefineProperties(TFiler& filer) override;
    // Reads the published properties from a form file, in the reading state.
    void LoadFromFormText(const std::string& text);
    std::string SaveToFormText();

    // The hidden window that receives "wm_arcextract" (0 until first needed).
    HWND ProgressWindow() const { return progressWindow_; }

private:
    friend int32_t EnumMembersCallback(void* record);
    void ResolveAutoDetect();
    void RequireArchiver() const;
    bool NeedsEnumeration(const TArchiverOptions& options) const;
    void BeginOperation(TArchiverOptions& options);
    void EndOperation(TArchiverOptions& options);
    LRESULT ProgressWndProc(UINT message, WPARAM wParam, LPARAM lParam);
    void DoProgress(int32_t state, LPEXTRACTINGINFOEX info, bool& abort);
    void DoEnumMember(TEnumMemberInfo64& info, bool& abort);
    void CollectStreamFile(int32_t state, LPEXTRACTINGINFOEX info);
    void RethrowPending();
    // Runs an operation in the bracket of BeginOperation/EndOperation.
    int RunOperation(TArchiverOptions* options, bool collectStreams, const std::string& dir,
                     const std::function<int(TArchiverOptions&)>& operation);
    void RestoreExtraStreams(const std::string& dir, TArchiverOptions& options);

    TArchiverType archiverType_ = TArchiverType::atAutoDetect;
    std::unique_ptr<TArchiver> driver_;
    std::unique_ptr<TArchiverOptions> options_;
    std::string fileName_;
    std::string commandLine_;
    std::string output_;
    HWND progressWindow_ = nullptr;
    TArchiverProgressEvent progressHook_;
    std::exception_ptr pendingException_;  // raised by a handler inside a DLL callback
    TArchiverOptions* streamOptions_ = nullptr;
    std::unique_ptr<TStringList> streamList_;
    HARC archive_ = nullptr;
};

// The component of this thread whose enumeration procedure is installed (one at a time per
// thread: the DLL calls the procedure back on the thread that runs the command), null otherwise.
TArchiveFile* CurrentArchiveFile();
// The id of "wm_arcextract", registered once per process; 0 until first needed.
UINT ProgressMessage();

// The procedure handed to the DLL: all bits set to go on, 0 to stop.
int32_t EnumMembersCallback(void* record);

}  // namespace arckit
