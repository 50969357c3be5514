// The records that the archiver DLLs and the library exchange, and the constants of their protocol.
// Every record is packed and little-endian; the offsets are part of the interface.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace arckit {

inline constexpr size_t kArchiverNameLength = 513;  // name fields, NUL included

using HARC = struct HARC__*;

#pragma pack(push, 1)

// One member as the DLL reports it from FindFirst/FindNext.
struct TDllMemberInfo {
    DWORD dwOriginalSize;                  // 0: uncompressed size, low 32 bits
    DWORD dwCompressedSize;                // 4
    DWORD dwCRC;                           // 8
    UINT uFlag;                            // 12: the member's result code when it was last checked
    UINT uOSType;                          // 16
    WORD wRatio;                           // 20: compressed / uncompressed in tenths of a percent
    WORD wDate;                            // 22: DOS date, local time
    WORD wTime;                            // 24: DOS time, local time
    char szFileName[kArchiverNameLength];  // 26: stored name in the system code page
    char dummy1[3];                        // 539
    char szAttribute[8];                   // 542: attribute letters, e.g. "-d-a--"
    char szMode[8];                        // 550: method, e.g. "-lh5-"
};

// The record the library keeps per member: the DLL's part, then what the binding completes.
struct TArcMemberInfo {
    TDllMemberInfo Info;        // 0
    FILETIME ftLastWriteTime;   // 558: UTC
    FILETIME ftLastAccessTime;  // 566: UTC
    FILETIME ftCreationTime;    // 574: UTC
    uint64_t llOriginalSize;    // 582
    uint64_t llCompressedSize;  // 590
};

// Progress record sent with "wm_arcextract" (lParam).
struct EXTRACTINGINFO {
    DWORD dwFileSize;                            // 0
    DWORD dwWriteSize;                           // 4
    char szSourceFileName[kArchiverNameLength];  // 8: stored name
    char dummy1[3];                              // 521
    char szDestFileName[kArchiverNameLength];    // 524: path being written
    char dummy[3];                               // 1037
};

struct EXTRACTINGINFOEX {
    EXTRACTINGINFO exinfo;   // 0
    DWORD dwCompressedSize;  // 1040
    DWORD dwCRC;             // 1044
    UINT uOSType;            // 1048
    WORD wRatio;             // 1052
    WORD wDate;              // 1054
    WORD wTime;              // 1056
    char szAttribute[8];     // 1058
    char szMode[8];          // 1066
};
using LPEXTRACTINGINFOEX = EXTRACTINGINFOEX*;

// Record handed to the enumeration procedure and to OnEnumMember. The library passes it through
// unread; the layout below is the one our own DLLs fill.
struct TEnumMemberInfo64 {
    DWORD dwStructSize;                    // 0: 1094
    DWORD dwFlags;                         // 4: kEnumMemberEncrypted, kEnumMemberDirectory
    uint64_t llOriginalSize;               // 8
    uint64_t llCompressedSize;             // 16
    FILETIME ftLastWriteTime;              // 24: UTC
    DWORD dwAttributes;                    // 32
    DWORD dwCRC;                           // 36
    char szFileName[kArchiverNameLength];  // 40: stored name in the system code page
    char szPassword[kArchiverNameLength];  // 553: a handler may supply a password here
    DWORD dwMode;                          // 1066
    char reserved[24];                     // 1070
};

#pragma pack(pop)

inline constexpr DWORD kEnumMemberEncrypted = 0x1;
inline constexpr DWORD kEnumMemberDirectory = 0x2;

// An encrypted member carries 'G' ("garbled", ARJ's word) as a seventh letter of szAttribute, after
// the six that every reader looks at; the field has room for it and its NUL, so the record keeps
// its layout and a reader that knows nothing of the mark still reads the six letters.
inline constexpr size_t kAttributeEncryptedAt = 6;
inline constexpr char kAttributeEncryptedMark = 'G';
inline bool IsEncryptedMember(const TDllMemberInfo& info) {
    return info.szAttribute[kAttributeEncryptedAt] == kAttributeEncryptedMark;
}

static_assert(sizeof(TDllMemberInfo) == 558);
static_assert(offsetof(TDllMemberInfo, dwCompressedSize) == 4);
static_assert(offsetof(TDllMemberInfo, wRatio) == 20);
static_assert(offsetof(TDllMemberInfo, wDate) == 22);
static_assert(offsetof(TDllMemberInfo, wTime) == 24);
static_assert(offsetof(TDllMemberInfo, szFileName) == 26);
static_assert(offsetof(TDllMemberInfo, dummy1) == 539);
static_assert(sizeof(TArcMemberInfo) == 598);
static_assert(offsetof(TArcMemberInfo, ftLastWriteTime) == 558);
static_assert(offsetof(TArcMemberInfo, ftLastAccessTime) == 566);
static_assert(offsetof(TArcMemberInfo, ftCreationTime) == 574);
static_assert(offsetof(TArcMemberInfo, llOriginalSize) == 582);
static_assert(offsetof(TArcMemberInfo, llCompressedSize) == 590);
static_assert(offsetof(EXTRACTINGINFO, szSourceFileName) == 8);
static_assert(offsetof(EXTRACTINGINFO, szDestFileName) == 524);
static_assert(sizeof(EXTRACTINGINFO) == 1040);
static_assert(sizeof(EXTRACTINGINFOEX) == 1074);
static_assert(sizeof(TEnumMemberInfo64) == 1094);

inline constexpr DWORD kEnumMemberInfoSize = sizeof(TEnumMemberInfo64);

// Progress states (wParam of "wm_arcextract").
inline constexpr WPARAM ARCEXTRACT_BEGIN = 0;
inline constexpr WPARAM ARCEXTRACT_INPROCESS = 1;
inline constexpr WPARAM ARCEXTRACT_END = 2;
inline constexpr WPARAM ARCEXTRACT_OPEN = 3;
inline constexpr WPARAM ARCEXTRACT_COPY = 4;

// Mode bits of OpenArchive and CheckArchive (only those the library itself passes).
inline constexpr DWORD M_CHECK_ALL_PATH = 0x000100;
inline constexpr DWORD M_ERROR_MESSAGE_OFF = 0x800000;
inline constexpr DWORD M_INIT_FILE_USE = 0x000001;
inline constexpr DWORD M_REGARDLESS_INIT_FILE = 0x000002;
inline constexpr int CHECKARCHIVE_SFX = 8;
inline constexpr int CHECKARCHIVE_ALL = 16;

// The enumeration procedure: returns all bits set to go on, 0 to stop.
using TEnumMembersProc = int32_t (*)(void* enumMemberInfo);
// The callback of SetOwnerWindowEx; the library always passes null.
using TArchiverCallback = BOOL (*)(HWND, UINT, UINT, EXTRACTINGINFOEX*);

// The name of the progress message.
inline constexpr const char* kProgressMessageName = "wm_arcextract";

}  // namespace arckit
