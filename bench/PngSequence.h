/*
 * Writes a grey PNG sequence into a folder once and returns the frame paths in order. Later calls
 * reuse the files while the marker file exists.
 */
#pragma once
// The generated grey PNG sequence the alignment and optimiser benchmarks read: made once
// into `dir` (two threads) and reused while `dir/complete` exists.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "input/PngFile.h"
#include "make-sample/Synth.h"

namespace corvane::bench {

inline std::vector<std::string> MakePngSequence(const std::filesystem::path& dir, int frames, int width, int height) {
    std::vector<std::string> names;
    for (int k = 0; k < frames; ++k) {
        char name[32];
        // %04d pads the index, so frame 7 becomes frame_0007.png and names sort in frame order.
        std::snprintf(name, sizeof name, "frame_%04d.png", k);
        names.push_back((dir / name).string());
    }
    // The marker is written only after both threads finish, so an interrupted run is regenerated.
    if (std::filesystem::exists(dir / "complete")) return names;
    std::filesystem::create_directories(dir);
    sample::SampleOptions o;
    o.width = width;
    o.height = height;
    o.colour = false;
    o.seed = 9;
    const sample::SampleSequence seq(o, frames);
    // Each worker takes every second frame from `first`, with its own buffers, so the two write
    // disjoint files.
    auto work = [&](int first) {
        sample::RgbImage img;
        Bitmap24 bmp;
        for (int k = first; k < frames; k += 2) {
            seq.MakeFrame(k, img);
            sample::ToBitmap24(img, bmp);
            WritePng8(names[k], bmp, true, kPngFastCompression);
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    std::ofstream(dir / "complete") << "ok\n";
    return names;
}

}  // namespace corvane::bench
