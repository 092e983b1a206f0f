/*
 * Makes the 8-bit final image and the 16-bit turned image for the TIFF save. Both read the result
 * through TurnedReader, which maps each output pixel back to a source position and samples it
 * bilinearly in units of 1/256 of a 16-bit value. BuildFinalImage then applies the HSL step and
 * writes blue, green, red bytes. Only after the whole picture is built does it mirror it with
 * FlipBitmap.
 */
#include "final/FinalGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace corvane {

namespace {

struct Sample {
    double r = 0, g = 0, b = 0;  // 16-bit samples / 256
};

// The result read for output pixel (x, y) turned by the angle: bilinear between the four
// neighbours, the last row and column standing in for their missing neighbour; black
// when the position lies outside.
class TurnedReader {
public:
    // The output centre is (width / 2, height / 2). The source point read there is the chosen
    // centre when custom, else that same point, so a custom centre is moved to the middle of the
    // output. The angle is negated because the reader maps output to source.
    TurnedReader(const Image48& src, int width, int height, double angle, bool custom, double cx, double cy)
        : src_(src), w_(width), h_(height) {
        const double theta = -angle * std::numbers::pi / 180;
        c_ = std::cos(theta);
        s_ = std::sin(theta);
        ox_ = width / 2.0;
        oy_ = height / 2.0;
        rx_ = custom ? cx : ox_;
        ry_ = custom ? cy : oy_;
        turned_ = angle != 0;
    }

    Sample at(int x, int y) const {
        if (!turned_) {
            const uint16_t* p = src_.pixel(x, y);
            return {p[0] / 256.0, p[1] / 256.0, p[2] / 256.0};
        }
        // For a 90° turn (c = 0, s = −1) on a 4 × 4 image, output (3, 2) reads source u = 2, v =
        // 1.
        const double u = (x - ox_) * c_ + rx_ - (y - oy_) * s_;
        const double v = (x - ox_) * s_ + ry_ + (y - oy_) * c_;
        const double ti = std::trunc(u), tj = std::trunc(v);
        // The bounds are the output width and height, which BuildFinalImage cuts to the result.
        // Positions outside give the zero Sample, which is black.
        if (!(ti >= 0 && ti <= w_ - 1 && tj >= 0 && tj <= h_ - 1)) return {};
        const int i = static_cast<int>(ti), j = static_cast<int>(tj);
        const double fx = u - i, fy = v - j;
        const int i1 = std::min(i + 1, w_ - 1), j1 = std::min(j + 1, h_ - 1);
        const uint16_t* p00 = src_.pixel(i, j);
        const uint16_t* p10 = src_.pixel(i1, j);
        const uint16_t* p01 = src_.pixel(i, j1);
        const uint16_t* p11 = src_.pixel(i1, j1);
        // The weights sum to 1: fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
        const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        Sample out;
        double* ch[3] = {&out.r, &out.g, &out.b};
        for (int k = 0; k < 3; ++k) *ch[k] = (p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11) / 256;
        return out;
    }

private:
    const Image48& src_;
    int w_, h_;
    double c_ = 1, s_ = 0, ox_ = 0, oy_ = 0, rx_ = 0, ry_ = 0;
    bool turned_ = false;
};

}  // namespace

// Row r goes to h − 1 − r and pixel k takes source pixel w − 1 − k. Because rows are copied with
// memcpy, in and out must be different bitmaps.
void FlipBitmap(const Bitmap24& in, bool flipX, bool flipY, Bitmap24& out) {
    const int w = in.width(), h = in.height();
    out.resize(w, h);
    for (int r = 0; r < h; ++r) {
        const uint8_t* src = in.row(r);
        uint8_t* dst = out.row(flipY ? h - 1 - r : r);
        if (!flipX) {
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
            continue;
        }
        for (int k = 0; k < w; ++k) std::memcpy(dst + k * 3, src + (w - 1 - k) * 3, 3);
    }
}

void BuildFinalImage(const Image48& result16, int width, int height, const FinalLook& look, Bitmap24& finalImage,
                     HueHistogram* histogram, Bitmap24* unflipped) {
    width = std::clamp(width, 0, result16.width());
    height = std::clamp(height, 0, result16.height());
    const bool flips = look.flipX || look.flipY;
    Bitmap24 straight;
    // With flips, the picture is built in a separate bitmap (the caller's unflipped one or a
    // local), so FlipBitmap never reads and writes the same bitmap.
    Bitmap24& target = flips ? (unflipped ? *unflipped : straight) : finalImage;
    target.resize(width, height);
    // Emptied here and refilled from finalImage at the end, so it matches the last build.
    if (unflipped && !flips) unflipped->resize(0, 0);
    const TurnedReader reader(result16, width, height, look.angle, look.customCentre, look.centreX, look.centreY);
    // Neutral offsets leave the colours as they are (each value truncated), without the
    // few levels the whole-number hexcone round trip would cost.
    const bool neutral = look.hsl.neutral();
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = target.row(y);
        for (int x = 0; x < width; ++x, dst += 3) {
            const Sample s = reader.at(x, y);
            if (neutral) {
                // Only this neutral path counts here, and only pixels whose brightest channel
                // exceeds 100 (a 16-bit value above 25600). Otherwise AdjustHsl8 gets the
                // histogram.
                if (histogram && std::max({s.r, s.g, s.b}) > 100)
                    ++(*histogram)[std::clamp(static_cast<int>(std::lround(HueOf(s.r, s.g, s.b))), 0, 360)];
                dst[0] = static_cast<uint8_t>(std::min(s.b, 255.0));
                dst[1] = static_cast<uint8_t>(std::min(s.g, 255.0));
                dst[2] = static_cast<uint8_t>(std::min(s.r, 255.0));
                continue;
            }
            const Rgb8 c = AdjustHsl8(s.r, s.g, s.b, look.hsl, histogram);
            dst[0] = c.b;
            dst[1] = c.g;
            dst[2] = c.r;
        }
    }
    if (flips) FlipBitmap(target, look.flipX, look.flipY, finalImage);
    if (unflipped && !flips) *unflipped = finalImage;
}

// Always turns about the image centre, even when the Final tab has a custom centre.
Image48 RotateResultForSave(const Image48& result16, double angle, const HslAdjust& hsl) {
    const int w = result16.width(), h = result16.height();
    Image48 out(w, h);
    const TurnedReader reader(result16, w, h, angle, false, 0, 0);
    for (int y = 0; y < h; ++y) {
        uint16_t* dst = out.row(y);
        for (int x = 0; x < w; ++x, dst += 3) {
            const Sample s = reader.at(x, y);
            const auto c = AdjustHsl16(s.r + 0.01, s.g, s.b, hsl, 256, 256);
            std::copy(c.begin(), c.end(), dst);
        }
    }
    return out;
}

}  // namespace corvane
