/*
 * Binds an archive's file name and type to a driver and runs listing and archive operations
 * through it. Setting the name detects the type, which creates the driver. A listing opens the
 * archive, searches with the handle kept in archive_ and closes it. The other operations go
 * through RunOperation, which connects the driver's callbacks to the component's handlers before
 * the call and disconnects them after it. An exception in a handler is stored, aborts the command
 * and is raised again once the driver has returned.
 */
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ExtStrms.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/FileTime.h>
#include <arckit/platform/WindowMessages.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace arckit {

namespace {

// Per operation, hence per thread: two components enumerating on two threads must not see each
// other's members.
thread_local TArchiveFile* g_currentArchiveFile = nullptr;
// 0 means not registered yet; ProgressWndProc then treats no message as a progress report.
std::atomic<UINT> g_progressMessage{0};

// Registering the same name again gives the same id, so two threads that race here agree.
void RegisterProgressMessage() {
    if (g_progressMessage.load() == 0) g_progressMessage.store(RegisterWindowMessage(kProgressMessageName));
}

// A fixed field that is filled to its end has no NUL, so the length is bounded by the capacity.
std::string FixedText(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

bool IsInside(const std::string& path, const std::string& dir) {
    std::string root = ExpandFileName(dir);
    // Without the closing slash, "/out" would also match "/output/a"; with it, only names below
    // "/out/" do.
    if (root.back() != '/') root += '/';
    return ExpandFileName(path).rfind(root, 0) == 0;
}

}  // namespace

TArchiveFile* CurrentArchiveFile() { return g_currentArchiveFile; }
UINT ProgressMessage() { return g_progressMessage.load(); }

TArchiveFile::TArchiveFile(TComponent* owner)
    : TComponent(owner), options_(std::make_unique<TArchiverOptions>()), fileName_(UnsetString) {}

TArchiveFile::~TArchiveFile() {
    // The window goes first because its procedure captures this component. The pointer for the
    // enumeration is cleared only if it still names this component, as another one may have taken
    // it over.
    if (progressWindow_) DeallocateHWnd(progressWindow_);
    if (g_currentArchiveFile == this) g_currentArchiveFile = nullptr;
    driver_.reset();
    options_.reset();
}

// ---- properties ----

void TArchiveFile::SetFileName(const std::string& fileName) {
    // The type comes first: if the detection or the driver's construction throws, the old file
    // name stays.
    SetArchiverType(DetectArchiverType(fileName, true));
    fileName_ = fileName;
}

// A negative size counts as 0. Text from an earlier operation is lost, as the whole buffer is
// filled with NULs.
void TArchiveFile::SetOutputSize(int size) { output_.assign(size_t(size > 0 ? size : 0), '\0'); }

std::string TArchiveFile::OutputText() const { return FixedText(output_.data(), output_.size()); }

void TArchiveFile::SetOptions(std::unique_ptr<TArchiverOptions> options) {
    // Null gives a default option set, so the code that dereferences options_ needs no check.
    options_ = options ? std::move(options) : std::make_unique<TArchiverOptions>();
}

// With a factory for the type, a new driver replaces the old one. The branches without a factory
// leave driver_ as it was, so archiverType_ and driver_ need not match afterwards.
void TArchiveFile::SetArchiverType(TArchiverType type) {
    if (HasState(csDesigning)) {
        // At design time the type is only recorded and no driver is created.
        archiverType_ = type;
        return;
    }
    if (TArchiverFactory create = FindArchiverFactory(type)) {
        driver_ = create();  // a failed construction leaves driver and type as they were
        archiverType_ = type;
        return;
    }
    // Without a factory for it, atNone changes nothing: the earlier type and driver stay.
    if (type == TArchiverType::atNone) return;
    if (type == TArchiverType::atAutoDetect) {
        // Kept as a request that ResolveAutoDetect carries out when the archive is opened.
        archiverType_ = type;
        return;
    }
    // A form that names a type without a driver can still be read; RequireArchiver reports it at
    // first use if there is no driver at all.
    if (HasState(csReading)) {
        archiverType_ = type;
        return;
    }
    throw EArchiver(ArchiverMessages::ArchiverTypeNotFound);
}

void TArchiveFile::DefineProperties(TFiler& filer) {
    filer.String(
        "FileName", [this] { return fileName_; }, [this](const std::string& v) { SetFileName(v); },
        UnsetString);
    filer.Integer(
        "OutputSize", [this] { return int64_t(OutputSize()); }, [this](int64_t v) { SetOutputSize(int(v)); },
        0);
    filer.Object("Options", *options_);
    // The position in this list is the enumerator's value, as the getter and setter below convert
    // by a plain cast. The loop ends at atAutoDetect, so a type with a larger value would have no
    // name here.
    static const std::vector<std::string> typeNames = [] {
        std::vector<std::string> names;
        for (int i = 0; i <= int(TArchiverType::atAutoDetect); ++i)
            names.push_back(ArchiverTypeName(TArchiverType(i)));
        return names;
    }();
    filer.Enumeration(
        "ArchiverType", typeNames, [this] { return int(archiverType_); },
        [this](int v) { SetArchiverType(TArchiverType(v)); }, std::nullopt);
}

void TArchiveFile::LoadFromFormText(const std::string& text) {
    // Both states are switched together; csReading is the one that lets SetArchiverType accept a
    // type without a factory.
    ReadFormText(text, *this, [this](bool reading) {
        SetState(csReading, reading);
        SetState(csLoading, reading);
    });
}

std::string TArchiveFile::SaveToFormText() {
    return WriteFormText(Name.empty() ? "ArchiveFile1" : Name, ClassName(), *this);
}

// ---- listing ----

void TArchiveFile::ResolveAutoDetect() {
    // Detection is asked with false here, where SetFileName passes true. If it settles on a type
    // that has a factory, later opens skip this step.
    if (archiverType_ == TArchiverType::atAutoDetect) SetArchiverType(DetectArchiverType(fileName_, false));
}

void TArchiveFile::RequireArchiver() const {
    if (!driver_) throw EArchiver(ArchiverMessages::ArchiverTypeUnknown);
}

// Gives 0 on success and 1 when the driver returned no handle. The new handle overwrites archive_,
// so an open archive must be closed before the next call.
int TArchiveFile::OpenArchive(HWND window, DWORD mode) {
    ResolveAutoDetect();
    RequireArchiver();
    archive_ = driver_->OpenArchive(window, fileName_, mode);
    return archive_ ? 0 : 1;
}

int TArchiveFile::FindFirst(const std::string& wildcard, TArcMemberInfo& info) {
    RequireArchiver();
    return driver_->FindFirst(archive_, info, wildcard);
}

// Continues the search on the same archive_ that FindFirst used, so FindFirst must have run since
// the archive was opened.
int TArchiveFile::FindNext(TArcMemberInfo& info) {
    RequireArchiver();
    return driver_->FindNext(archive_, info);
}

std::string TArchiveFile::MemberName(const TArcMemberInfo& info) {
    RequireArchiver();
    // The DLL is given the record together with the open handle, so call this between OpenArchive
    // and CloseArchive. Without a DLL the name is what the record's own field holds.
    if (TCustomArchiverDll* dll = driver_->GetDll()) return dll->WholeMemberName(archive_, info);
    return std::string(info.Info.szFileName, strnlen(info.Info.szFileName, kArchiverNameLength));
}

void TArchiveFile::CloseArchive() {
    RequireArchiver();
    driver_->CloseArchive(archive_);
    // Cleared so that a later call does not pass on a handle that has been closed.
    archive_ = nullptr;
}

// ---- progress and enumeration ----

bool TArchiveFile::NeedsEnumeration(const TArchiverOptions& options) const {
    // BeginOperation and EndOperation both ask this, and the answers must agree: OnEnumMember and
    // IncludeExtraStreams must not change while an operation runs, or the callback would not be
    // removed as it was set.
    return OnEnumMember != nullptr || options.IncludeExtraStreams;
}

void TArchiveFile::BeginOperation(TArchiverOptions& options) {
    if (NeedsEnumeration(options)) {
        // The callback is a plain function without a context argument, so it finds its component
        // through this pointer.
        g_currentArchiveFile = this;
        driver_->SetEnumMembersProc(EnumMembersCallback, kEnumMemberInfoSize);
    }
    if (progressHook_ || OnProgress) {
        RegisterProgressMessage();
        // Created at the first operation that needs it and reused until the destructor frees it.
        if (!progressWindow_)
            progressWindow_ =
                AllocateHWnd([this](UINT m, WPARAM w, LPARAM l) { return ProgressWndProc(m, w, l); });
        try {
            driver_->SetOwnerWindow(progressWindow_, nullptr);
        } catch (...) {
            // Without an owner window the operation simply runs without progress messages.
        }
    }
}

void TArchiveFile::EndOperation(TArchiverOptions& options) {
    if (NeedsEnumeration(options)) {
        g_currentArchiveFile = nullptr;
        driver_->ClearEnumMembersProc();
    }
    if (progressHook_ || OnProgress) {
        try {
            driver_->KillOwnerWindow(progressWindow_);
        } catch (...) {
        }
    }
}

// The message carries the state in wParam and a pointer to the progress record in lParam. An
// answer of 1 aborts the command, 0 lets it go on.
LRESULT TArchiveFile::ProgressWndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT progressMessage = ProgressMessage();
    if (progressMessage == 0 || message != progressMessage)
        return DefWindowProc(progressWindow_, message, wParam, lParam);
    bool abort = false;
    // A handler's exception must not unwind through the DLL: it aborts the command and is raised
    // again once the DLL has returned.
    try {
        DoProgress(int32_t(wParam), reinterpret_cast<LPEXTRACTINGINFOEX>(lParam), abort);
    } catch (...) {
        pendingException_ = std::current_exception();
        abort = true;
    }
    return abort ? 1 : 0;
}

