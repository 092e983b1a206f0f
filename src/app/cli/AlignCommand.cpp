#include "AlignCommand.h"

#include <chrono>
#include <cstdlib>

#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "registration/Alignment.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

struct AlignOptions {
    std::vector<std::string> files;
    bool gravity = false;
    bool haveFeature = false;
    int x = 0, y = 0;
    int box = 128;
};

bool ParseAlignArgs(const std::vector<std::string>& args, AlignOptions& o, std::FILE* err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(err, "corvane-cli align: %s needs a value\n", name);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--gravity") {
            o.gravity = true;
        } else if (a == "--feature") {
            const std::string* v = value("--feature");
            if (!v) return false;
            const size_t comma = v->find(',');
            if (comma == std::string::npos || !ParseInt(v->substr(0, comma), o.x) || !ParseInt(v->substr(comma + 1), o.y)) {
                std::fprintf(err, "corvane-cli align: --feature takes X,Y in frame pixels\n");
                return false;
            }
            o.haveFeature = true;
        } else if (a == "--box") {
            const std::string* v = value("--box");
            if (!v) return false;
            if (!ParseInt(*v, o.box) || (o.box != 32 && o.box != 64 && o.box != 128 && o.box != 256 && o.box != 512)) {
                std::fprintf(err, "corvane-cli align: --box takes 32, 64, 128, 256 or 512\n");
                return false;
            }
        } else if (a.starts_with("--")) {
            std::fprintf(err, "corvane-cli align: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.files.push_back(a);
        }
    }
    if (o.files.empty() || o.gravity == o.haveFeature) {
        std::fprintf(err, "usage: corvane-cli align SOURCE... (--feature X,Y | --gravity) [--box N]\n");
        return false;
    }
    return true;
}

int BoxItem(int box) {
    int item = 0;
    while ((32 << item) < box) ++item;
    return item;
}

}  // namespace

int RunAlign(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    AlignOptions o;
    if (!ParseAlignArgs(args, o, err)) return 2;
    ConsoleHost host(err);
    Engine engine(host);
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    s.batchMode = true;
    s.silentFiles = o.files;
    if (engine.Select(o.files) != SelectionOutcome::Sequence) {
        if (s.singleImageMode) std::fprintf(err, "corvane-cli align: a single image needs no alignment\n");
        return 1;
    }
    Change_FFTGroup(ctx, BoxItem(o.box));
    if (32 << c.FFT_Group.itemIndex != o.box)
        std::fprintf(err, "note: box %d does not fit the %dx%d frames, using %d\n", o.box, s.frameWidth, s.frameHeight,
                     32 << c.FFT_Group.itemIndex);
    if (o.gravity) {
        c.GravityCentre.checked = true;
        CalcGravityCentre(ctx);
    } else if (!ChooseFeature(ctx, o.x, o.y)) {
        std::fprintf(err, "corvane-cli align: the feature %d,%d is too close to the border for a %d box\n", o.x, o.y,
                     32 << c.FFT_Group.itemIndex);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!AlignAll(ctx)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::fprintf(out, "frame,dx,dy,peak,difference,quality,excluded\n");
    for (int i = 0; i <= s.lastFrameIndex; ++i) {
        const PointResult& p = s.frames.point(i, 0);
        std::fprintf(out, "%d,%d,%d,%.6g,%.6g,%.6g,%d\n", i, p.dx, p.dy, s.frames[i].peak, p.difference, p.quality,
                     s.frames[i].excluded);
    }
    std::fprintf(err, "aligned %d frames on (%d,%d) with a %d box in %.2f s (%.1f frames/s)\n", s.frameCount,
                 s.alignBox.feature.x, s.alignBox.feature.y, ctx.fft->N, seconds, s.frameCount / std::max(seconds, 1e-9));
    return 0;
}

}  // namespace corvane
