/*
 * Parses the command line's finishing options into a Finishing record and applies them at two
 * points of a run. PrepareFinishing works on the engine's stack before sharpening: it aligns the
 * red and blue channels to green, by hand or by an estimate, and sets the tone table from a gamma
 * or a curve file. ShapeFinished then takes the sharpened 16-bit result and applies saturation,
 * turn, flips, crop and resize, in that order. WriteFinished picks a writer from the file's
 * extension. FinishedTypeKnown should be asked first, since WriteFinished writes any other
 * extension as JPEG.
 */
#include "FinishOptions.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "final/FinalImage.h"
#include "final/Geometry16.h"
#include "final/ToneSpline.h"
#include "input/BmpFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/TiffFile.h"
#include "state/Failure.h"
#include "state/TextUtil.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// The largest shift taken by hand, far beyond any image.
constexpr double kMostHandShift = 10000;

// Comma-separated numbers, exactly `count` of them.
bool ParseNumbers(const std::string& text, int count, double* v) {
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        // Exactly count-1 commas must be found: a comma must follow every number but the last, and
        // none may follow the last. With count 4, "1,2,3" fails at i=2 (no comma), and "1,2,3,4,5"
        // fails at i=3 (a comma is still there).
        if ((i < count - 1) != (comma != std::string::npos)) return false;
        // For the last number comma is npos, so comma - start wraps to a huge length and substr
        // takes the rest of the text. isfinite also rejects inf and nan.
        if (!ParseNumber(text.substr(start, comma - start), v[i]) || !std::isfinite(v[i])) return false;
        start = comma + 1;
    }
    return true;
}

// "RX,RY,BX,BY" in pixels (positive: the channel lies right of / below green).
bool ParseShifts(const std::string& text, RgbShifts& shifts) {
    double v[4];
    if (!ParseNumbers(text, 4, v)) return false;
    for (double x : v)
        if (std::fabs(x) > kMostHandShift) return false;
    // Splits each shift into whole pixels and a remainder of at most half a pixel: 2.7 gives dx 3
    // with fx -0.3, and -1.5 rounds away from zero to -2 with fx 0.5. The bound checked just above
    // keeps the int casts in range.
    auto split = [](double x, double y) {
        const double wx = std::round(x), wy = std::round(y);
        return ChannelShift{static_cast<int>(wx), static_cast<int>(wy), x - wx, y - wy};
    };
    shifts.red = split(v[0], v[1]);
    shifts.blue = split(v[2], v[3]);
    return true;
}

}  // namespace

bool ParseFinishingOption(const std::vector<std::string>& args, size_t& i, Finishing& f, bool& ok, std::FILE* err,
                          const char* command) {
    const std::string& a = args[i];
    static const char* kNames[] = {"--rgb-align", "--gamma", "--curve", "--saturation",
                                   "--rotate",    "--flip",  "--crop",  "--resize"};
    // Any other word returns false and leaves i untouched, so the caller can offer it to its other
    // option parsers.
    if (std::find(std::begin(kNames), std::end(kNames), a) == std::end(kNames)) return false;
    // Returns true because the option was recognised and taken; only ok tells the caller that its
    // value was wrong.
    const auto bad = [&](const char* what) {
        std::fprintf(err, "corvane-cli %s: %s takes %s\n", command, a.c_str(), what);
        ok = false;
        return true;
    };
    if (i + 1 >= args.size()) return bad("a value");
    // i moves onto the value, so the caller's loop resumes after it.
    const std::string& v = args[++i];
    double x[4];
    if (a == "--rgb-align") {
        // With "auto" handShifts stays as it was. align keeps the raw text either way, and any
        // non-empty text makes PrepareFinishing align.
        if (v != "auto" && !ParseShifts(v, f.handShifts)) return bad("auto or four shifts RX,RY,BX,BY in pixels");
        f.align = v;
    } else if (a == "--gamma") {
        if (!ParseNumbers(v, 1, x) || x[0] < 0.1 || x[0] > 10) return bad("a gamma from 0.1 to 10");
        f.gamma = x[0];
    } else if (a == "--curve") {
        f.curve = v;
    } else if (a == "--saturation") {
        // The value must be whole: 12.5 is refused, while 12.0 passes and becomes 12.
        if (!ParseNumbers(v, 1, x) || x[0] < -50 || x[0] > 50 || x[0] != std::round(x[0]))
            return bad("a whole number from -50 to 50");
        f.saturation = static_cast<int>(x[0]);
    } else if (a == "--rotate") {
        if (!ParseNumbers(v, 1, x) || std::fabs(x[0]) > 3600) return bad("an angle in degrees");
        f.rotate = x[0];
    } else if (a == "--flip") {
        if (v != "h" && v != "v" && v != "hv" && v != "vh") return bad("h, v or hv");
        // Both flags are set from the one value, so a later --flip replaces an earlier one rather
        // than adding to it.
        f.flipX = v.find('h') != std::string::npos;
        f.flipY = v.find('v') != std::string::npos;
    } else if (a == "--crop") {
        if (!ParseNumbers(v, 4, x)) return bad("X,Y,W,H in pixels");
        for (double n : x)
            if (n != std::round(n) || n < 0 || n > 100000) return bad("X,Y,W,H in whole pixels");
        f.crop = true;
        f.cropX = static_cast<int>(x[0]), f.cropY = static_cast<int>(x[1]);
        f.cropW = static_cast<int>(x[2]), f.cropH = static_cast<int>(x[3]);
    } else if (a == "--resize") {
        if (!ParseNumbers(v, 1, x) || x[0] < 0.05 || x[0] > 8) return bad("a factor from 0.05 to 8");
        f.resize = x[0];
    }
    return true;
}

