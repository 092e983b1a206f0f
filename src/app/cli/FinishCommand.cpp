/*
 * Runs the finish command. It parses the finishing options, the input and the -o output, and loads
 * the input as a single colour image. It then either sharpens and saves it directly or, when the
 * options reshape it, sharpens it, shapes it and writes the result.
 */
#include "FinishCommand.h"

#include "ConsoleHost.h"
#include "FinishOptions.h"
#include "WaveletCommand.h"
#include "engine/Engine.h"
#include "state/Failure.h"

namespace corvane {

int RunFinish(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    std::string input, output;
    Finishing finishing;
    bool ok = true;
    // Parsing stops at the first bad argument; anything that is not a finishing option goes to
    // TakeImageArgument as the input or output.
    for (size_t i = 0; i < args.size() && ok; ++i) {
        if (ParseFinishingOption(args, i, finishing, ok, err, "finish")) continue;
        TakeImageArgument(args, i, input, output, ok, err, "finish");
    }
    if (ok && finishing.reshapes() && !FinishedTypeKnown(output)) {
        std::fprintf(err, "corvane-cli finish: a turned, flipped, cropped, resized or saturated result is written "
                          "as .png, .tif, .bmp or .jpg\n");
        ok = false;
    }
    if (!ok || input.empty() || output.empty()) {
        std::fprintf(err, "usage: corvane-cli finish STACK.png|tif|fit -o OUT.png|tif|fit|bmp|jpg "
                          "[--rgb-align auto|RX,RY,BX,BY] [--gamma G | --curve FILE.cgs] [--saturation S] "
                          "[--rotate DEG] [--flip h|v|hv] [--crop X,Y,W,H] [--resize F]\n");
        // Bad usage exits with 2, failures during the run with 1.
        return 2;
    }
    ConsoleHost host(err);
    Engine engine(host);
    engine.state().batchMode = true;
    engine.state().silentFiles = {input};
    // The colour stack setting is made before Select reads the file.
    engine.controls().Colourstack.checked = true;
    if (engine.Select({input}) != SelectionOutcome::SingleImage) {
        std::fprintf(err, "corvane-cli finish: %s is not a single image that can be read\n", input.c_str());
        return 1;
    }
    if (!PrepareFinishing(engine, finishing, out, err)) return 1;
    if (!finishing.reshapes()) return SharpenAndSave(engine, WaveletOptions{}, output, out, err);
    if (const int status = Sharpen(engine, WaveletOptions{}); status != 0) return status;
    // A Failure thrown while shaping or writing is printed and ends the run with 1; on success the
    // absolute path goes to out.
    try {
        const Image48 image = ShapeFinished(engine, finishing);
        const std::filesystem::path path = std::filesystem::absolute(output);
        WriteFinished(path, image);
        std::fprintf(out, "%s\n", path.string().c_str());
        std::fprintf(err, "finished %dx%d\n", image.width(), image.height());
    } catch (const Failure& f) {
        std::fprintf(err, "corvane-cli finish: %s\n", f.text().c_str());
        return 1;
    }
    return 0;
}

}  // namespace corvane
