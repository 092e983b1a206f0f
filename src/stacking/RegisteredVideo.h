#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct Context;

// What a registered or integrated video run wrote.
struct VideoOutput {
    std::vector<std::filesystem::path> files;  // the AVI, or every bitmap of the sequence
    int frames = 0;
    int width = 0, height = 0;
};

// The frames a registered video holds, in the order they are written: of the ranks 0 ..
// the stack slider's maximum, those not excluded (with "Limit on difference" also within
// the difference cut-off and at least as good as the frame at the stack slider), by frame
// number unless "Sort On Quality" is checked.
std::vector<int> RegisteredFrames(const Context& ctx);

// "Save Registered": every chosen frame cut out around its aligned position ("Alignment
// area": the align box around the moved feature; "Maximum area": the area all chosen
// frames share; odd sides less one) and written as an AVI at 300 frames per second, or
// with "as BMP" as the sequence NAME00000.bmp, NAME00001.bmp, … An empty name takes the
// proposed save name. Asks before replacing; the writing can be cancelled between frames
// (an AVI is then not written at all). Failures are told through the host; the result is
// empty then.
VideoOutput SaveRegisteredAVI(Context& ctx, const std::string& chosenName = {});

// "Save Integrated": every video frame is a stack of neighbouring frames of the stack
// range, in frame order — "Moving average": a window of `Integratestep` frames moved by
// one frame (the first and last stacks repeated at the ends, so the video has as many
// frames as were chosen); "Compressed ": consecutive groups of that many frames. Written
// at 30 frames per second with the codec of the list. The stacks run quietly; the frames'
// exclusion marks and the stack slider are put back at the end, also after a cancel or a
// failure.
VideoOutput IntegratedClick(Context& ctx, const std::string& chosenName = {});

}  // namespace corvane
