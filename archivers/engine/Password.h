// A password given on a command line: kept only as long as the command that carries it, and wiped
// from memory when it goes (copies too), so that it does not linger in freed heap.
#pragma once

#include <string.h>

#include <string>
#include <string_view>

namespace arc {

class TPassword {
public:
    TPassword() = default;
    explicit TPassword(std::string_view text) { Assign(text); }
    TPassword(const TPassword& other) { Assign(other.text_); }
    TPassword& operator=(const TPassword& other) {
        if (this != &other) Assign(other.text_);
        return *this;
    }
    ~TPassword() { Wipe(); }

    // An empty password is none: libarchive refuses it anyway.
    [[nodiscard]] bool Given() const { return !text_.empty(); }
    // Null-terminated, for libarchive (which keeps its own copy and wipes it when freed).
    [[nodiscard]] const char* CStr() const { return text_.c_str(); }

private:
    void Assign(std::string_view text) {
        Wipe();
        // Room for all of it at once: a reallocation would leave a copy behind.
        text_.reserve(text.size());
        text_.assign(text);
    }
    void Wipe() {
        if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
        text_.clear();
    }

    std::string text_;
};

}  // namespace arc
