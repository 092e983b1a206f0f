// libFuzzer entry for the project files (".C5P" text and ".C5D" records). An input is
// the text, the line "--C5D--", then the data file's bytes; the source it is read for
// has 10 frames of 160 × 120.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "multipoint/PointPlacement.h"
#include "project/ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kLast = 9, kWidth = 160, kHeight = 120;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n--C5D--\n";
    const size_t cut = input.find(kSeparator);
    const std::string_view text = input.substr(0, cut);
    const std::string_view bytes = cut == std::string_view::npos ? std::string_view() : input.substr(cut + kSeparator.size());

    corvane::ProjectContent content;
    content.activeImage = -12345;  // a refused text must leave the content as it was
    std::string error;
    const bool ok = corvane::ParseProjectText(text, kWidth, kHeight, content, error);
    if (ok != error.empty()) __builtin_trap();
    if (!ok) {
        if (content.activeImage != -12345 || !content.points.empty()) __builtin_trap();
        return 0;
    }
    if (content.points.size() > static_cast<size_t>(corvane::kMaxAlignmentPoints)) __builtin_trap();
    for (const corvane::AlignmentPoint& p : content.points)
        if (p.x < 0 || p.y < 0 || p.x > kWidth || p.y > kHeight || corvane::BoxItemOfSide(p.boxSize) != p.boxItem ||
            p.boxItem < 0)
            __builtin_trap();

    bool foreign = false;
    error.clear();
    const bool read = corvane::ParseProjectData(bytes, kLast, kWidth, kHeight, content, error, foreign);
    if (read != error.empty()) __builtin_trap();
    if (!read) {
        if (!content.records.empty()) __builtin_trap();
        return 0;
    }
    const size_t perFrame = content.points.size() >= 2 ? content.points.size() : 1;
    if (content.pointsPerFrame != static_cast<int>(perFrame) || content.records.size() != (kLast + 1) * perFrame)
        __builtin_trap();
    for (const corvane::PointResult& r : content.records)
        if (!std::isfinite(r.quality) || !std::isfinite(r.difference) || r.dx < -kWidth || r.dx > kWidth ||
            r.dy < -kHeight || r.dy > kHeight)
            __builtin_trap();
    return 0;
}
