// libFuzzer entry for the project files (".C5P" text and ".C5D" records). An input is
// the text, the line "--C5D--", then the data file's bytes; the source it is read for
// has 10 frames of 160 × 120.
//   - The parsers: a refused text or data file leaves the content as it was; what is
//     accepted holds points inside the frame and sane records, as many as the header says.
//   - The loader, on an engine with 10 such frames selected from a private folder: a
//     refused project is told once and changes no registration; a loaded one leaves the
//     frames aligned with the project's point count.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzFrames.h"
#include "multipoint/PointPlacement.h"
#include "project/ProjectFile.h"

namespace {

using namespace corvane;
constexpr int kLast = 9, kWidth = 160, kHeight = 120;

std::vector<PointResult> Registration(ProcessingState& s) {
    std::vector<PointResult> r;
    for (int i = 0; i <= s.lastFrameIndex; ++i)
        for (const PointResult& p : s.frames.points(static_cast<size_t>(i))) r.push_back(p);
    return r;
}

void Load(std::string_view text, std::string_view bytes) {
    static const fuzz::PrivateFolder folder("project");
    static fuzz::QuietHost host;
    static const std::unique_ptr<Engine> engine = [] {
        std::vector<std::string> names;
        for (int k = 0; k <= kLast; ++k) {
            names.push_back((folder / ("f" + std::to_string(100 + k) + ".png")).string());
            WritePng8(names.back(), fuzz::TestPicture(kWidth, kHeight, k), true);
        }
        auto e = fuzz::MakeEngine(folder, host);
        e->state().batchMode = true;
        if (e->Select(names) != SelectionOutcome::Sequence || e->state().lastFrameIndex != kLast) __builtin_trap();
        return e;
    }();
    const fuzz::RemoveOnExit tidy({folder / "night.C5P", folder / "night.C5D"});
    if (!folder.write(folder / "night.C5P", text) || !folder.write(folder / "night.C5D", bytes)) return;
    ProcessingState& s = engine->state();
    const std::vector<PointResult> before = Registration(s);
    const int stage = s.WorkflowStage, method = s.alignMethod;
    host.messages = 0;
    const bool loaded = Projectloading(engine->context(), folder / "night");
    if (!loaded) {
        const std::vector<PointResult> after = Registration(s);
        if (host.messages != 1 || s.WorkflowStage != stage || s.alignMethod != method || after.size() != before.size() ||
            std::memcmp(after.data(), before.data(), after.size() * sizeof(PointResult)) != 0)
            __builtin_trap();
        return;
    }
    if (s.WorkflowStage != 4 || s.frames.size() < static_cast<size_t>(kLast) + 2) __builtin_trap();
    if (s.alignMethod == 1 ? s.alignPoints.count < 2 || s.alignPointCount != s.alignPoints.count
                           : s.alignPointCount != 1)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n--C5D--\n";
    const size_t cut = input.find(kSeparator);
    const std::string_view text = input.substr(0, cut);
    const std::string_view bytes = cut == std::string_view::npos ? std::string_view() : input.substr(cut + kSeparator.size());

    Load(text, bytes);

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
