#pragma once
#include <string>
#include <vector>

#include "input/SourceTypes.h"

namespace corvane {

struct Context;

// How the names reach SelectFrames. The open dialog returns the focused file first,
// so its list is rotated left by one (the dialog's first name becomes the last
// frame); names from a batch file, the command line or the recent-files list are
// taken as given.
enum class FileOrder { AsGiven, DialogOrder };

enum class SelectionOutcome {
    Failed,       // nothing usable was selected (the reason was shown)
    Sequence,     // frames loaded, stage 1
    SingleImage,  // one still image, stage 5: the caller stacks it at once
};

// Makes the given files the frame source: resets the state, decides the source kind
// (from `type`, or from the first name's extension when kTypeUnknown), fills the name
// table and the frame table, decodes frame 0, clamps oversized frames, and decides
// colour or black-and-white processing.
SelectionOutcome SelectFrames(Context& ctx, std::vector<std::string> files, SourceType type = kTypeUnknown,
                              FileOrder order = FileOrder::AsGiven);

// The caption prefix for a still kind ("Corvane processing BMP: ", …).
const char* ProcessingCaption(SourceKind kind);

// The file's modification time as local "yyyymmdd_hhmmss" ("" when unknown).
std::string FileDateText(const std::string& path);

// Tells the user that a source was cut to the frame limit ("Too many frames").
void TellTooManyFrames(Context& ctx);

// The colour decision after a selection: with AutoDetectColour the mode follows
// IsColourFrame silently; otherwise a mismatch asks (when `mayAsk`).
void DecideColour(Context& ctx, bool mayAsk = true);

// Steps shared by selection and frame lists once frame 0 is decoded: size warnings,
// caption, status, image data, frame table, sliders, colour, checklist.
void FinishSelection(Context& ctx, int lastIndex, const std::vector<std::string>& checklistNames,
                     const std::string& tooLargeText, const char* tooLargeTitle);

}  // namespace corvane
