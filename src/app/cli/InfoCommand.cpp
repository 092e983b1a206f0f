/*
 * Implements the info command. The given paths are selected as a frame source by a fresh Engine in
 * batch mode, the same way a processing run reads them. A description of the source is then
 * printed on out: its kind, frame count, frame size, colour mode, and a line or more that depends
 * on the kind. Messages from the selection itself go to err through the ConsoleHost.
 */
#include "InfoCommand.h"

#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "input/SourceReaders.h"

namespace corvane {

namespace {
const char* KindText(SourceKind kind) {
    switch (kind) {
        case SourceKind::Video: return "AVI";
        case SourceKind::Bitmap: return "BMP";
        case SourceKind::Fits: return "FIT";
        case SourceKind::Jpeg: return "JPG";
        case SourceKind::Tiff: return "TIF";
        case SourceKind::Png: return "PNG";
        case SourceKind::Ser: return "SER";
        case SourceKind::Raw: return "RAW";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}
}  // namespace

int RunInfo(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err) {
    ConsoleHost host(err);
    Engine engine(host);
    ProcessingState& s = engine.state();
    s.batchMode = true;  // prepared names, no questions
    s.silentFiles = paths;
    const SelectionOutcome outcome = engine.Select(paths);
    // Batch mode is needed only while files are selected; it is cleared before anything is
    // printed.
    s.batchMode = false;
    // Only an outright failure ends with status 1; a single picture is still described.
    if (outcome == SelectionOutcome::Failed) return 1;

    const Controls& c = engine.controls();
    std::fprintf(out, "kind: %s%s\n", KindText(s.sourceKind), s.wide16 ? " (16 bit)" : "");
    std::fprintf(out, "frames: %d%s\n", s.frameCount, outcome == SelectionOutcome::SingleImage ? " (single image)" : "");
    std::fprintf(out, "size: %dx%d\n", s.frameWidth, s.frameHeight);
    // The source size is printed only when it differs from the frame size.
    if (s.sourceWidth != s.frameWidth || s.sourceHeight != s.frameHeight)
        std::fprintf(out, "source size: %dx%d\n", s.sourceWidth, s.sourceHeight);
    std::fprintf(out, "colour: %s\n", c.Colourstack.checked ? "colour" : "grey");
    if (s.sourceKind == SourceKind::Video) {
        std::fprintf(out, "codec: %s%s\n", s.codecText.c_str(), s.video16 ? " (16 bit)" : "");
        // Each video of the source gets one line, numbered from 1, with its first and last frame
        // index.
        for (int k = 0; k < s.videoCount; ++k)
            std::fprintf(out, "video %d: %s frames %d-%d\n", k + 1, s.videoList[k].name.c_str(), s.videoList[k].firstIndex,
                         s.videoList[k].lastIndex);
    } else if (s.isSer) {
        // A SER source shows its header's bit depth and colour code, plus the debayer pattern when
        // debayering is switched on.
        const SerHeader& h = engine.context().sources->ser.header();
        std::fprintf(out, "ser: %s, %d bits, colour code %d%s%s\n", s.videoName.c_str(), h.bitsPerSample, h.colourCode,
                     c.Avidebay.checked ? " (debayered " : "",
                     c.Avidebay.checked ? (c.debayergroup.text() + ")").c_str() : "");
    } else {
        // For a sequence of stills, the name of the first frame is printed.
        std::fprintf(out, "first: %s\n", s.FrameNameTable[0].c_str());
    }
    return 0;
}

}  // namespace corvane
