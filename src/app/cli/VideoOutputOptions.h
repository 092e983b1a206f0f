#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

struct Context;

// The videos `stack` writes after the stack: `--registered-video FILE.avi` (a FILE ending
// in .bmp writes the numbered bitmap sequence) with `--registered-size box|max`, and
// `--integrated-video FILE.avi --integrate N` with `--integrate-method average|compressed`;
// `--codec FOURCC` for both AVIs.
struct VideoOutputOptions {
    std::string registered;
    int registeredSize = 0;  // Registeravichoice: 0 the align box, 1 the area all frames share
    std::string codec;       // four-character code; empty: uncompressed
    std::string integrated;
    int integrate = 0;       // Integratestep
    int method = 0;          // MethodIntegratedAVI: 0 moving average, 1 compressed
    bool any() const { return !registered.empty() || !integrated.empty(); }
};

// Takes args[i] (and its value) when it is one of the options above: returns true with
// `ok` false after printing the problem when its value is wrong.
bool ParseVideoOutputOption(const std::vector<std::string>& args, size_t& i, VideoOutputOptions& o, bool& ok,
                            std::FILE* err);

// Checks the options together (an integrated video needs --integrate); false after saying why.
bool CheckVideoOutputOptions(const VideoOutputOptions& o, std::FILE* err);

// Writes the videos the options ask for from the aligned and stacked source; prints the
// files written to `out`. Returns the exit status: 0 when every video was written.
int WriteVideoOutputs(Context& ctx, const VideoOutputOptions& o, std::FILE* out, std::FILE* err);

}  // namespace corvane
