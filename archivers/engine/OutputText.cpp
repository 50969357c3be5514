#include "OutputText.h"

#include <arckit/platform/PrintableName.h>

#include <cstring>

namespace arc {

namespace {

// The longest prefix of text, at most limit bytes, that does not end inside a UTF-8 sequence.
size_t CutOnCharBoundary(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    // Step back over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

void TOutputText::Line(std::string_view text) {
    if (text_.size() >= kMaxLength) return;
    text_.append(text.substr(0, kMaxLength - text_.size()));
    text_ += '\n';
}

void TOutputText::About(std::string_view name, std::string_view what) {
    if (text_.size() >= kMaxLength) return;  // a full account takes no more lines: none is made
    std::string line(what);
    line += ": ";
    line += arckit::PrintableName(name);  // an archive's LF or ESC must not make lines or drive a terminal
    Line(line);
}

void TOutputText::CopyTo(char* buffer, uint32_t size) const { CopyField(text_, buffer, size); }

void CopyField(std::string_view text, char* field, size_t size) {
    if (!field || size == 0) return;
    const size_t length = CutOnCharBoundary(text, size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace arc
