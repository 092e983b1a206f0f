#pragma once
#include <string>
#include <vector>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "support/TempDir.h"

namespace corvane::test {

// Writes every frame of a generated sequence as an 8-bit PNG (f1000.png, f1001.png, …,
// so names sort in frame order) and returns the paths.
inline std::vector<std::string> WriteSamplePngs(const TempDir& dir, const sample::SampleSequence& seq, bool grey) {
    std::vector<std::string> names;
    sample::RgbImage img;
    Bitmap24 bmp;
    for (int k = 0; k < seq.frameCount(); ++k) {
        seq.MakeFrame(k, img);
        sample::ToBitmap24(img, bmp);
        const auto p = dir / ("f" + std::to_string(1000 + k) + ".png");
        WritePng8(p, bmp, grey, kPngFastCompression);
        names.push_back(p.string());
    }
    return names;
}

}  // namespace corvane::test
