/*
 * Whole-image operations on 16-bit RGB images: turning, flipping, cropping, resampling and the HSL
 * step, each working on pixels alone. TurnImage48, CropImage48, ResizeImage48 and TopLeft48 return
 * a new image, while FlipImage48, AdjustHslImage48 and SaturateImage48 change the one passed in. A
 * pixel is three uint16_t samples, six bytes.
 */
#include "final/Geometry16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "final/Hsl.h"
#include "state/Failure.h"

namespace corvane {

namespace {

void CopyPixel(const Image48& in, int sx, int sy, Image48& out, int dx, int dy) {
    std::memcpy(out.pixel(dx, dy), in.pixel(sx, sy), 3 * sizeof(uint16_t));
}

}  // namespace

Image48 TopLeft48(const Image48& in, int width, int height) {
    width = std::clamp(width, 0, in.width());
    height = std::clamp(height, 0, in.height());
    Image48 out(width, height);
    // Rows are copied from their start, so a smaller width drops the right-hand columns.
    for (int y = 0; y < height; ++y) std::memcpy(out.row(y), in.row(y), static_cast<size_t>(width) * 6);
    return out;
}

Image48 TurnImage48(const Image48& in, double degrees) {
    const int w = in.width(), h = in.height();
    const double quarters = degrees / 90;
    if (quarters == std::round(quarters)) {
        // Exact: a counter-clockwise quarter turn takes (x, y) to (y, w − 1 − x).
        const int q = ((static_cast<int>(std::fmod(quarters, 4.0)) % 4) + 4) % 4;
        Image48 out(q % 2 ? h : w, q % 2 ? w : h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                switch (q) {
                    case 0: CopyPixel(in, x, y, out, x, y); break;
                    // With w = 3 and h = 2, source (0, 0) lands at (0, 2) of the 2 × 3 output.
                    case 1: CopyPixel(in, x, y, out, y, w - 1 - x); break;
                    case 2: CopyPixel(in, x, y, out, w - 1 - x, h - 1 - y); break;
                    default: CopyPixel(in, x, y, out, h - 1 - y, x); break;
                }
            }
        return out;
    }
    // Any other angle: each output pixel reads the source about the centre.
    Image48 out(w, h);
    const double theta = -degrees * std::numbers::pi / 180, c = std::cos(theta), s = std::sin(theta);
    // The centre is the middle of the pixel grid. Output pixels whose source lies outside are
    // skipped and keep the value they were constructed with.
    const double ox = (w - 1) / 2.0, oy = (h - 1) / 2.0;
    for (int y = 0; y < h; ++y) {
        uint16_t* dst = out.row(y);
        for (int x = 0; x < w; ++x, dst += 3) {
            const double u = (x - ox) * c - (y - oy) * s + ox, v = (x - ox) * s + (y - oy) * c + oy;
            if (!(u >= 0 && u <= w - 1 && v >= 0 && v <= h - 1)) continue;
            // u and v are checked before truncation, so i, j and the weights are never negative.
            // The last column and row stand in for their own missing neighbour.
            const int i = static_cast<int>(u), j = static_cast<int>(v);
            const int i1 = std::min(i + 1, w - 1), j1 = std::min(j + 1, h - 1);
            const double fx = u - i, fy = v - j;
            for (int k = 0; k < 3; ++k) {
                const double value = in.pixel(i, j)[k] * (1 - fx) * (1 - fy) + in.pixel(i1, j)[k] * fx * (1 - fy) +
                                     in.pixel(i, j1)[k] * (1 - fx) * fy + in.pixel(i1, j1)[k] * fx * fy;
                dst[k] = static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
            }
        }
    }
    return out;
}

void FlipImage48(Image48& image, bool flipX, bool flipY) {
    const int w = image.width(), h = image.height();
    // Pairs are swapped in place over the first half, so the middle row or column of an odd size
    // stays put.
    if (flipY)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(image.row(y), image.row(y) + static_cast<size_t>(w) * 3, image.row(h - 1 - y));
    if (flipX)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x) std::swap_ranges(image.pixel(x, y), image.pixel(x, y) + 3, image.pixel(w - 1 - x, y));
}

Image48 CropImage48(const Image48& in, int x, int y, int w, int h) {
    // The sums are taken in long long so that x + w cannot overflow int.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<long long>(x) + w > in.width() ||
        static_cast<long long>(y) + h > in.height())
        throw Failure("Crop", "The crop " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                                  "," + std::to_string(h) + " does not lie inside the " + std::to_string(in.width()) +
                                  " x " + std::to_string(in.height()) + " image");
    Image48 out(w, h);
    for (int r = 0; r < h; ++r) std::memcpy(out.row(r), in.pixel(x, y + r), static_cast<size_t>(w) * 6);
    return out;
}

Image48 ResizeImage48(const Image48& in, double factor, ResampleFilter filter) {
    // For example, 1000 × 600 at factor 0.25 gives 250 × 150, while factor 0.001 gives 1 × 1,
    // which is raised to 2 × 2.
    const int w = std::max(2, static_cast<int>(std::lround(in.width() * factor)));
    const int h = std::max(2, static_cast<int>(std::lround(in.height() * factor)));
    std::vector<float> src(static_cast<size_t>(in.width()) * in.height() * 3), dst;
    std::copy(in.data(), in.data() + src.size(), src.begin());
    ResamplePixels(src.data(), in.width(), in.height(), 3, w, h, filter, {0, 0, w, h}, dst);
    Image48 out(w, h);
    uint16_t* o = out.data();
    // The float results are rounded and clamped back into 0..65535.
    for (size_t k = 0; k < dst.size(); ++k) o[k] = static_cast<uint16_t>(std::clamp(std::round(dst[k]), 0.0f, 65535.0f));
    return out;
}

void AdjustHslImage48(Image48& image, const HslAdjust& hsl) {
    if (hsl.neutral()) return;
    // Samples / 257 span 0..255 exactly, so value is never cut.
    for (int y = 0; y < image.height(); ++y) {
        uint16_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, p += 3) {
            const auto c = AdjustHsl16(p[0] / 257.0, p[1] / 257.0, p[2] / 257.0, hsl, 255, 257);
            std::copy(c.begin(), c.end(), p);
        }
    }
}

void SaturateImage48(Image48& image, int saturation) {
    HslAdjust a;
    // Only saturation is set, and values outside −50..50 are cut, so 80 acts as 50.
    a.saturation = std::clamp(saturation, -50, 50);
    AdjustHslImage48(image, a);
}

}  // namespace corvane
