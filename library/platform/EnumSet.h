// A set of enumeration values (the class library's "set of"), kept as bits.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace arckit {

// Keeps one bit per enumeration value in a single 64-bit word, so membership tests and changes are
// mask operations and equality compares two words.
template <typename Enum>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<Enum> values) {
        for (Enum v : values) bits_ |= Bit(v);
    }
    constexpr bool Contains(Enum v) const { return (bits_ & Bit(v)) != 0; }
    constexpr void Include(Enum v) { bits_ |= Bit(v); }
    constexpr void Exclude(Enum v) { bits_ &= ~Bit(v); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint64_t Bits() const { return bits_; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    // The value itself is the bit number, so value 3 gives 8; values must lie in 0 to 63.
    static constexpr uint64_t Bit(Enum v) { return uint64_t(1) << unsigned(v); }
    uint64_t bits_ = 0;
};

}  // namespace arckit
