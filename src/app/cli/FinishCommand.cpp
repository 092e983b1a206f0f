#include "FinishCommand.h"

#include <cmath>
#include <optional>

#include "ConsoleHost.h"
#include "WaveletCommand.h"
#include "engine/Engine.h"
#include "final/Geometry16.h"
#include "final/RgbAlign.h"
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
        if ((i < count - 1) != (comma != std::string::npos)) return false;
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
    auto split = [](double x, double y) {
        const double wx = std::round(x), wy = std::round(y);
        return ChannelShift{static_cast<int>(wx), static_cast<int>(wy), x - wx, y - wy};
    };
    shifts.red = split(v[0], v[1]);
    shifts.blue = split(v[2], v[3]);
    return true;
}

// What is done to the sharpened result besides the colour alignment.
struct Finishing {
    std::optional<double> gamma, rotate, resize;
    std::string curve;
    int saturation = 0;
    bool flipX = false, flipY = false;
    bool crop = false;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    // Whether the result is changed as a whole image (and written here).
    bool reshapes() const { return rotate || resize || saturation != 0 || flipX || flipY || crop; }
};

// Takes args[i] when it is a finishing option; false with a message when its value is wrong.
bool ParseFinishing(const std::vector<std::string>& args, size_t& i, Finishing& f, bool& taken, std::FILE* err) {
    const std::string& a = args[i];
    static const char* kNames[] = {"--gamma", "--curve", "--saturation", "--rotate", "--flip", "--crop", "--resize"};
    taken = std::find(std::begin(kNames), std::end(kNames), a) != std::end(kNames);
    if (!taken) return true;
    if (i + 1 >= args.size()) {
        std::fprintf(err, "corvane-cli finish: %s needs a value\n", a.c_str());
        return false;
    }
    const std::string& v = args[++i];
    double x[4];
    const auto bad = [&](const char* what) {
        std::fprintf(err, "corvane-cli finish: %s takes %s\n", a.c_str(), what);
        return false;
    };
    if (a == "--gamma") {
        if (!ParseNumbers(v, 1, x) || x[0] < 0.1 || x[0] > 10) return bad("a gamma from 0.1 to 10");
        f.gamma = x[0];
    } else if (a == "--curve") {
        f.curve = v;
    } else if (a == "--saturation") {
        if (!ParseNumbers(v, 1, x) || x[0] < -50 || x[0] > 50 || x[0] != std::round(x[0]))
            return bad("a whole number from -50 to 50");
        f.saturation = static_cast<int>(x[0]);
    } else if (a == "--rotate") {
        if (!ParseNumbers(v, 1, x) || std::fabs(x[0]) > 3600) return bad("an angle in degrees");
        f.rotate = x[0];
    } else if (a == "--flip") {
        if (v != "h" && v != "v" && v != "hv" && v != "vh") return bad("h, v or hv");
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

// The result as the options shape it: saturation, turn, flips, crop, then the size.
Image48 Reshape(const Context& ctx, const Finishing& f) {
    const ProcessingState& s = ctx.state;
    Image48 image = TopLeft48(s.resultImage16, StackWidth(s), StackHeight(s));
    SaturateImage48(image, f.saturation);
    if (f.rotate) image = TurnImage48(image, *f.rotate);
    FlipImage48(image, f.flipX, f.flipY);
    if (f.crop) image = CropImage48(image, f.cropX, f.cropY, f.cropW, f.cropH);
    if (f.resize) image = ResizeImage48(image, *f.resize, ResampleFilter::Lanczos);
    return image;
}

// Writes the reshaped result: 16 bits as PNG or TIFF, the high bytes as BMP or JPEG.
void WriteReshaped(const std::filesystem::path& path, const Image48& image) {
    const std::string ext = ToLower(path.extension().string());
    if (ext == ".png") return WritePng16(path, image, image.width(), image.height(), std::string("Corvane ") + CORVANE_VERSION);
    if (ext == ".tif" || ext == ".tiff") return WriteTiff48(path, image, image.width(), image.height());
    Bitmap24 b(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uint16_t* src = image.row(y);
        uint8_t* dst = b.row(y);
        for (int x = 0; x < image.width(); ++x, src += 3, dst += 3) {
            dst[0] = static_cast<uint8_t>(src[2] >> 8);
            dst[1] = static_cast<uint8_t>(src[1] >> 8);
            dst[2] = static_cast<uint8_t>(src[0] >> 8);
        }
    }
    if (ext == ".bmp") WriteBmp24(path, b);
    else WriteJpeg(path, b, 90);
}

}  // namespace

int RunFinish(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::string input, output, align;
    Finishing finishing;
    bool ok = true;
    for (size_t i = 0; i < args.size() && ok; ++i) {
        const std::string& a = args[i];
        bool taken = false;
        if (!ParseFinishing(args, i, finishing, taken, err)) {
            ok = false;
        } else if (taken) {
            continue;
        } else if (a == "-o" || a == "--output" || a == "--rgb-align") {
            if (i + 1 >= args.size()) {
                ok = false;
                break;
            }
            (a == "--rgb-align" ? align : output) = args[++i];
        } else if (a.starts_with("-") || !input.empty()) {
            std::fprintf(err, "corvane-cli finish: unexpected %s\n", a.c_str());
            ok = false;
        } else {
            input = a;
        }
    }
    RgbShifts hand;
    if (ok && !align.empty() && align != "auto" && !ParseShifts(align, hand)) {
        std::fprintf(err, "corvane-cli finish: --rgb-align takes auto or four shifts RX,RY,BX,BY in pixels\n");
        ok = false;
    }
    const std::string ext = ToLower(std::filesystem::path(output).extension().string());
    if (ok && finishing.reshapes() && ext != ".png" && ext != ".tif" && ext != ".tiff" && ext != ".bmp" &&
        ext != ".jpg") {
        std::fprintf(err, "corvane-cli finish: a turned, flipped, cropped, resized or saturated result is written "
                          "as .png, .tif, .bmp or .jpg\n");
        ok = false;
    }
    if (!ok || input.empty() || output.empty()) {
        std::fprintf(err, "usage: corvane-cli finish STACK.png|tif|fit -o OUT.png|tif|fit|bmp|jpg "
                          "[--rgb-align auto|RX,RY,BX,BY] [--gamma G | --curve FILE.cgs] [--saturation S] "
                          "[--rotate DEG] [--flip h|v|hv] [--crop X,Y,W,H] [--resize F]\n");
        return 2;
    }
    ConsoleHost host(err);
    Engine engine(host);
    engine.state().batchMode = true;
    engine.state().silentFiles = {input};
    engine.controls().Colourstack.checked = true;
    if (engine.Select({input}) != SelectionOutcome::SingleImage) {
        std::fprintf(err, "corvane-cli finish: %s is not a single image that can be read\n", input.c_str());
        return 1;
    }
    Context& ctx = engine.context();
    if (!align.empty()) {
        const ProcessingState& s = ctx.state;
        const int w = StackWidth(s), h = StackHeight(s);
        RgbShifts shifts = hand;
        if (align == "auto") {
            // The search looks around the image's centre, as far as its limits let it.
            const RgbSearchArea area{w / 2, h / 2, kRgbMostHalfSize, kRgbMostHalfSize};
            shifts = EstimateRgbShifts(s.stackSum, w, h, area, true);
        }
        ApplyRgbShifts(ctx, shifts);
        std::fprintf(out, "red %.3f,%.3f blue %.3f,%.3f\n", shifts.red.dx + shifts.red.fx, shifts.red.dy + shifts.red.fy,
                     shifts.blue.dx + shifts.blue.fx, shifts.blue.dy + shifts.blue.fy);
    }
    // The tone: a gamma value or a drawn curve.
    try {
        if (finishing.gamma) ctx.state.GammaTable = GammaToneTable(*finishing.gamma);
        if (!finishing.curve.empty()) {
            ToneSpline curve;
            curve.setPoints(ReadCurveFile(finishing.curve));
            ctx.state.GammaTable = curve.table();
        }
    } catch (const Failure& f) {
        std::fprintf(err, "corvane-cli finish: %s\n", f.text().c_str());
        return 1;
    }
    if (!finishing.reshapes()) return SharpenAndSave(engine, WaveletOptions{}, output, out, err);
    if (const int status = Sharpen(engine, WaveletOptions{}); status != 0) return status;
    try {
        const Image48 image = Reshape(ctx, finishing);
        const std::filesystem::path path = std::filesystem::absolute(output);
        WriteReshaped(path, image);
        std::fprintf(out, "%s\n", path.string().c_str());
        std::fprintf(err, "finished %dx%d\n", image.width(), image.height());
    } catch (const Failure& f) {
        std::fprintf(err, "corvane-cli finish: %s\n", f.text().c_str());
        return 1;
    }
    return 0;
}

}  // namespace corvane
