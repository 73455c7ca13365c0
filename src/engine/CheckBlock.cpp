/*
 * Builds the 64-character password check block without a digest library. A sine table, built once
 * on first use, feeds one compression of a zero-filled 64-byte block. CheckHalf turns the four
 * resulting state words into 32 hexadecimal characters. ComputeCheckBlock runs it on the key tag
 * and on the password and places the two halves side by side.
 */
#include "engine/CheckBlock.h"

#include <cmath>
#include <cstring>

namespace {

// n always comes from kShift, so it lies between 4 and 23 and neither shift reaches 32.
constexpr uint32_t RotateLeft(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

// The sine table, floor(abs(sin(i + 1)) * 2^32); doubles give every entry exactly.
struct SineTable {
    uint32_t t[64];
    SineTable() {
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

const SineTable& Sines() {
    static const SineTable table;
    return table;
}

// The per-step shift amounts of the four rounds.
constexpr unsigned kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Compress(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    // Message words are read little-endian: the bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const uint32_t* t = Sines().t;
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // Each round picks message words in its own order: step i = 17 takes word (1 + 85)
                // % 16 = 6, round 2 at i = 32 takes word 5, and round 3 at i = 48 takes word 0.
                k = (1 + 5 * i) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (5 + 3 * i) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        const uint32_t rotated = RotateLeft(a + f + x[k] + t[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::string CheckHalf(std::string_view bytes) {
    unsigned char block[64] = {};
    // Only the first 64 bytes count; a shorter input, such as a three-byte password, is followed
    // by zeros up to 64.
    std::memcpy(block, bytes.data(), bytes.size() < 64 ? bytes.size() : 64);
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    Compress(state, block);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint32_t word : state)
        for (int byte = 0; byte < 4; ++byte) {
            // Each word is written low byte first, so 0x12345678 becomes "78563412".
            const unsigned v = (word >> (8 * byte)) & 0xFF;
            out += kHex[v >> 4];
            out += kHex[v & 0xF];
        }
    return out;
}

CheckBlock ComputeCheckBlock(std::string_view keyTag, std::string_view password) {
    CheckBlock block{};
    const std::string first = CheckHalf(keyTag);
    const std::string second = CheckHalf(password);
    // CheckHalf always returns 32 characters, so the key tag fills positions 0..31 and the
    // password 32..63, with no terminator.
    std::memcpy(block.data(), first.data(), 32);
    std::memcpy(block.data() + 32, second.data(), 32);
    return block;
}