bool PrepareFinishing(Engine& engine, const Finishing& f, std::FILE* out, std::FILE* err) {
    Context& ctx = engine.context();
    // An empty align means no --rgb-align was given, and the stack is left as it is.
    if (!f.align.empty()) {
        const ProcessingState& s = ctx.state;
        const int w = StackWidth(s), h = StackHeight(s);
        RgbShifts shifts = f.handShifts;
        if (f.align == "auto") {
            // The search looks around the image's centre, as far as its limits let it.
            const RgbSearchArea area{w / 2, h / 2, kRgbMostHalfSize, kRgbMostHalfSize};
            shifts = EstimateRgbShifts(s.stackSum, w, h, area, true);
        }
        ApplyRgbShifts(ctx, shifts);
        // The printed shift is the whole part plus the fraction, so a hand shift of 2.7 prints as
        // 2.700.
        std::fprintf(out, "red %.3f,%.3f blue %.3f,%.3f\n", shifts.red.dx + shifts.red.fx, shifts.red.dy + shifts.red.fy,
                     shifts.blue.dx + shifts.blue.fx, shifts.blue.dy + shifts.blue.fy);
    }
    // Only the tone step is guarded. A Failure from reading the curve file is printed and turns
    // into false, after any colour alignment has already been applied.
    try {
        // The test is whether a gamma was given, not its value. If a curve is given as well, its
        // table replaces this one just below.
        if (f.gamma) ctx.state.GammaTable = GammaToneTable(*f.gamma);
        if (!f.curve.empty()) {
            ToneSpline curve;
            curve.setPoints(ReadCurveFile(f.curve));
            ctx.state.GammaTable = curve.table();
        }
    } catch (const Failure& failure) {
        std::fprintf(err, "corvane-cli: %s\n", failure.text().c_str());
        return false;
    }
    return true;
}

Image48 ShapeFinished(const Engine& engine, const Finishing& f) {
    // state() is reached through a const_cast of the const engine.
    const ProcessingState& s = const_cast<Engine&>(engine).state();
    Image48 image = TopLeft48(s.resultImage16, StackWidth(s), StackHeight(s));
    SaturateImage48(image, f.saturation);
    // The turn and flips come before the crop, so crop coordinates refer to the turned and flipped
    // image, and a resize scales the cropped one.
    if (f.rotate) image = TurnImage48(image, *f.rotate);
    FlipImage48(image, f.flipX, f.flipY);
    if (f.crop) image = CropImage48(image, f.cropX, f.cropY, f.cropW, f.cropH);
    if (f.resize) image = ResizeImage48(image, *f.resize, ResampleFilter::Lanczos);
    return image;
}

bool FinishedTypeKnown(const std::filesystem::path& path) {
    const std::string ext = ToLower(path.extension().string());
    // Only these five lowercased extensions count; ".jpeg", for one, does not.
    return ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".bmp" || ext == ".jpg";
}

void WriteFinished(const std::filesystem::path& path, const Image48& image) {
    const std::string ext = ToLower(path.extension().string());
    if (ext == ".png")
        return WritePng16(path, image, image.width(), image.height(), std::string("Corvane ") + CORVANE_VERSION);
    if (ext == ".tif" || ext == ".tiff") return WriteTiff48(path, image, image.width(), image.height());
    // The high bytes, as the final image takes them.
    Bitmap24 b;
    // BMP and JPEG get 8 bits per channel, built from the 16-bit image by BuildFinalImage.
    BuildFinalImage(image, image.width(), image.height(), b);
    if (ext == ".bmp") WriteBmp24(path, b);
    else WriteJpeg(path, b, 90);
}

}  // namespace corvane
