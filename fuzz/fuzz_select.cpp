// libFuzzer entry for the frame selection over mixed files: the input names up to four
// files, each either one of the small valid frames of the private folder (FuzzFrames.h)
// or a file of a chosen extension made from the input's bytes, and selects them as the
// open dialog would. The frames of the selection (up to 8) are then decoded.
//
// Input layout:
//   byte 0     bits 0-3: the dialog's file type (SourceType, 10 and above: unknown);
//              bit 4: dialog order (the focused file first); bits 5-6: the TIF/FITS
//              stretch setting; bit 7: autodetect colour
//   then up to four records:
//     byte     bit 7 set: the fixture (bits 0-2) named by FixtureNames();
//              clear: a new file with the extension kExtensions[bits 0-3], whose
//              content follows as a 16-bit little-endian length and that many bytes
//              ("@/" in a frame list stands for the private folder)
//
//   - A failed selection is told and leaves no frame count and nothing to align.
//   - A selected sequence has one frame slot and one checklist line per frame, and a
//     frame within the size limit; one still image is a single-image selection.
//   - Every frame either decodes within the size limit or fails with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFrames.h"
#include "input/DecodeFrame.h"
#include "input/FrameList.h"
#include "input/SelectFrames.h"
#include "state/TextUtil.h"

namespace {

using namespace corvane;

const char* const kExtensions[16] = {".bmp", ".png", ".jpg", ".fit", ".ser", ".avi", ".mpg", ".cfl",
                                     ".tif", ".nef", ".BMP", ".fits", ".jpeg", ".txt", ".Png", ""};

void CheckFrame(const ProcessingState& s) {
    if (s.FrameBitmap.empty()) __builtin_trap();
    if (s.frameWidth < 1 || s.frameHeight < 1 || s.frameWidth > MaxFrameSide || s.frameHeight > MaxFrameSide)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    static const fuzz::PrivateFolder folder("select");
    static fuzz::QuietHost host;
    static const bool fixtures = (fuzz::WriteFixtures(folder), true);
    (void)fixtures;
    static const std::vector<std::string> keep = [] {
        std::vector<std::string> k = fuzz::FixtureNames();
        k.push_back("config");
        return k;
    }();
    struct Tidy {
        const fuzz::PrivateFolder& folder;
        ~Tidy() { folder.clearExcept(keep); }
    } tidy{folder};
    if (size < 2) return 0;

    const uint8_t flags = data[0];
    std::vector<std::string> files;
    size_t at = 1;
    while (at < size && files.size() < 4) {
        const uint8_t kind = data[at++];
        if (kind & 0x80) {
            files.push_back((folder / fuzz::FixtureNames()[kind & 7]).string());
            continue;
        }
        size_t length = 0;
        if (at + 2 <= size) length = data[at] | size_t{data[at + 1]} << 8;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        std::string content(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const std::string ext = kExtensions[kind & 15];
        if (ext == ".cfl") {
            content = fuzz::WithFolder(content, folder);
            std::vector<std::string> names;
            for (const std::string& line : SplitLines(content))
                if (std::string name = Trim(line); !name.empty()) names.push_back(name);
            if (!fuzz::NamesStayInside(names, folder)) return 0;
        }
        const fuzz::fs::path file = folder / ("f" + std::to_string(files.size()) + ext);
        if (!folder.write(file, content)) return 0;
        files.push_back(file.string());
    }
    if (files.empty()) return 0;

    // One engine serves every input (its buffers take a while to set up); the form goes
    // back to its defaults, so that no input's settings decide for the next.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine(folder, host);
    fuzz::RestoreDefaults(engine->controls());
    host.messages = 0;
    Context& ctx = engine->context();
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    c.Fittifstretch.itemIndex = ((flags >> 5) & 3) % 3;
    c.AutoDetectColour.checked = (flags & 0x80) != 0;
    const int typeBits = flags & 15;
    const SourceType type = typeBits <= kTypeFrameList ? static_cast<SourceType>(typeBits) : kTypeUnknown;
    const FileOrder order = (flags & 0x10) ? FileOrder::DialogOrder : FileOrder::AsGiven;

    const SelectionOutcome outcome = SelectFrames(ctx, files, type, order);
    if (outcome == SelectionOutcome::Failed) {
        if (host.messages == 0 || s.frameCount != 0 || c.AlignallButton.enabled) __builtin_trap();
        return 0;
    }
    if (outcome == SelectionOutcome::SingleImage) {
        if (s.frameCount != 1 || !s.singleImageMode || c.Selected_FramesChecklist.lines.size() != 1) __builtin_trap();
    } else {
        if (s.frameCount < 1 || s.frameCount > MaxFrames + 1 || s.lastFrameIndex != s.frameCount - 1) __builtin_trap();
        if (static_cast<int>(c.Selected_FramesChecklist.lines.size()) != s.frameCount) __builtin_trap();
    }
    if (static_cast<int>(s.frames.size()) < s.frameCount + 1) __builtin_trap();
    CheckFrame(s);

    for (int i = 0; i < std::min(s.frameCount, 8); ++i) {
        const int told = host.messages;
        if (TryDecodeFrame(ctx, i)) CheckFrame(s);
        else if (host.messages == told) __builtin_trap();
    }
    return 0;
}
