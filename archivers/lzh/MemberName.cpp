#include "MemberName.h"

#include <arckit/platform/CodePage.h>

#include <vector>

namespace arc::lzh::detail {
namespace {

using TComponents = std::vector<std::string>;

// These ids settle the guess as CP932 without a look at the bytes, so a UTF-8 name under one of
// them is read as UTF-8 only when the header also gives code page 65001.
bool IsJapaneseDosFamily(uint8_t osId) {
    switch (osId) {
        case kOsNone:
        case 'M':  // MS-DOS
        case 'w':  // Windows 95 (UNLHA32)
        case 'W':  // Windows NT
        case 'H':  // Human68k
        case 'T':  // FM-Towns
        case '2':  // OS/2
            return true;
        default:
            return false;
    }
}

// Splits 8-bit path bytes at "\", "/" and 0xFF. A "\" that is the trail byte of a CP932 character
// is part of that character (e.g. 0x95 0x5C).
TComponents SplitPath8(const std::string& bytes, TNameEncoding encoding) {
    TComponents parts(1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (encoding == TNameEncoding::Cp932 && arckit::IsLeadByte(b, arckit::TCodePage::cpCp932) &&
            i + 1 < bytes.size()) {
            parts.back() += bytes[i];
            parts.back() += bytes[++i];
        } else if (b == '\\' || b == '/' || b == 0xFF) {
            parts.emplace_back();
        } else {
            parts.back() += bytes[i];
        }
    }
    return parts;
}

// UTF-16LE, split at "\", "/" and 0xFFFF (the separator of 0x45).
TComponents SplitPath16(const std::string& bytes) {
    TComponents parts(1);
    // An odd last byte is half a unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == '\\' || unit == '/' || unit == 0xFFFF)
            parts.emplace_back();
        else
            parts.back().append(bytes, i, 2);
    }
    return parts;
}

// A folder field ends in a separator; its last, empty, part is not a component.
void DropTrailingEmpty(TComponents& parts) {
    // The size check keeps the single empty part of an empty field.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
}

const char* IconvName(TNameEncoding e) {
    switch (e) {
        case TNameEncoding::Cp932:
            return "CP932";
        case TNameEncoding::Utf8:
            return "UTF-8";
        case TNameEncoding::Utf16:
            return "UTF-16LE";
    }
    return "UTF-8";
}

std::string ToUtf8(const std::string& part, TNameEncoding encoding) {
    if (encoding == TNameEncoding::Utf8) return part;
    bool ascii = encoding == TNameEncoding::Cp932;
    if (ascii)
        for (char c : part)
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return part;
    if (encoding == TNameEncoding::Cp932) return arckit::LegacyNameToUtf8(part, "CP932");
    return arckit::ConvertCharset(part, IconvName(encoding), "UTF-8");
}

std::string Join(const TComponents& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Folder "a\b\" and file "c" give a, b, c. The file field may hold separators too, as level 0/1
// names carry the whole path.
TComponents Components8(const TNameFields& f, TNameEncoding encoding) {
    TComponents path;
    if (f.folderName) {
        path = SplitPath8(*f.folderName, encoding);
        DropTrailingEmpty(path);
        // An empty field and a lone separator both end up here as one empty part, which means no
        // folder.
        if (path.size() == 1 && path[0].empty()) path.clear();
    }
    const std::string& file = f.fileName ? *f.fileName : f.baseName ? *f.baseName : std::string();
    TComponents name = SplitPath8(file, encoding);
    if (!path.empty() && name.size() == 1 && name[0].empty()) return path;  // a folder entry
    if (path.empty()) DropTrailingEmpty(name);  // "dir\" of a level 0/1 folder entry
    path.insert(path.end(), name.begin(), name.end());
    return path;
}

// The UTF-16 path: 0x45/0x44 where present, the 8-bit fields converted where not.
TComponents Components16(const TNameFields& f, TNameEncoding encoding8) {
    auto to16 = [&](const std::string& s) {
        return arckit::ConvertCharset(s, IconvName(encoding8), "UTF-16LE");
    };
    TComponents path;
    if (f.folderName16) {
        path = SplitPath16(*f.folderName16);
    } else if (f.folderName) {
        for (const auto& part : SplitPath8(*f.folderName, encoding8)) path.push_back(to16(part));
    }
    DropTrailingEmpty(path);
    if (path.size() == 1 && path[0].empty()) path.clear();
    TComponents name;
    if (f.fileName16) {
        name = SplitPath16(*f.fileName16);
    } else {
        const std::string& file = f.fileName ? *f.fileName : f.baseName ? *f.baseName : std::string();
        for (const auto& part : SplitPath8(file, encoding8)) name.push_back(to16(part));
    }
    if (!path.empty() && name.size() == 1 && name[0].empty()) return path;
    if (path.empty()) DropTrailingEmpty(name);
    path.insert(path.end(), name.begin(), name.end());
    return path;
}

void SplitSymlink(TLzhMember& m) {
    const size_t bar = m.name.find('|');
    if (bar == std::string::npos) return;
    m.hasLinkSeparator = true;
    m.linkTarget = m.name.substr(bar + 1);
    m.name.resize(bar);
    if (m.nameEncoding == TNameEncoding::Utf16) {
        for (size_t i = 0; i + 1 < m.rawName.size(); i += 2)
            if (m.rawName[i] == '|' && m.rawName[i + 1] == 0) {
                m.rawName.resize(i);
                break;
            }
    } else if (const size_t rawBar = m.rawName.find('|'); rawBar != std::string::npos) {
        m.rawName.resize(rawBar);
    }
}

bool IsAscii(const std::optional<std::string>& field) {
    if (!field) return true;
    for (char c : *field)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// "\" as "/", and one separator dropped from the end (DropTrailingEmpty on the joined parts).
std::string SlashedAscii(const std::string& bytes, bool dropTrailing) {
    std::string out = bytes;
    for (char& c : out)
        if (c == '\\') c = '/';
    if (dropTrailing && !out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// The path of 8-bit fields that are all ASCII, as Components8 and Join make it, without splitting
// into parts: each part is its own UTF-8, whatever the encoding, and 0xFF does not occur.
std::string AsciiPath(const TNameFields& f) {
    const std::string folder = f.folderName ? SlashedAscii(*f.folderName, true) : std::string();
    const std::string& file = f.fileName ? *f.fileName : f.baseName ? *f.baseName : std::string();
    if (folder.empty()) return SlashedAscii(file, true);
    if (file.empty()) return folder;  // a folder entry
    return folder + '/' + SlashedAscii(file, false);
}

}  // namespace

TNameEncoding GuessNameEncoding(std::optional<uint32_t> codePage, uint8_t osId, const std::string& sample) {
    if (codePage == 65001u) return TNameEncoding::Utf8;
    if (codePage == 932u) return TNameEncoding::Cp932;
    if (IsJapaneseDosFamily(osId)) return TNameEncoding::Cp932;
    return arckit::IsValidUtf8(sample) ? TNameEncoding::Utf8 : TNameEncoding::Cp932;
}

void AssignMemberName(const TNameFields& f, TLzhMember& m) {
    if (!f.fileName16 && !f.folderName16 && IsAscii(f.folderName) && IsAscii(f.fileName) &&
        IsAscii(f.baseName)) {
        // Most names: the path is the same bytes in every encoding (the guess is made all the same).
        m.nameEncoding = GuessNameEncoding(f.codePage, m.osId, std::string());
        m.rawName = AsciiPath(f);
        m.name = m.rawName;
        if (m.isSymlink) SplitSymlink(m);
        if (m.isDirectory && !m.name.empty() && m.name.back() != '/') m.name += '/';
        return;
    }
    // The separators (0xFF above all) say nothing about the encoding.
    std::string sample = f.folderName.value_or("") + f.fileName.value_or(f.baseName.value_or(""));
    std::erase(sample, '\xFF');
    const TNameEncoding encoding8 = GuessNameEncoding(f.codePage, m.osId, sample);
    TComponents utf8Parts;
    if (f.fileName16 || f.folderName16) {
        m.nameEncoding = TNameEncoding::Utf16;
        const TComponents parts = Components16(f, encoding8);
        m.rawName = Join(parts, std::string("/\0", 2));
        for (const auto& part : parts) utf8Parts.push_back(ToUtf8(part, TNameEncoding::Utf16));
    } else {
        m.nameEncoding = encoding8;
        const TComponents parts = Components8(f, encoding8);
        m.rawName = Join(parts, "/");
        for (const auto& part : parts) utf8Parts.push_back(ToUtf8(part, encoding8));
    }
    m.name = Join(utf8Parts, "/");
    if (m.isSymlink) SplitSymlink(m);
    if (m.isDirectory && !m.name.empty() && m.name.back() != '/') m.name += '/';
}

}  // namespace arc::lzh::detail
