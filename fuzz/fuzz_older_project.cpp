// libFuzzer entry for the older project text (".csp"): the parser alone, without a source.
//   - A refused text says why and leaves the parsed project as it was.
//   - An accepted one holds a frame count within the limit and, for every frame, one
//     exclusion and one result a point (a bounded number in all); every index it kept lies inside the sequence,
//     every number is finite, every point has a valid box, and a ranking orders each
//     frame once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "multipoint/PointPlacement.h"
#include "project/OlderProject.h"
#include "state/ProcessingState.h"

namespace {

using namespace corvane;

bool Finite(const OlderFrameResult& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.difference) && std::isfinite(r.quality);
}

void Check(const OlderProject& p) {
    const int n = p.sequenceLength;
    if (n < 1 || n > MaxFrames || p.excluded.size() != static_cast<size_t>(n)) __builtin_trap();
    if (p.refFrame < 0 || p.refFrame >= n || p.usedFrames < 0 || p.usedFrames > n) __builtin_trap();
    if (p.results.empty() || p.results.size() != std::max<size_t>(p.points.size(), 1)) __builtin_trap();
    if (static_cast<int64_t>(p.results.size()) * n > kMaxOlderPointResults) __builtin_trap();
    for (const auto& list : p.results) {
        if (list.size() != static_cast<size_t>(n)) __builtin_trap();
        for (const OlderFrameResult& r : list)
            if (!Finite(r)) __builtin_trap();
    }
    if (!p.secondField.empty() && p.secondField.size() != static_cast<size_t>(n)) __builtin_trap();
    for (const OlderFrameResult& r : p.secondField)
        if (!Finite(r)) __builtin_trap();
    if (p.points.size() == 1 || p.points.size() > static_cast<size_t>(kMaxAlignmentPoints)) __builtin_trap();
    for (const AlignmentPoint& a : p.points)
        if (a.x < 0 || a.y < 0 || a.boxItem < 0 || BoxItemOfSide(a.boxSize) != a.boxItem) __builtin_trap();
    if (!p.ranking.empty()) {
        if (p.ranking.size() != static_cast<size_t>(n)) __builtin_trap();
        std::vector<uint8_t> seen(static_cast<size_t>(n), 0);
        for (int f : p.ranking) {
            if (f < 0 || f >= n || seen[static_cast<size_t>(f)]) __builtin_trap();
            seen[static_cast<size_t>(f)] = 1;
        }
    }
    for (const OlderProjectVideo& v : p.videos)
        if (v.start < 0 || v.stop >= n || v.stop < v.start - 1) __builtin_trap();
    if (!std::isfinite(p.resampleValue) || p.resampleValue < 1 || p.resampleValue > 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool calibration : {false, true}) {
        OlderProject p;
        p.sequenceLength = -12345;  // a refused text must leave the project as it was
        std::string error;
        const bool ok = ParseOlderProject(text, calibration, calibration, p, error);
        if (ok != error.empty()) __builtin_trap();
        if (!ok) {
            if (p.sequenceLength != -12345 || !p.excluded.empty()) __builtin_trap();
            continue;
        }
        Check(p);
        if (!calibration && (!p.darkFile.empty() || !p.flatFile.empty())) __builtin_trap();
    }
    return 0;
}
