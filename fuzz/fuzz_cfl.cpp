// libFuzzer entry for the frame lists (".cfl"): the input is the list's text, "@/"
// standing for the private folder, where small valid frames of every kind lie
// (FuzzFrames.h). The list is selected as the frame source, every frame of it (up to 16)
// is decoded, and the checklist keys the input's last bytes pick are pressed.
//   - The names read are trimmed, never empty and hold no line break.
//   - A refused list is told, leaves no frame count and nothing to align.
//   - An opened list gives one frame slot and one checklist line per name, a frame
//     within the size limit, and frames that either decode within it or fail with a
//     message.
//   - A channel key tags the frame and prefixes its line with "*R*", "*G*", "*B*" or
//     "*L*" exactly once; X takes the prefix away.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFrames.h"
#include "input/DecodeFrame.h"
#include "input/FrameList.h"
#include "input/SelectFrames.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace {

using namespace corvane;

void CheckFrame(const ProcessingState& s) {
    if (s.FrameBitmap.empty()) __builtin_trap();
    if (s.frameWidth < 1 || s.frameHeight < 1 || s.frameWidth > MaxFrameSide || s.frameHeight > MaxFrameSide)
        __builtin_trap();
    if (s.FrameBitmap.width() != s.frameWidth || s.FrameBitmap.height() != s.frameHeight) __builtin_trap();
}

// Presses the keys on checklist lines the bytes pick and follows each line's tag: a line
// reads its tag's prefix, if any, and then its file's name.
void PressKeys(Context& ctx, const std::vector<std::string>& names, const uint8_t* keys, size_t count) {
    CheckList& list = ctx.controls.Selected_FramesChecklist;
    std::vector<char> tags(list.lines.size(), 0);
    for (size_t k = 0; k + 1 < count && !list.lines.empty(); k += 2) {
        const size_t line = keys[k] % list.lines.size();
        const char key = "RGBLXrgblxQ"[keys[k + 1] % 11];
        FrameChecklistKey(ctx, static_cast<int>(line), key);
        const char upper = static_cast<char>(key & ~0x20);
        if (upper == 'X') tags[line] = 0;
        else if (upper != 'Q') tags[line] = upper;
        const std::string prefix = tags[line] ? std::string("*") + tags[line] + "*" : std::string();
        if (list.lines[line].text != prefix + fuzz::fs::path(names[line]).filename().string()) __builtin_trap();
        const int expected = tags[line] == 'R' ? 0 : tags[line] == 'G' ? 1 : tags[line] == 'B' ? 2 : tags[line] == 'L' ? 3 : 255;
        if (ctx.state.ChannelTag[line] != expected) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    static const fuzz::PrivateFolder folder("cfl");
    static fuzz::QuietHost host;
    static const bool fixtures = (fuzz::WriteFixtures(folder), true);
    (void)fixtures;
    static std::vector<std::string> keep = [] {
        std::vector<std::string> k = fuzz::FixtureNames();
        k.push_back("config");
        return k;
    }();

    const fuzz::fs::path file = folder / "input.cfl";
    const std::string text = fuzz::WithFolder(std::string(reinterpret_cast<const char*>(data), size), folder);
    struct Tidy {
        const fuzz::PrivateFolder& folder;
        ~Tidy() { folder.clearExcept(keep); }
    } tidy{folder};
    if (!folder.write(file, text)) return 0;

    std::vector<std::string> names;
    try {
        names = ReadFrameListNames(file.string());
    } catch (const Failure&) {
        __builtin_trap();  // the file is there
    }
    for (const std::string& n : names)
        if (n.empty() || Trim(n) != n || n.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (!fuzz::NamesStayInside(names, folder)) return 0;

    // One engine serves every input (its buffers take a while to set up); the form goes
    // back to its defaults, so that no input's settings decide for the next.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine(folder, host);
    fuzz::RestoreDefaults(engine->controls());
    host.messages = 0;
    Context& ctx = engine->context();
    ProcessingState& s = ctx.state;
    const SelectionOutcome outcome = SelectFrames(ctx, {file.string()});
    if (outcome == SelectionOutcome::SingleImage) __builtin_trap();  // a list is a sequence
    if (outcome == SelectionOutcome::Failed) {
        if (host.messages == 0 || s.frameCount != 0 || ctx.controls.AlignallButton.enabled) __builtin_trap();
        return 0;
    }
    const int count = static_cast<int>(std::min(names.size(), static_cast<size_t>(MaxFrames) + 1));
    if (names.empty() || s.frameCount != count || s.lastFrameIndex != count - 1) __builtin_trap();
    if (static_cast<int>(s.frames.size()) < count + 1) __builtin_trap();
    if (static_cast<int>(ctx.controls.Selected_FramesChecklist.lines.size()) != count) __builtin_trap();
    for (int i = 0; i < count; ++i)
        if (s.FrameNameTable[i] != names[i]) __builtin_trap();
    CheckFrame(s);

    for (int i = 0; i < std::min(count, 16); ++i) {
        const int told = host.messages;
        if (TryDecodeFrame(ctx, i)) CheckFrame(s);
        else if (host.messages == told) __builtin_trap();
    }
    PressKeys(ctx, names, data + size - std::min<size_t>(size, 8), std::min<size_t>(size, 8));
    return 0;
}
