/*
 * Keeps a whole image in one byte vector: row y starts at y × stride and pixel x at 3x within it.
 */
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// A 24-bit bitmap: rows from the top, 3 bytes per pixel in the order blue, green, red,
// rows packed without padding.
class Bitmap24 {
public:
    Bitmap24() = default;
    Bitmap24(int width, int height) { resize(width, height); }

    // Sets the size and zero-fills.
    void resize(int width, int height) {
        // The size is only asserted to be non-negative. The vector is reallocated and zeroed on
        // every call.
        assert(width >= 0 && height >= 0);
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<size_t>(width) * height * 3, 0);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // A bitmap can have a width with height 0, or the reverse, and still count as empty.
    bool empty() const { return width_ == 0 || height_ == 0; }
    // Example: width 100 gives 300 bytes per row, with no padding.
    size_t stride() const { return static_cast<size_t>(width_) * 3; }

    // y must lie in 0..height−1, and x in 0..width−1 for pixel(); neither is checked here.
    uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride(); }
    const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride(); }
    uint8_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * 3; }
    const uint8_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * 3; }
    void setPixel(int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = pixel(x, y);
        p[0] = b; p[1] = g; p[2] = r;
    }
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }
    size_t byteSize() const { return pixels_.size(); }

    // Equal only when both sizes and every byte match.
    bool operator==(const Bitmap24& o) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace corvane
