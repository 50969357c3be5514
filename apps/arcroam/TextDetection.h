// The encoding of a text read from an archive, as far as its bytes tell: a byte order mark, UTF-8,
// CP932 (Shift-JIS, common in archives from Japanese Windows), else Latin-1. Bytes with NULs
// outside UTF-16 are not text.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace arckit::apps {

struct TDecodedText {
    QString text;
    QString encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "CP932", "ISO-8859-1"
};

// truncated: the bytes are the head of a longer text, so a character cut at the end is no fault.
std::optional<TDecodedText> DecodeText(const QByteArray& bytes, bool truncated);

}  // namespace arckit::apps