// The internal hook sees each report before the user's handler. Both share one abort flag, and the
// handler is called even when the hook has set it.
void TArchiveFile::DoProgress(int32_t state, LPEXTRACTINGINFOEX info, bool& abort) {
    if (progressHook_) progressHook_(this, state, info, abort);
    if (OnProgress) OnProgress(this, state, info, abort);
}

// The answer is the reverse of ProgressWndProc's: 0 aborts and -1 goes on. Without a current
// component or a record, the enumeration goes on.
int32_t EnumMembersCallback(void* record) {
    bool abort = false;
    TArchiveFile* component = g_currentArchiveFile;
    if (component && record) {
        try {
            component->DoEnumMember(*static_cast<TEnumMemberInfo64*>(record), abort);
        } catch (...) {
            component->pendingException_ = std::current_exception();
            abort = true;
        }
    }
    return abort ? 0 : int32_t(-1);
}

void TArchiveFile::DoEnumMember(TEnumMemberInfo64& info, bool& abort) {
    // The driver's filter goes first; when it aborts, the handler is not asked about this member.
    if (driver_) driver_->FilterMember(info, *options_, abort);
    if (!abort && OnEnumMember) OnEnumMember(this, info, abort);
}

void TArchiveFile::RethrowPending() {
    if (!pendingException_) return;
    std::exception_ptr e = pendingException_;
    // Cleared before the throw, so that the next operation does not raise the same exception
    // again.
    pendingException_ = nullptr;
    std::rethrow_exception(e);
}

