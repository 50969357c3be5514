/*
 * Guesses a text's encoding by trying the strictest evidence first and returns the decoded text
 * with the encoding's name. A byte order mark settles it, a NUL byte then rules text out, and
 * UTF-8 and CP932 are accepted only if the bytes fit their patterns. Latin-1 takes whatever is
 * left.
 */
#include "TextDetection.h"

#include <arckit/platform/CodePage.h>

#include <QStringDecoder>
#include <cstring>
#include <string_view>

namespace arckit::apps {

namespace {

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

bool IsCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Lead bytes followed by trail bytes throughout; single bytes are ASCII or half-width katakana.
bool IsCp932(std::string_view s, bool truncated) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
        if (!IsLeadByte(b, TCodePage::cpCp932)) return false;
        // A lead byte with nothing after it is acceptable only where the size cap may have cut off
        // its trail byte.
        if (i + 1 == s.size()) return truncated;
        if (!IsCp932Trail(static_cast<unsigned char>(s[++i]))) return false;
    }
    return true;
}

// A UTF-8 character cut by the size cap: up to three bytes of an unfinished sequence at the end.
std::string_view WithoutCutCharacter(std::string_view s) {
    // Walks back from the end to the last lead byte. With a tail of E3 81, 81 is a continuation
    // byte and E3 a lead byte at cut 2, so both go. An ASCII byte ends the search.
    for (size_t cut = 1; cut <= 3 && cut <= s.size(); ++cut) {
        const auto b = static_cast<unsigned char>(s[s.size() - cut]);
        if ((b & 0xC0) == 0xC0) return s.substr(0, s.size() - cut);  // a lead byte: its sequence is cut
        if ((b & 0xC0) != 0x80) break;
    }
    return s;
}

std::optional<TDecodedText> WithBom(const QByteArray& bytes) {
    struct TBom {
        const char* mark;
        QStringConverter::Encoding encoding;
        const char* name;
    };
    static const TBom kBoms[] = {{"\xEF\xBB\xBF", QStringConverter::Utf8, "UTF-8"},
                                 {"\xFF\xFE", QStringConverter::Utf16LE, "UTF-16LE"},
                                 {"\xFE\xFF", QStringConverter::Utf16BE, "UTF-16BE"}};
    for (const auto& bom : kBoms) {
        if (!bytes.startsWith(bom.mark)) continue;
        QStringDecoder decoder(bom.encoding, QStringConverter::Flag::Default);
        // The mark itself is cut off before decoding; strlen can measure it since none of the
        // marks contains a NUL.
        return TDecodedText{decoder.decode(bytes.mid(qsizetype(strlen(bom.mark)))),
                            QString::fromLatin1(bom.name)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<TDecodedText> DecodeText(const QByteArray& bytes, bool truncated) {
    // Must come before the NUL test, as ASCII characters in UTF-16 have a zero byte each.
    if (auto text = WithBom(bytes)) return text;
    if (bytes.contains('\0')) return std::nullopt;
    const std::string_view s = View(bytes);
    const std::string_view whole = truncated ? WithoutCutCharacter(s) : s;
    // UTF-8 goes before CP932 because its bytes can pass for both: E3 81 82 E3 81 84 also splits
    // into the valid CP932 pairs E3 81, 82 E3 and 81 84. Pure ASCII ends here too.
    if (IsValidUtf8(whole))
        return TDecodedText{QString::fromUtf8(whole.data(), qsizetype(whole.size())), "UTF-8"};
    if (IsCp932(s, truncated)) {
        const std::string utf8 = ConvertCharset(s, "CP932", "UTF-8");
        return TDecodedText{QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), "CP932"};
    }
    return TDecodedText{QString::fromLatin1(bytes), "ISO-8859-1"};
}

}  // namespace arckit::apps
