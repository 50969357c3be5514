// Fixed-width stand-ins for the Windows types that the archiver DLL interface and the library's
// units speak in. Handles are pointer-sized on 64-bit Linux.
#pragma once

#include <cstdint>
#include <type_traits>

namespace arckit {

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using HWND = struct HWND__*;
using HMODULE = void*;

inline constexpr BOOL TRUE_ = 1;  // BOOL results: any non-zero value counts as true
inline constexpr BOOL FALSE_ = 0;

// A 64-bit count of 100 ns intervals since 1601-01-01 UTC, kept as two 32-bit halves as on Windows
// so that records carrying it keep their byte layout.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);
static_assert(std::is_trivial_v<FILETIME>);

inline uint64_t FileTimeToUInt64(FILETIME ft) {  // by value: records hold it unaligned
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(uint64_t v) { return FILETIME{DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)}; }

}  // namespace arckit
