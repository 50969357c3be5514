// The system code page and the double-byte rules of file names: where a character starts and ends,
// the last character of a path, substring search on character boundaries, and conversion between
// code pages. On Linux the system code page is UTF-8; CP932 (Shift-JIS) is known so that names from
// DOS/Windows archives can be handled and the double-byte rules tested with real bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace arckit {

enum class TCodePage { cpUtf8, cpCp932 };

TCodePage SystemCodePage();
// For tests and for programs that must behave as on a Japanese Windows system.
void SetSystemCodePage(TCodePage cp);

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC; UTF-8 has no lead bytes in this sense.
bool IsLeadByte(unsigned char b, TCodePage cp = SystemCodePage());

// Bytes of the character starting at pos (1 for a stray or truncated byte, never past the end).
size_t CharByteLength(std::string_view s, size_t pos, TCodePage cp = SystemCodePage());

// Start of the last character, or npos for an empty string.
size_t LastCharStart(std::string_view s, TCodePage cp = SystemCodePage());

// True when the last whole character of s is the single byte c (a trail byte never counts).
bool EndsWithChar(std::string_view s, char c, TCodePage cp = SystemCodePage());

// Index of the first occurrence of sub in s that starts on a character boundary, npos when none.
size_t AnsiPos(std::string_view sub, std::string_view s, TCodePage cp = SystemCodePage());

// Converts between character sets named as iconv knows them ("CP932", "UTF-8", "UTF-16LE").
// Bytes that cannot be converted become "?" so that a name stays usable.
std::string ConvertCharset(std::string_view text, const char* from, const char* to);

// The conversion only when every byte converts and the result converts back to the very same bytes;
// nullopt otherwise. What passes this test can be taken for text of that charset without loss.
std::optional<std::string> ConvertCharsetExactly(std::string_view text, const char* from, const char* to);

// A stored member name that is not UTF-8, as a member name: converted to UTF-8 when the whole name
// reads cleanly in the charset the archive is assumed to use (nullptr: none is) and converts back to
// the same bytes; otherwise the stored bytes themselves. File names on Linux are bytes: kept as they
// are, two names never merge, and extraction writes what the archive holds.
std::string LegacyNameToUtf8(std::string_view raw, const char* charset);

// Whether the bytes form valid UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace arckit
