#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/ZeroedAllocator.h"

namespace corvane {

// A 48-bit image: three unsigned 16-bit samples per pixel in the order red, green,
// blue, addressed by row from the top. Holds the wide frame (TIFF, 16-bit PNG, RAW,
// 16-bit video) and the 16-bit stack and result images.
class Image48 {
public:
    Image48() = default;
    Image48(int width, int height) { resize(width, height); }

    // Sets the size and zero-fills (a new block comes zeroed without being written).
    void resize(int width, int height) {
        assert(width >= 0 && height >= 0);
        width_ = width;
        height_ = height;
        const size_t n = static_cast<size_t>(width) * height * 3;
        if (n > samples_.capacity())
            std::vector<uint16_t, ZeroedAllocator<uint16_t>>(n).swap(samples_);
        else
            samples_.assign(n, 0);
    }
    void clear() { width_ = height_ = 0; samples_.clear(); samples_.shrink_to_fit(); }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    uint16_t* row(int y) { return samples_.data() + static_cast<size_t>(y) * width_ * 3; }
    const uint16_t* row(int y) const { return samples_.data() + static_cast<size_t>(y) * width_ * 3; }
    uint16_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * 3; }
    const uint16_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * 3; }
    uint16_t* data() { return samples_.data(); }
    const uint16_t* data() const { return samples_.data(); }

    bool operator==(const Image48& o) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint16_t, ZeroedAllocator<uint16_t>> samples_;
};

}  // namespace corvane