// ---- extra streams ----

void TArchiveFile::CollectStreamFile(int32_t state, LPEXTRACTINGINFOEX info) {
    // Only reports from a running extraction count, and only while RunOperation has set up the
    // list and its options.
    if (state != int32_t(ARCEXTRACT_INPROCESS) || !info || !streamList_ || !streamOptions_) return;
    const std::string stored = FixedText(info->exinfo.szSourceFileName, kArchiverNameLength);
    // The separator in the stored name marks a stream. What is collected is the path it was
    // extracted to, since that file is moved into the stream later.
    if (AnsiPos(streamOptions_->StreamSeparator, stored) == std::string::npos) return;
    streamList_->Add(FixedText(info->exinfo.szDestFileName, kArchiverNameLength));
}

// Turns each collected file into a named stream of the file it belongs to, then removes it.
// Without a list, or where the destination has no named streams, the extracted files stay as they
// are.
void TArchiveFile::RestoreExtraStreams(const std::string& dir, TArchiverOptions& options) {
    if (!streamList_ || !SupportsNamedStreams(dir)) return;
    for (int i = 0; i < streamList_->Count(); ++i) {
        const std::string entry = (*streamList_)[i];
        // The paths come from the DLL's progress reports: touch nothing outside the destination.
        if (!IsInside(entry, dir)) continue;
        struct stat st;
        // lstat does not follow a symbolic link, so a link fails the test for a regular file and
        // is skipped, as is a file that is already gone.
        if (lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool copied = false;
        try {
            copied = CopyFileToStream(entry, StreamNameFromFileName(entry, options.StreamSeparator),
                                      uint64_t(st.st_size), UnixTimeToFileTime(st.st_ctime),
                                      UnixTimeToFileTime(st.st_atime), UnixTimeToFileTime(st.st_mtime),
                                      st.st_mode, options.c > 0);
        } catch (const Exception&) {
            copied = false;
        }
        // A file whose contents did not reach its stream stays, so that no member's data is lost.
        if (copied) ::unlink(entry.c_str());
    }
}

// ---- operations ----

int TArchiveFile::RunOperation(TArchiverOptions* options, bool collectStreams, const std::string& dir,
                               const std::function<int(TArchiverOptions&)>& operation) {
    // Cleared before anything can throw, so that a failed call does not leave the command line of
    // an earlier one.
    commandLine_.clear();
    RequireArchiver();
    // Null means the component's own options. The operations use the reference they are handed,
    // not the pointer they were called with.
    TArchiverOptions& opts = options ? *options : *options_;
    if (collectStreams && opts.IncludeExtraStreams && !opts.StreamSeparator.empty()) {
        streamList_ = std::make_unique<TStringList>();
        streamList_->SetSorted(true);
        streamList_->SetCaseSensitive(true);  // host paths differ by case
        // Several progress reports may name the same file, but it is to be restored once.
        streamList_->SetDuplicates(TDuplicates::dupIgnore);
        streamOptions_ = &opts;
        progressHook_ = [this](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool&) {
            CollectStreamFile(state, info);
        };
    }
    // Runs after success and after an exception, so files extracted before a failure still reach
    // their streams.
    auto finish = [&] {
        RestoreExtraStreams(dir, opts);
        streamList_.reset();
        streamOptions_ = nullptr;
        EndOperation(opts);
        // The hook is dropped only after EndOperation, which looks at it to decide whether the
        // owner window has to be detached.
        progressHook_ = nullptr;
    };
    int result;
    try {
        BeginOperation(opts);
        result = operation(opts);
    } catch (...) {
        finish();
        // The exception on its way out wins; a stored one from a handler would otherwise surface
        // in the next operation.
        pendingException_ = nullptr;
        throw;
    }
    finish();
    // Raised only after the cleanup; the operation's result is then lost to the caller.
    RethrowPending();
    return result;
}

// The only operation that collects stream files, hence the true. The driver is handed commandLine_
// and output_, which keep the command and its text for the caller.
int TArchiveFile::Extract(HWND window, TArchiverOptions* options, const std::string& dir,
                          const TArgList& files) {
    return RunOperation(options, true, dir, [&](TArchiverOptions& o) {
        return driver_->Extract(window, fileName_, o, dir, files,
                                o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), commandLine_, output_);
    });
}

