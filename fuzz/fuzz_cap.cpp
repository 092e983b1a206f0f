// libFuzzer entry for the alignment points file (".CAP").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "multipoint/PointsFile.h"
#include "multipoint/PointPlacement.h"

// Parses the input as an alignment points file for a 640 by 480 frame and traps unless success
// matches an empty error, a refusal leaves the content untouched, and each accepted point lies in
// the frame with a consistent box.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::PointsFileContent content;
    content.frame = -12345;  // a refused file must leave the content as it was
    std::string error;
    const bool ok = corvane::ParsePointsFile(text, 640, 480, content, error);
    if (ok != error.empty()) __builtin_trap();
    if (!ok && (content.frame != -12345 || !content.points.empty())) __builtin_trap();
    if (ok) {
        if (content.points.size() > static_cast<size_t>(corvane::kMaxAlignmentPoints)) __builtin_trap();
        for (const corvane::AlignmentPoint& p : content.points) {
            const bool inside = p.x >= 0 && p.y >= 0 && p.x <= 640 && p.y <= 480;
            const bool box = corvane::BoxItemOfSide(p.boxSize) == p.boxItem && p.boxItem >= 0;
            // Padding on both sides must leave part of the box: a box side of 8 allows a zeroPad
            // of at most 3.
            if (!inside || !box || p.zeroPad < 0 || 2 * p.zeroPad >= p.boxSize) __builtin_trap();
        }
    }
    return 0;
}
