// Bytes that must not outlive their use in readable memory (keys, passwords as a cipher takes
// them): a fixed size chosen at construction, so no reallocation leaves a copy behind, and wiped
// when they go. Movable, not copyable.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace arc::sevenzip {

class TSecretBytes {
public:
    TSecretBytes() = default;
    explicit TSecretBytes(size_t size) : bytes_(new uint8_t[size]()), size_(size) {}
    TSecretBytes(TSecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
        other.size_ = 0;
    }
    TSecretBytes& operator=(TSecretBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    ~TSecretBytes() { Wipe(); }

    [[nodiscard]] uint8_t* Data() { return bytes_.get(); }
    [[nodiscard]] const uint8_t* Data() const { return bytes_.get(); }
    [[nodiscard]] size_t Size() const { return size_; }
    [[nodiscard]] std::span<const uint8_t> View() const { return {bytes_.get(), size_}; }

    // Keeps the first size bytes (the rest wiped): for a buffer sized for the worst case.
    void Shrink(size_t size) {
        if (size >= size_) return;
        explicit_bzero(bytes_.get() + size, size_ - size);
        size_ = size;
    }

private:
    void Wipe() {
        if (bytes_) explicit_bzero(bytes_.get(), size_);
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

}  // namespace arc::sevenzip
