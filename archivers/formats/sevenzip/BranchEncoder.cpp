/*
 * Turns relative branch targets in machine code into absolute ones, so that repeated calls to one
 * address become equal bytes and compress better. Filter passes each buffer to the routine for the
 * chosen architecture and then advances the stream position, so buffers must come in stream order.
 * The x86 routine also carries its mask and last opcode position between calls, which keeps buffer
 * cuts from changing its decisions.
 */
#include "BranchEncoder.h"

namespace arc::sevenzip {

namespace {

// The byte in front of a call's target that marks a near address: 0x00 or 0xFF.
bool NearAddressByte(uint8_t b) { return b == 0x00 || b == 0xFF; }

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

size_t TBranchEncoder::Filter(uint8_t* data, size_t size) {
    size_t done = 0;
    if (filter_ == TBranchFilter::X86) done = X86(data, size);
    if (filter_ == TBranchFilter::Arm64) done = Arm64(data, size);
    if (filter_ == TBranchFilter::None) done = size;
    // Counts finished bytes only, so a tail given again is seen at the same stream position.
    position_ += uint32_t(done);
    return done;
}

// E8 (call) and E9 (jmp) with a relative 32-bit target become absolute, unless the bytes just
// before them look like the tail of another instruction's operand (the mask of recent E8/E9).
size_t TBranchEncoder::X86(uint8_t* data, size_t size) {
    // Indexed by mask >> 1, whose low three bits flag unconverted E8/E9 bytes one, two and three
    // bytes back; at most one may be set.
    static const bool kAllowed[8] = {true, true, true, false, true, false, false, false};
    static const uint32_t kBitNumber[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    if (size < 5) return 0;
    uint32_t mask = previousMask_;
    uint32_t previous = previousPosition_;
    if (position_ - previous > 5) previous = position_ - 5;
    const size_t limit = size - 5;
    size_t i = 0;
    while (i <= limit) {
        uint8_t b = data[i];
        if (b != 0xE8 && b != 0xE9) {
            ++i;
            continue;
        }
        const uint32_t here = position_ + uint32_t(i);
        const uint32_t distance = here - previous;
        previous = here;
        if (distance > 5) {
            mask = 0;
        } else {
            // 0x77 drops bits 3 and 7 before the shift, so opcode flags never run into the
            // near-byte flags of the upper half.
            for (uint32_t k = 0; k < distance; ++k) mask = (mask & 0x77) << 1;
        }
        b = data[i + 4];
        if (NearAddressByte(b) && kAllowed[(mask >> 1) & 7] && (mask >> 1) < 0x10) {
            uint32_t source = Load32(data + i + 1);
            uint32_t target = 0;
            for (;;) {
                target = source + here + 5;
                if (mask == 0) break;
                const uint32_t bit = kBitNumber[mask >> 1];
                // This byte is also the top operand byte of the earlier, unconverted opcode. If it
                // became 0x00 or 0xFF, the decoder would judge that opcode differently, so the
                // lower bits are flipped and the sum is retried.
                if (!NearAddressByte(uint8_t(target >> (24 - bit * 8)))) break;
                source = target ^ ((uint32_t(1) << (32 - bit * 8)) - 1);
            }
            target &= 0x01FFFFFF;
            // Sign extension from bit 24 leaves 0x00 or 0xFF on top, the mark the decoder looks
            // for. Operand 0x10 at position 0x1000 becomes 0x1015.
            target |= (target & 0x01000000) ? 0xFF000000 : 0;
            Store32(data + i + 1, target);
            i += 5;
            mask = 0;
        } else {
            ++i;
            mask |= 1;
            if (NearAddressByte(b)) mask |= 0x10;
        }
    }
    previousMask_ = mask;
    previousPosition_ = previous;
    return i;
}

// BL's 26-bit word offset and ADRP's page offset (within +-512 MiB) become absolute.
size_t TBranchEncoder::Arm64(uint8_t* data, size_t size) {
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const uint32_t pc = position_ + uint32_t(i);
        uint32_t instruction = Load32(data + i);
        if ((instruction >> 26) == 0x25) {  // BL
            instruction = 0x94000000 | ((instruction + (pc >> 2)) & 0x03FFFFFF);
            Store32(data + i, instruction);
        } else if ((instruction & 0x9F000000) == 0x90000000) {  // ADRP
            const uint32_t source = ((instruction >> 29) & 3) | ((instruction >> 3) & 0x001FFFFC);
            if ((source + 0x00020000) & 0x001C0000) continue;
            const uint32_t target = source + (pc >> 12);
            instruction &= 0x9000001F;
            instruction |= (target & 3) << 29;
            instruction |= (target & 0x0003FFFC) << 3;
            // Copies bit 17 into the three bits above, so the result wraps within the accepted
            // range: page offset 0x1FFFF at page 1 gives 0x20000, stored as -0x20000.
            instruction |= (0U - (target & 0x00020000)) & 0x00E00000;
            Store32(data + i, instruction);
        }
    }
    return i;
}

}  // namespace arc::sevenzip
