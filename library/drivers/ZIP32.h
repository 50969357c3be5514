// The ZIP driver. Its work is spread over three DLLs at once, picked operation by operation:
// "UNZIP32.DLL" lists and extracts, "ZIP32J.DLL" creates, deletes, updates and finishes
// self-extractors, and "LMZIP32.DLL" offers both sides (its listing entries spelled "Unzip...").
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace arckit {

// The binding over the three modules. An entry is looked up once and kept (found, or an optional
// one known absent) until the set of loaded modules changes: a DLL installed after the first attempt
// takes over on the next call that loads, and Unload forgets everything.
class TZipDll : public TCustomArchiverDll {
public:
    TZipDll() = default;
    ~TZipDll() override;

    void Load() override;
    void Unload() override;
    int Command(HWND window, const std::string& archiveFileName, const char* commandLine, char* output,
                DWORD outputSize) override;
    int PackCommand(HWND window, const std::string& archiveFileName, const char* commandLine, char* output,
                    DWORD outputSize) override;
    BOOL CheckArchive(const char* fileName, int mode) override;
    int CloseArchive(HARC archive) override;
    int ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                   WORD* attributes, DWORD* writtenSize) override;
    int FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) override;
    int FindNext(HARC archive, TArcMemberInfo& info) override;
    BOOL KillOwnerWindowEx(HWND window) override;
    HARC OpenArchive(HWND window, const std::string& fileName, DWORD mode) override;
    BOOL SetOwnerWindowEx(HWND window, TArchiverCallback callback) override;
    BOOL GetWriteTimeEx(HARC archive, FILETIME& time) override;
    BOOL GetCreateTimeEx(HARC archive, FILETIME& time) override;
    BOOL GetAccessTimeEx(HARC archive, FILETIME& time) override;
    // Members over 4 GiB: the 64-bit sizes come from the module that lists, where it has them.
    BOOL GetOriginalSizeEx(HARC archive, uint64_t& size) override;
    int GetFileNameEx(HARC archive, char* buffer, int size) override;
    BOOL GetCompressedSizeEx(HARC archive, uint64_t& size) override;

    // Searches the modules in order (skipping absent ones) and stores the first match in entry,
    // overwriting what it held. LMZIP32 spells "UnZip..." as "Unzip...". Nothing found: raises
    // EEntryNotFound when mustExist, else leaves entry null and answers false.
    bool FindZipEntry(void*& entry, std::initializer_list<HMODULE> modules, const std::string& entryName,
                      bool mustExist);
    // The same for an entry pointer of this binding, kept: once looked up, the per-member calls
    // answer from the pointer without asking the dynamic linker again.
    template <typename Proc>
    bool FindZipEntry(Proc& entry, std::initializer_list<HMODULE> modules, const std::string& entryName,
                      bool mustExist) {
        if (IsKept(&entry)) return entry != nullptr;
        void* raw = nullptr;
        const bool found = FindZipEntry(raw, modules, entryName, mustExist);
        entry = reinterpret_cast<Proc>(raw);
        Keep(&entry);
        return found;
    }

    HMODULE UnzipModule = nullptr;
    HMODULE LmzipModule = nullptr;
    HMODULE Zip32jModule = nullptr;
    TArcCommandProc ZipEntry = nullptr;    // "Zip": the pack family's command
    TArcCommandProc UnZipEntry = nullptr;  // "UnZip": the listing family's command

private:
    bool IsKept(const void* entry) const;
    void Keep(const void* entry);
    void ForgetKeptEntries();

    // The entry pointers looked up since the modules last changed; a handful, so a short scan.
    std::vector<const void*> keptEntries_;
};

extern TSharedDll<TZipDll> ZipDll;

class TZip32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    void BuildDeleteCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;
    void BuildUpdateCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;
    // Writes the self-extracting file (stub, then archive) and answers ZIP32J's "-A <path>".
    void BuildSfxCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                         const std::string& dir, std::string& cmdLine) override;
    void BuildExtractMemCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                const std::string& memberName, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TZip32> CreateArchiver<TZip32>();
    TZip32() = default;

private:
    void BuildUnzipCommand(const std::string& verb, const std::string& archiveFileName,
                           TArchiverOptions& options, const std::string& dir, const TArgList& files,
                           bool useResponseFile, std::string& cmdLine);
    void BuildZipCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
    void BuildLmzipPackCommand(const std::string& verb, const std::string& archiveFileName,
                               TArchiverOptions& options, const TArgList& files, bool useResponseFile,
                               std::string& cmdLine);
};

// The name as the ZIP DLLs read it: a leading "-" as "[-]", "\" as "/", "[" as "[[]".
std::string ZipConvertFileName(const std::string& fileName);

// Content check for type detection: never raises.
bool IsZipArchive(const std::string& fileName);

}  // namespace arckit
