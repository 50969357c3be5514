// The account of a command that goes into the caller's output buffer: lines collected while the
// command runs, copied out once at the end, cut on a character boundary and always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arc {

class TOutputText {
public:
    void Line(std::string_view text);
    // "<what>: <name>" for a member or file.
    void About(std::string_view name, std::string_view what);
    [[nodiscard]] const std::string& Text() const { return text_; }

    // Copies into buffer (size bytes, NUL included); a null buffer or size 0 receives nothing.
    void CopyTo(char* buffer, uint32_t size) const;

private:
    std::string text_;
    static constexpr size_t kMaxLength = 1 << 20;  // a hostile archive must not grow it without end
};

// Copies text into a fixed field of size bytes: cut before an incomplete UTF-8 sequence, NUL-terminated.
void CopyField(std::string_view text, char* field, size_t size);

}  // namespace arc
