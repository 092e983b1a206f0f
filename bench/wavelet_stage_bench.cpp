// The wavelet stage as the program runs it, on a generated planet loaded as a single
// stacked image: the six-level layer computation of a 1024 area (grey and colour), the
// recombination + rendering of that area (what every slider release costs), and "Do All"
// over a 4000 x 3000 image with a 1024 area. Times are medians of several runs, in ms.
//
//   wavelet_stage_bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "MedianTime.h"
#include "QuietHost.h"
#include "engine/Engine.h"
#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "wavelets/WaveletStage.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

using bench::MedianMs;

// A 16-bit PNG of the generated planet, grey or colour.
fs::path WritePlanet(const fs::path& folder, int width, int height, bool colour) {
    sample::SampleScene scene(width, height, colour, 7);
    sample::RgbImage img;
    scene.Render(0, 0, img);
    Image48 out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out.row(y)[x * 3 + c] =
                    static_cast<uint16_t>(std::clamp(img.pixel(x, y)[c] * 257.0f, 0.0f, 65535.0f));
    const fs::path path = folder / ((colour ? "colour-" : "grey-") + std::to_string(width) + ".png");
    WritePng16(path, out, width, height, "bench", 1);
    return path;
}

struct Loaded {
    bench::QuietHost host;
    std::unique_ptr<Engine> engine;
};

std::unique_ptr<Loaded> Load(const fs::path& file, bool colour, int area) {
    auto l = std::make_unique<Loaded>();
    Engine::Paths paths;
    paths.registryFile = file.parent_path() / "registry.ini";
    paths.recentFile = file.parent_path() / "MRU.ini";
    paths.workingFolder = file.parent_path();
    l->engine = std::make_unique<Engine>(l->host, paths);
    Controls& c = l->engine->controls();
    c.Colourstack.checked = colour;
    c.Waveletscheme.itemIndex = 0;  // dyadic: spacings 1 .. 32
    l->engine->state().batchMode = true;
    l->engine->Select({file.string()});
    c.Processarea.selectText(std::to_string(area));
    ProcessareaChange(l->engine->context());
    PlaceProcessingArea(l->engine->state());
    TabSheet4Enter(l->engine->context());
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int runs = quick ? 3 : 7;
    const fs::path folder = fs::temp_directory_path() / "corvane-wavelet-stage-bench";
    fs::create_directories(folder);

    std::printf("wavelet stage, 1024 x 1024 area, default kernel, dyadic, median of %d runs (ms)\n", runs);
    std::printf("%-8s %16s %24s\n", "image", "six levels", "recombine + render");
    for (bool colour : {false, true}) {
        auto l = Load(WritePlanet(folder, 1280, 1280, colour), colour, 1024);
        Context& ctx = l->engine->context();
        const double levels = MedianMs(runs, [&] {
            PrepareWaveletInput(ctx);
            ComputeAllLevels(ctx);
        });
        l->engine->controls().Layer1Slider.position = 30;
        const double render = MedianMs(runs * 3, [&] { Change_Layers(ctx); });
        std::printf("%-8s %16.1f %24.1f\n", colour ? "colour" : "grey", levels, render);
    }

    std::printf("\n\"Do All\", 4000 x 3000, 1024 area (ms, %d runs)\n", quick ? 1 : 3);
    for (bool colour : {false, true}) {
        auto l = Load(WritePlanet(folder, 4000, 3000, colour), colour, 1024);
        Context& ctx = l->engine->context();
        const auto tiles = DoAllTiles(4000, 3000, 1024, 1024, 1, 0);
        const double all = MedianMs(quick ? 1 : 3, [&] { CALL_DOALL(ctx); });
        std::printf("%-8s %zu tiles %12.0f\n", colour ? "colour" : "grey", tiles.size() + 1, all);
    }
    fs::remove_all(folder);
    return 0;
}
