/*
 * Resizes a 24-bit bitmap by a fixed ratio or to a typed size, mirrors it, and saves the result as
 * BMP, JPEG or 16-bit PNG. ResizeBitmap fills two caller-owned bitmaps: `unflipped` holds the
 * resampled image and `resized` its mirrored copy, so the caller keeps both. SaveResizedImage
 * writes a given bitmap through the context's save path, registry and host, and reports any
 * Failure as a message instead of passing it on.
 */
#include "final/ResizeImage.h"

#include <algorithm>
#include <cmath>

#include "final/FinalGeometry.h"
#include "input/BmpFile.h"
#include "input/ImageExport.h"
#include "input/JpegFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/Image48.h"
#include "stacking/Resample.h"

namespace corvane {

// Items 0..6 index the table; any other item, negative included, gives the factor 1.0 of item 4.
double ResizeRatio(int item) {
    static const double kRatios[] = {0.1, 0.25, 0.5, 0.75, 1, 1.5, 2};
    return item >= 0 && item < 7 ? kRatios[item] : 1.0;
}

std::optional<std::string> ResizeBitmap(const Bitmap24& source, const ResizeRequest& request, Bitmap24& resized,
                                        Bitmap24& unflipped) {
    const double r = ResizeRatio(request.ratioItem);
    // Sides are rounded to the nearest pixel, so a 333 × 201 source at 0.1 gives 33 × 20.
    long long w = std::llround(source.width() * r), h = std::llround(source.height() * r);
    // The ratio check comes before the typed size is taken, so a refused ratio also refuses a
    // request that uses the size fields; neither output bitmap is touched on this path.
    if (w > kLargestResize || h > kLargestResize) return "Operation cancelled: Resized image larger than 5000 pixels";
    if (request.useSizeFields) {
        // Typed sizes are clamped to 4..5000 independently, so the aspect ratio is whatever was
        // typed.
        w = std::clamp(request.fieldWidth, 4, kLargestResize);
        h = std::clamp(request.fieldHeight, 4, kLargestResize);
    }
    // A ratio result can still be 0 or 1 (a 10 × 10 source at 0.1 gives 1 × 1); both sides are
    // raised to at least 2.
    w = std::max(w, 2LL);
    h = std::max(h, 2LL);
    // With no source pixels there is nothing to resample, and `unflipped` is only sized to w × h.
    if (source.empty()) {
        unflipped.resize(static_cast<int>(w), static_cast<int>(h));
    } else {
        // The output window covers the whole target, so the full source maps onto all of it.
        const ResampleWindow all{0, 0, static_cast<int>(w), static_cast<int>(h)};
        ResampleBitmap(source, all.width, all.height, ResampleFilterOfItem(request.filterItem), all, unflipped);
    }
    // The flip always runs, so `resized` is rewritten even when neither axis is mirrored.
    FlipBitmap(unflipped, request.flipX, request.flipY, resized);
    return std::nullopt;
}

std::optional<std::filesystem::path> SaveResizedImage(Context& ctx, const Bitmap24& image, int type,
                                                      const std::string& chosenName) {
    static const char* kExtensions[] = {".bmp", ".jpg", ".png"};
    static const char* kRemembered[] = {"BMP", "JPG", "PNG"};
    // Any out-of-range type falls back to BMP (below 0) or PNG (above 2).
    type = std::clamp(type, 0, 2);
    try {
        // Thrown inside the try so it reaches the same message path as any other Failure raised
        // here.
        if (image.empty()) throw Failure("Image not saved", "There is no resized image to save");
        const std::filesystem::path path = SavePath(ctx, chosenName, kExtensions[type]);
        // The type is stored before the overwrite prompt, so it is remembered even when the user
        // declines.
        ctx.registry.write("Files", "LastResizetype", kRemembered[type]);
        if (!MayWrite(ctx, path, " Overwrite existing file ?")) return std::nullopt;
        if (type == 0) {
            WriteBmp24(path, image);
        } else if (type == 1) {
            WriteJpeg(path, image, 90);
        } else {
            // The 8-bit picture widened to 16 bits: each byte × 256.
            Image48 wide(image.width(), image.height());
            for (int y = 0; y < image.height(); ++y) {
                const uint8_t* src = image.row(y);
                uint16_t* dst = wide.row(y);
                for (int x = 0; x < image.width(); ++x, src += 3, dst += 3) {
                    // The channel order is reversed: byte 2 of each pixel becomes the first 16-bit
                    // sample. A byte of 255 becomes 65280, not 65535.
                    dst[0] = static_cast<uint16_t>(src[2] * 256);
                    dst[1] = static_cast<uint16_t>(src[1] * 256);
                    dst[2] = static_cast<uint16_t>(src[0] * 256);
                }
            }
            WritePng16ForSave(ctx, path, wide, image.width(), image.height());
        }
        // Reached only after a successful write; a declined overwrite or a Failure returns before
        // it.
        ctx.state.stackSaved = true;
        return path;
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return std::nullopt;
    }
}

}  // namespace corvane
