// Result codes of the archiver DLLs, shared by the library, our DLLs, the programs and the tests:
// 0 is success, 0x8005-0x8011 are warnings (the command went on or left something undone), 0x8012
// and above are errors. The values follow the conventions of the archiver DLL family;
// archivers/README.md lists what each one means in our DLLs.
#pragma once

namespace arckit {

inline constexpr int kOk = 0;

// Warnings.
inline constexpr int kWarnBufferFull = 0x8005;    // ExtractMem: the member did not fit, buffer filled
inline constexpr int kWarnUserSkip = 0x8007;      // the enumeration procedure skipped members
inline constexpr int kWarnUnknownType = 0x8008;   // a member of a kind we do not create (device, fifo)
inline constexpr int kWarnMethod = 0x8009;        // a member's compression method is not supported
inline constexpr int kWarnPassword = 0x800A;      // a member is encrypted
inline constexpr int kWarnFileCrc = 0x800C;       // a member's data is damaged (CRC or stream error)
inline constexpr int kWarnFileOpen = 0x800D;      // a file to add could not be read
inline constexpr int kWarnMoreFresh = 0x800E;     // update: the archived member is as new or newer
inline constexpr int kWarnNotExist = 0x800F;      // a named member or file does not exist
inline constexpr int kWarnAlreadyExist = 0x8010;  // an existing file was kept (overwrite rule)
inline constexpr int kWarnLast = 0x8011;

// Errors.
inline constexpr int kErrMakeDirectory = 0x8012;
inline constexpr int kErrCannotWrite = 0x8013;
inline constexpr int kErrHeaderBroken = 0x8017;
inline constexpr int kErrArcFileOpen = 0x8018;
inline constexpr int kErrNotArcFile = 0x8019;
inline constexpr int kErrCannotRead = 0x801A;
inline constexpr int kErrCommandName = 0x801C;
inline constexpr int kErrNoMemory = 0x801E;
inline constexpr int kErrAlreadyRunning = 0x801F;
inline constexpr int kErrUserCancel = 0x8020;
inline constexpr int kErrHarcNotOpened = 0x8021;
inline constexpr int kErrNotSearchMode = 0x8022;
inline constexpr int kErrNotSupport = 0x8023;
inline constexpr int kErrTmpOpen = 0x8025;
inline constexpr int kErrNoArcFileFound = 0x8029;
inline constexpr int kErrResponseRead = 0x802A;
inline constexpr int kErrUnsafeName = 0x802B;  // a member path leaves the destination

[[nodiscard]] constexpr bool IsError(int code) { return code >= kErrMakeDirectory; }
[[nodiscard]] constexpr bool IsWarning(int code) { return code > 0 && code < kErrMakeDirectory; }

// Any result of the family's range, warning or error (an enumeration that ends with one stops).
[[nodiscard]] constexpr bool IsArchiverResult(int code) { return code >= 0x8000 && code <= 0xFFFF; }

}  // namespace arckit
