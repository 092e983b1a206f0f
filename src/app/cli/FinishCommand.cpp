#include "FinishCommand.h"

#include <cmath>

#include "ConsoleHost.h"
#include "WaveletCommand.h"
#include "engine/Engine.h"
#include "final/RgbAlign.h"
#include "state/TextUtil.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

namespace {

// The largest shift taken by hand, far beyond any image.
constexpr double kMostHandShift = 10000;

// "RX,RY,BX,BY" in pixels (positive: the channel lies right of / below green).
bool ParseShifts(const std::string& text, RgbShifts& shifts) {
    double v[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return false;
        if (!ParseNumber(text.substr(start, comma - start), v[i]) || !std::isfinite(v[i]) ||
            std::fabs(v[i]) > kMostHandShift)
            return false;
        start = comma + 1;
    }
    auto split = [](double x, double y) {
        const double wx = std::round(x), wy = std::round(y);
        return ChannelShift{static_cast<int>(wx), static_cast<int>(wy), x - wx, y - wy};
    };
    shifts.red = split(v[0], v[1]);
    shifts.blue = split(v[2], v[3]);
    return true;
}

}  // namespace

int RunFinish(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::string input, output, align;
    bool ok = true;
    for (size_t i = 0; i < args.size() && ok; ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output" || a == "--rgb-align") {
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
    if (!ok || input.empty() || output.empty()) {
        std::fprintf(err, "usage: corvane-cli finish STACK.png|tif|fit -o OUT.png|tif|fit|bmp|jpg "
                          "[--rgb-align auto|RX,RY,BX,BY]\n");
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
    return SharpenAndSave(engine, WaveletOptions{}, output, out, err);
}

}  // namespace corvane
