#include <arckit/controls/MemberNames.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/PrintableName.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace arckit {

namespace {

// Folds towards upper case, which decides where "_" (0x5F) sorts: "ab" comes before "a_", because
// "b" counts as 0x42.
unsigned char FoldAsciiLower(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds single-byte letters only: in CP932 a trail byte may look like a letter.
std::string FoldSingleByteLetters(std::string_view s) {
    std::string key(s);
    for (size_t pos = 0; pos < key.size();) {
        const size_t len = CharByteLength(key, pos);
        if (len == 1 && key[pos] >= 'A' && key[pos] <= 'Z') key[pos] = char(key[pos] + 32);
        // A reported length of 0 still moves on one byte, or the loop would never end.
        pos += len ? len : 1;
    }
    return key;
}

// The first position from start where the bytes differ, or common when none does. Names of one
// archive share long prefixes and sorts compare equal type names often: eight bytes at a time.
size_t FirstDifference(std::string_view a, std::string_view b, size_t start, size_t common) {
    size_t i = start;
    for (; i + sizeof(uint64_t) <= common; i += sizeof(uint64_t)) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) break;
    }
    while (i < common && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

int CompareMemberNames(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = FirstDifference(a, b, 0, common); i < common; i = FirstDifference(a, b, i + 1, common)) {
        const unsigned char x = FoldAsciiLower(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldAsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string MemberExtension(std::string_view storedName) {
    return std::string(MemberExtensionView(storedName));
}

std::string_view MemberExtensionView(std::string_view storedName) {
    // "." and ":" are never trail bytes, nor is "\\" outside CP932: a byte search finds the same
    // characters the walk below does.
    if (SystemCodePage() != TCodePage::cpCp932 || storedName.find('\\') == std::string_view::npos) {
        const size_t last = storedName.rfind('.');
        if (last == std::string_view::npos ||
            storedName.find_first_of("\\:", last + 1) != std::string_view::npos)
            return std::string_view();
        return storedName.substr(last);
    }
    size_t dot = std::string_view::npos;
    for (size_t pos = 0; pos < storedName.size();) {
        const size_t len = CharByteLength(storedName, pos);
        if (len == 1) {
            const char c = storedName[pos];
            if (c == '.')
                dot = pos;
            else if (c == '\\' || c == ':')
                dot = std::string_view::npos;
        }
        pos += len ? len : 1;
    }
    return dot == std::string_view::npos ? std::string_view() : storedName.substr(dot);
}

std::string MemberBaseName(std::string_view storedName) {
    // "/" is never a trail byte of CP932, so a byte search finds whole characters.
    const size_t slash = storedName.rfind('/');
    return std::string(slash == std::string_view::npos ? storedName : storedName.substr(slash + 1));
}

std::string CaptionCaseKey(std::string_view caption) {
    // Invalid UTF-8 is folded as bytes too: decoding would turn different bad bytes into the same
    // replacement character and make unequal captions equal.
    if (IsAscii(caption) || SystemCodePage() != TCodePage::cpUtf8 || !IsValidUtf8(caption))
        return FoldSingleByteLetters(caption);
    return DisplayText(caption).toCaseFolded().toStdString();
}

QString DisplayText(std::string_view bytes) {
    if (SystemCodePage() == TCodePage::cpCp932)
        return QString::fromStdString(ConvertCharset(bytes, "CP932", "UTF-8"));
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Qt would put U+FFFD for each stray byte, and "a\xFE" and "a\xFF" would look alike.
    return QString::fromStdString(PrintableName(bytes));
}

std::string FromDisplayText(const QString& text) {
    const std::string utf8 = text.toStdString();
    return SystemCodePage() == TCodePage::cpCp932 ? ConvertCharset(utf8, "UTF-8", "CP932") : utf8;
}

}  // namespace arckit