int TArchiveFile::Pack(HWND window, TArchiverOptions* options, const std::string& dir,
                       const TArgList& files) {
    return RunOperation(options, false, dir, [&](TArchiverOptions& o) {
        return driver_->Pack(window, fileName_, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnPack),
                             commandLine_, output_);
    });
}

int TArchiveFile::Delete(HWND window, TArchiverOptions* options, const TArgList& files) {
    // The empty directory has no effect on the cleanup: no stream list is made, so
    // RestoreExtraStreams returns at once.
    return RunOperation(options, false, "", [&](TArchiverOptions& o) {
        return driver_->Delete(window, fileName_, o, "", files,
                               o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem), commandLine_, output_);
    });
}

int TArchiveFile::Update(HWND window, TArchiverOptions* options, const std::string& dir,
                         const TArgList& files) {
    return RunOperation(options, false, dir, [&](TArchiverOptions& o) {
        return driver_->Update(window, fileName_, o, dir, files,
                               o.ResFileUsage.Contains(TResFileUse::ruOnUpdate), commandLine_, output_);
    });
}

int TArchiveFile::MakeSfx(HWND window, TArchiverOptions* options, const std::string& dir) {
    return RunOperation(options, false, dir, [&](TArchiverOptions& o) {
        return driver_->MakeSfx(window, fileName_, o, dir, commandLine_, output_);
    });
}

// output_ is not handed to the driver here, so OutputText still gives what it held before.
int TArchiveFile::ExtractMem(HWND window, TArchiverOptions* options, const std::string& memberName,
                             BYTE* buffer, DWORD bufferSize, DWORD* writtenSize) {
    return RunOperation(options, false, "", [&](TArchiverOptions& o) {
        return driver_->ExtractMem(window, fileName_, o, memberName, buffer, bufferSize, writtenSize,
                                   commandLine_);
    });
}

int TArchiveFile::CheckArchive(int mode, int extraMode) {
    // Runs with the component's own options, and neither commandLine_ nor output_ is passed: the
    // command line stays empty afterwards. Going through RunOperation still gives it the progress
    // window and the handling of stored exceptions.
    return RunOperation(nullptr, false, "",
                        [&](TArchiverOptions&) { return driver_->CheckArchive(fileName_, mode, extraMode); });
}

}  // namespace arckit
