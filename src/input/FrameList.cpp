/*
 * Reads a frame list file into trimmed, non-empty names, installs them as the frame source, and
 * handles channel-tag keys on the frame checklist. OpenFrameList fills the name table and the
 * checklist together, so row i and FrameNameTable[i] start out naming the same file. It resets
 * every ChannelTag and decodes frame 0 before it sizes the frame table from the list length.
 * FrameChecklistKey later edits one row's text and the ChannelTag of the frame that row shows,
 * going through rankList when the list is rank ordered.
 */
#include "input/FrameList.h"

#include <string_view>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "input/DecodeFrame.h"
#include "input/SelectFrames.h"
#include "input/SourceTypes.h"
#include "state/AtomicFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

// Trim runs before the emptiness test, so a line holding only blanks is dropped rather than kept
// as an empty name.
std::vector<std::string> ReadFrameListNames(const std::string& path) {
    std::vector<std::string> names;
    for (const std::string& line : SplitLines(ReadWholeFile(path)))
        if (std::string name = Trim(line); !name.empty()) names.push_back(std::move(name));
    return names;
}

bool OpenFrameList(Context& ctx, const std::string& path) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    std::vector<std::string> names;
    try {
        names = ReadFrameListNames(path);
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        return false;
    }
    if (names.empty()) {
        ctx.host.message("Frame list error", "The frame list " + path + " holds no frames");
        return false;
    }
    // After the warning, names past kNameTableSize are cut off, and only the first kNameTableSize
    // are loaded.
    if (names.size() > static_cast<size_t>(kNameTableSize)) {
        TellTooManyFrames(ctx);
        names.resize(kNameTableSize);
    }

    c.Selected_FramesChecklist.lines.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        s.FrameNameTable[i] = names[i];
        c.Selected_FramesChecklist.lines.push_back({fs::path(names[i]).filename().string(), true});
    }
    // Tags from an earlier source are cleared so that no stale channel applies to the new names.
    std::fill(s.ChannelTag.begin(), s.ChannelTag.end(), kChannelUnknown);
    // The folder of the last name, not the first, is stored under Files/Dir; a bare file name has
    // an empty parent, and then nothing is written.
    const fs::path lastFolder = fs::path(names.back()).parent_path();
    if (!lastFolder.empty()) ctx.registry.write("Files", "Dir", lastFolder.string());

    // The ending of the first name sets the kind for the whole list, and Lasttype is JPG only when
    // that name ends in "jpg" in any case; otherwise it is BMP.
    s.SetSourceKind(KindFromNameEnding(names[0]));
    s.stillSequence = true;
    ctx.registry.write("Files", "Lasttype", EndsWithNoCase(names[0], "jpg") ? "JPG" : "BMP");
    c.WindowCaption.caption = ProcessingCaption(s.sourceKind) + names[0];
    c.Objectnameedit.text = fs::path(names[0]).stem().string();
    c.Datetimeedit.text = FileDateText(names[0]);
    s.saveDefaultName = c.Objectnameedit.text;

    // Frame 0 must decode before the sizes below are read from the state; on failure the name
    // table and checklist stay filled, but the frame counts are left unchanged.
    if (!TryDecodeFrame(ctx, 0)) return false;
    // A first frame that is too large only warns; loading goes on with the frameWidth and
    // frameHeight the decoder left.
    if (s.sourceWidth > MaxFrameSide || s.sourceHeight > MaxFrameSide)
        ctx.host.message("Frame size error", "BMP or JPEG too large  !!!!");
    s.workWidth = s.frameWidth;
    s.workHeight = s.frameHeight;
    s.lastFrameIndex = static_cast<int>(names.size()) - 1;
    s.frameCount = static_cast<int>(names.size());
    // The table gets one entry more than there are frames: 10 names give lastFrameIndex 9,
    // frameCount 10 and 11 entries.
    ResizeFrameTable(s, s.frameCount + 1);
    s.frames.clearFirst(s.frames.size(), false);
    // A project can be kept under the list's name.
    ctx.controls.ProjectSave.enabled = true;
    return true;
}

void FrameChecklistKey(Context& ctx, int line, char key) {
    CheckList& list = ctx.controls.Selected_FramesChecklist;
    // Rows outside the checklist or beyond the name table are ignored.
    if (line < 0 || line >= static_cast<int>(list.lines.size()) || line >= kNameTableSize) return;
    uint8_t tag;
    switch (key) {
        case 'R': case 'r': tag = 0; break;
        case 'G': case 'g': tag = 1; break;
        case 'B': case 'b': tag = 2; break;
        case 'L': case 'l': tag = 3; break;
        case 'X': case 'x': tag = kChannelUnknown; break;
        default: return;
    }
    std::string& text = list.lines[line].text;
    // The row shows the frame of that rank once the list is in rank order.
    const ProcessingState& s = ctx.state;
    const int frame = s.rankOrdered && static_cast<size_t>(line) < s.rankList.size() ? s.rankList[line].frameIndex : line;
    // Only a prefix this key put there comes off: a file's own name may start with '*'.
    const bool prefixed = s.ChannelTag[frame] != kChannelUnknown && text.size() >= 3 && text[0] == '*' &&
                          text[2] == '*' && std::string_view("RGBL").find(text[1]) != std::string_view::npos;
    if (prefixed) text.erase(0, 3);
    // The stored letter is upper case whichever case was pressed.
    if (tag != kChannelUnknown) text = std::string("*") + static_cast<char>(std::toupper(key)) + "*" + text;
    ctx.state.ChannelTag[frame] = tag;
}

}  // namespace corvane
