// Text eight characters at a time: a word loaded from any address, the bytes of it equal to a
// character flagged in their high bits, and the first flagged byte: what the line reader's runs
// through a read window and the line splitter's search for marks share.
#ifndef TARVIX_COMMON_WORDS_H
#define TARVIX_COMMON_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvix_words {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = kOnes * 0x80;

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_WIN32)
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false; // callers then look at a flagged word a byte at a time
#endif

// The eight characters at `s`, the first in the lowest byte on a little-endian machine.
inline std::uint64_t LoadWord(const void* s) {
    std::uint64_t word;
    std::memcpy(&word, s, 8);
    return word;
}

inline void StoreWord(void* s, std::uint64_t word) {
    std::memcpy(s, &word, 8);
}

// Flags the bytes of `word` equal to `c`. A word without one has no flag, and the lowest flag
// is exact; flags above it may be false (a borrow runs on from a match).
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
    std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// The index, from the first character, of the lowest flagged byte of `flags` (not zero), on a
// little-endian machine.
inline std::size_t FirstFlaggedByte(std::uint64_t flags) {
#if defined(__GNUC__)
    return static_cast<std::size_t>(__builtin_ctzll(flags)) / 8;
#else
    std::size_t byte = 0;
    for (; (flags & 0x80) == 0; flags >>= 8) ++byte;
    return byte;
#endif
}

} // namespace tarvix_words

#endif
