#pragma once
#include <filesystem>
#include <vector>

// The two per-frame tables the benchmark compares: make-sample's truth.csv and the
// frames.csv that "corvane-cli process --frames-csv" writes.
namespace corvane::bench {

// truth.csv: the frame's content shift relative to frame 0 and its blur sigma.
struct TruthRow {
    int frame = 0;
    double dx = 0.0, dy = 0.0, seeing = 0.0;
};

// frames.csv: the whole-pixel and sub-pixel shift the program found (stack cell (x, y)
// takes the frame's pixel (x + dx, y + dy)), its quality, rank (0 = best) and whether the
// frame went into the stack.
struct FrameRow {
    int frame = 0;
    double dx = 0.0, dy = 0.0, sx = 0.0, sy = 0.0, quality = 0.0;
    int rank = 0;
    bool kept = false;
};

// Read by column name, so extra or reordered columns do no harm. Rows come back in
// frame order, one per frame 0 … n − 1. Throw std::runtime_error naming the file and
// line when a column is missing, a cell is not a number or a frame is missing or repeated.
std::vector<TruthRow> ReadTruthCsv(const std::filesystem::path& path);
std::vector<FrameRow> ReadFramesCsv(const std::filesystem::path& path);

}  // namespace corvane::bench
