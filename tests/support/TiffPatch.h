#pragma once
// Reading and patching the first directory of a little-endian TIFF (or DNG) in memory,
// to make broken files from good ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvane::test {

// The little-endian number of `bytes` bytes at `at`.
inline uint32_t Le(const std::string& f, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f.at(at + i));
    return v;
}

// Rewrites the value of a directory entry (short or long) in place.
inline void PatchTag(std::string& f, uint16_t tag, uint32_t value) {
    const size_t ifd = Le(f, 4, 4);
    const uint32_t n = Le(f, ifd, 2);
    for (size_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + i * 12;
        if (Le(f, e, 2) != tag) continue;
        const bool isShort = Le(f, e + 2, 2) == 3;
        for (int b = 0; b < (isShort ? 2 : 4); ++b) f[e + 8 + b] = static_cast<char>(value >> (8 * b));
        return;
    }
    FAIL() << "no tag " << tag;
}

}  // namespace corvane::test
