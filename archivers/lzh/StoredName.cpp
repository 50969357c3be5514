/*
 * Turns a requested UTF-8 path into checked components, then into the name fields of a new header.
 * ParseNewName must succeed first, since EncodeStoredName relies on at least one component and on
 * valid UTF-8. CP932 names are tested by converting them back, and a field that loses characters
 * gets a UTF-16 twin.
 */
#include "StoredName.h"

#include <arckit/platform/CodePage.h>

namespace arc::lzh::detail {
namespace {

constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageCp932 = 932;

bool IsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

TLzhStatus Invalid(const std::string& name, const std::string& why) {
    return {TLzhErrorCode::InvalidName, "cannot store the name \"" + name + "\": " + why};
}

// CP932 for one component; false when some character has no CP932 form (it becomes "_").
bool ToCp932(const std::string& utf8, std::string& out) {
    out = arckit::ConvertCharset(utf8, "UTF-8", "CP932");
    // Only a round trip that gives back the same text proves that nothing was lost.
    if (arckit::ConvertCharset(out, "CP932", "UTF-8") == utf8) return true;
    out.clear();
    // Convert again character by character, so that one without a CP932 form costs a single "_"
    // and its neighbours stay.
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t len = arckit::CharByteLength(utf8, pos, arckit::TCodePage::cpUtf8);
        const std::string ch = utf8.substr(pos, len);
        const std::string converted = arckit::ConvertCharset(ch, "UTF-8", "CP932");
        out += arckit::ConvertCharset(converted, "CP932", "UTF-8") == ch ? converted : "_";
        pos += len;
    }
    return false;
}

std::string Utf16(const std::string& utf8) { return arckit::ConvertCharset(utf8, "UTF-8", "UTF-16LE"); }

}  // namespace

TLzhStatus ParseNewName(const std::string& name, TStoredName& out) {
    std::string n = name;
    if (!n.empty() && n.back() == '/') n.pop_back();  // a folder may be named "dir/"
    if (n.empty()) return Invalid(name, "empty name");
    if (n.find('\0') != std::string::npos) return Invalid(name, "NUL byte");
    if (n.front() == '/') return Invalid(name, "absolute name");
    if (n.find('\\') != std::string::npos) return Invalid(name, "\"\\\" separates folders in LZH");
    if (!arckit::IsValidUtf8(n)) return Invalid(name, "not UTF-8");
    out.components.clear();
    size_t start = 0;
    for (;;) {
        const size_t slash = n.find('/', start);
        std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Also catches "a//b" and "dir//", of which only one final slash was dropped above.
        if (part.empty()) return Invalid(name, "empty folder name");
        if (part == "." || part == "..") return Invalid(name, "\".\" or \"..\"");
        out.components.push_back(std::move(part));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Without the final slash, so "dir/" and "dir" have the same key.
    out.key = n;
    return {};
}

void EncodeStoredName(const TStoredName& name, bool isFolder, TStoredNameEncoding encoding,
                      TNewHeaderFields& f) {
    // Folder "a/b" puts both parts in folderName, as "a", 0xFF, "b", 0xFF; file "a/b" puts "a",
    // 0xFF there and "b" in fileName.
    const size_t folderParts = isFolder ? name.components.size() : name.components.size() - 1;
    f.folderName.clear();
    f.fileName.clear();
    f.fileName16.reset();
    f.folderName16.reset();
    f.codePage.reset();
    if (encoding != TStoredNameEncoding::Cp932) {
        f.osId = kOsUnix;
        for (size_t i = 0; i < folderParts; ++i) f.folderName += name.components[i] + '\xFF';
        if (!isFolder) f.fileName = name.components.back();
        // ASCII bytes read the same in either encoding, so they need no code page.
        if (!IsAscii(name.key)) f.codePage = kCodePageUtf8;
        return;
    }
    f.osId = kOsMsDos;
    bool lossless = true;
    std::string part;
    for (size_t i = 0; i < folderParts; ++i) {
        // &= does not short-circuit, so each part is converted even after a loss.
        lossless &= ToCp932(name.components[i], part);
        f.folderName += part + '\xFF';
    }
    bool fileLossless = true;
    if (!isFolder) fileLossless = ToCp932(name.components.back(), f.fileName);
    if (!IsAscii(name.key)) f.codePage = kCodePageCp932;
    // The true name in UTF-16 where CP932 cannot say it.
    if (!lossless) {
        // One lossy component puts the whole folder path in UTF-16, with 0xFFFF as the separator.
        std::string folder16;
        for (size_t i = 0; i < folderParts; ++i)
            folder16 += Utf16(name.components[i]) + std::string("\xFF\xFF", 2);
        f.folderName16 = folder16;
    }
    if (!fileLossless) f.fileName16 = Utf16(name.components.back());
}

}  // namespace arc::lzh::detail
