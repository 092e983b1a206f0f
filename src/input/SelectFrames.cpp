/*
 * Makes a chosen set of files the frame source. SelectFrames runs SelectSource, which resets the
 * controls and the state, checks the first file and lists its alignment-point files. It then
 * branches on the type: videos go to OpenVideoSelection, frame lists to OpenFrameList, and still
 * files or a SER file to SelectStills, which decodes frame 0. Every branch but a single still ends
 * in FinishSelection, which clamps the frame size, sizes the frame table and sets the sliders,
 * checklist and colour mode from frame 0. Everything works on ctx.state and ctx.controls, so the
 * reset has to come before any reading, and frame 0 has to be decoded before FinishSelection reads
 * its size.
 */
#include "input/SelectFrames.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "final/ToneControls.h"
#include "input/DecodeFrame.h"
#include "input/FrameList.h"
#include "input/SerFile.h"
#include "input/SourceReaders.h"
#include "input/VideoSelection.h"
#include "stacking/EnlargeStyle.h"
#include "state/MemoryReport.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// A bare name such as "m42.avi" has an empty parent, so the current working directory stands in;
// the folder scans and the registry's "Dir" entry then always get a usable folder.
std::string FolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? fs::current_path().string() : folder.string();
}

std::string StemOf(const std::string& path) { return fs::path(path).stem().string(); }

// The kind of frames a message speaks of.
const char* KindLabel(SourceKind kind) {
    switch (kind) {
        case SourceKind::Bitmap: return "BMP";
        case SourceKind::Jpeg: return "JPG";
        case SourceKind::Fits: return "FIT";
        case SourceKind::Tiff: return "TIF";
        case SourceKind::Png: return "PNG";
        case SourceKind::Raw: return "RAW";
        case SourceKind::Ser: return "SER";
        case SourceKind::Video: return "Video";
    }
    // Reached only for a value outside the eight listed kinds.
    return "Video";
}

// Step 2: what every new selection resets before anything is read.
void ResetControls(Context& ctx, bool& previewFullWasOn) {
    Controls& c = ctx.controls;
    c.AlignallButton.enabled = true;
    c.AlignallButton.visible = true;
    // A new source has no project yet: the default one is offered only when it exists.
    c.ProjectSave.enabled = c.ProjectLoad.enabled = false;
    c.AlignallButton.hint = "Press to start image alignment";
    c.FFT_Group.visible = true;
    c.UseReference.checked = false;
    c.UseReference.enabled = false;
    // SelectSource turns the full preview back on only when a sequence loads, so single images and
    // failures leave it off.
    previewFullWasOn = c.PreviewFull.checked;
    c.PreviewFull.checked = false;
    c.Alignmethod.itemIndex = 0;
    c.Multipoint.checked = false;
    ctx.state.alignPointCount = 1;
    ctx.state.singleImageMode = false;
    ResetForNewSelection(ctx.state);
    ResetRenderForNewImageSet(ctx);
    // Nothing of the previous source's frames and stack stays on show.
    c.WindowCaption.caption = "Corvane";
    c.Frames.caption.clear();
    c.StatusBartext2.caption.clear();
    c.Statusbartext3.caption.clear();
    for (Button* b : {&c.LimitButton, &c.OptimizeButton, &c.OptimizeStackButton, &c.StackButton, &c.SigmaStackButton})
        b->enabled = false;
}

// Step 6: the saved alignment-point files that belong to this source.
void FillAlignPointFiles(Context& ctx, const std::string& first) {
    Controls& c = ctx.controls;
    c.CAPlist.items.clear();
    c.CAPlist.itemIndex = -1;
    const std::string stem = StemOf(first);
    std::error_code ec;
    // With the error_code overload, a folder that cannot be read gives an empty range instead of
    // throwing, and the label then reads "Alignpointfiles:0".
    for (const auto& entry : fs::directory_iterator(FolderOf(first), ec)) {
        const std::string name = entry.path().filename().string();
        // Only points files: the source's own video or frames share the prefix too.
        if (StartsWithNoCase(name, stem) && EndsWithNoCase(name, ".cap")) c.CAPlist.items.push_back(entry.path().string());
    }
    // Sorting the full paths puts the files of one folder in name order, whatever order the
    // directory gives.
    std::sort(c.CAPlist.items.begin(), c.CAPlist.items.end());
    c.CAPlistLabel.caption = "Alignpointfiles:" + std::to_string(c.CAPlist.items.size());
}

// Step 9.2: whether FITS, RAW and TIFF levels are stretched.
void DecideStretch(Context& ctx, SourceKind kind) {
    const char* title = kind == SourceKind::Fits ? "Fit format"
                        : kind == SourceKind::Raw ? "16 bit Raw format"
                        : kind == SourceKind::Tiff ? "Tiff format"
                                                   : nullptr;
    // Only FITS, RAW and TIFF ask; any other kind leaves stretchIntensity as it was.
    if (!title) return;
    ChoiceBox& setting = ctx.controls.Fittifstretch;
    // Item 1 means always stretch and item 2 never; any other item asks. A ticked box stores the
    // answer as 1 or 2, so later selections no longer ask.
    if (setting.itemIndex == 1) {
        ctx.state.stretchIntensity = true;
    } else if (setting.itemIndex == 2) {
        ctx.state.stretchIntensity = false;
    } else {
        Answer a = ctx.Ask({title, "Stretch intensity-levels ", kYes | kNo, "Make my choice the default for TIF/FITS",
                            false, kYes});
        ctx.state.stretchIntensity = a.button == kYes;
        if (a.checkBox) setting.itemIndex = ctx.state.stretchIntensity ? 1 : 2;
    }
}

// Fills the name table, cut to its capacity with the frame-limit message.
void FillNameTable(Context& ctx, const std::vector<std::string>& names) {
    ProcessingState& s = ctx.state;
    size_t count = names.size();
    // Names beyond the table's capacity are dropped after one message; the caller's later counts
    // cap at kNameTableSize too.
    if (count > static_cast<size_t>(kNameTableSize)) {
        TellTooManyFrames(ctx);
        count = kNameTableSize;
    }
    for (size_t i = 0; i < count; ++i) s.FrameNameTable[i] = names[i];
    // Every channel tag is cleared, not only those of the names just stored.
    std::fill(s.ChannelTag.begin(), s.ChannelTag.end(), kChannelUnknown);
}

// Step 9.5 for stills and frame lists.
void SetSourceCaption(Context& ctx, const std::string& first) {
    Controls& c = ctx.controls;
    // The frame size is appended later by FinishSelection.
    c.WindowCaption.caption = ProcessingCaption(ctx.state.sourceKind) + first;
    c.Objectnameedit.text = StemOf(first);
    c.Datetimeedit.text = FileDateText(first);
    ctx.state.saveDefaultName = StemOf(first);
}

// Step 9.10: one still image is stacked at once and goes to the Wavelets tab.
void EnterSingleImageMode(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    s.singleImageMode = true;
    if (IsColourFrame(s.FrameBitmap)) c.Colourstack.checked = c.Colourprocess2.checked = true;
    if (s.sourceKind == SourceKind::Fits) c.Colourstack.checked = false;
    s.WorkflowStage = 5;
    c.AlignallButton.visible = false;
    c.FFT_Group.visible = false;
    // The alignment feature starts at the frame centre: a 640 × 480 frame gives (320, 240).
    s.alignBox.feature = {s.frameWidth / 2, s.frameHeight / 2};
    SetupImageData(s, c, s.frameWidth, s.frameHeight);
    PlaceProcessingArea(s);
    s.lastFrameIndex = 0;
    s.frameCount = 1;
    // The table gets one slot more than the single frame, as FinishSelection sizes it at count +
    // 1.
    ResizeFrameTable(s, 2);
    s.frames[0].excluded = 0;
    s.rankList.assign(2, RankEntry{0, 1.0f, 0, 0, 0});
    c.StackSlider.maxValue = c.StackSlider.position = 0;
    c.LimitStack.value = 1;
    c.Selected_FramesChecklist.lines = {{fs::path(s.FrameNameTable[0]).filename().string(), true}};
}

// Step 11: a project saved for this source can be loaded.
void OfferProject(Context& ctx, const std::string& first) {
    // The project file is "<stem>.C5P", compared without case. The first match enables loading;
    // ProjectLoad stays disabled from ResetControls when none is found.
    const std::string wanted = StemOf(first) + ".C5P";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FolderOf(first), ec))
        if (EqualsNoCase(entry.path().filename().string(), wanted)) {
            ctx.controls.ProjectLoad.enabled = true;
            ctx.controls.ProjectMenu.checked = true;
            return;
        }
}

// Step 9: a sequence of still files (or one still file).
SelectionOutcome SelectStills(Context& ctx, SourceType type, const std::vector<std::string>& names) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    const SourceTypeInfo& info = SourceTypeOf(type);
    // The kind is set before DecideStretch, which chooses its question by kind.
    s.SetSourceKind(info.kind);
    s.stillSequence = true;
    if (type == kTypeRaw) s.wide16 = true;
    DecideStretch(ctx, info.kind);
    // SER frames are numbered, not files, so the frame-list buttons are hidden for it.
    for (Button* b : {&c.SaveFramelistbutton, &c.SortFramelist, &c.Addframelistbutton, &c.Emptyframelistbutton}) b->visible = type != kTypeSer;
    ctx.registry.write("Files", "Lasttype", info.lastType);

    // The table must be filled before SetSourceCaption reads FrameNameTable[0].
    FillNameTable(ctx, names);
    ctx.registry.write("Files", "Dir", FolderOf(names[0]));
    SetSourceCaption(ctx, s.FrameNameTable[0]);
    // For SER this is the name OfferProject looks up.
    s.videoName = names[0];
    s.lossyVideo = false;

    int serFrames = 0;
    if (type == kTypeSer) {
        // The SER reader reads frame 0 itself; frames are then named by number.
        if (!OpenSer(ctx, names[0])) {
            s.WorkflowStage = 0;
            return SelectionOutcome::Failed;
        }
        const SerReader& ser = ctx.sources->ser;
        // Frames beyond the name table get no name and no slot.
        serFrames = std::min(ser.frameCount(), kNameTableSize);
        // truncated is when the file holds fewer whole frames than its header announces; the
        // message gives both counts.
        if (ser.truncated())
            ctx.host.message("SER file", names[0] + " ends early: " + std::to_string(ser.frameCount()) + " of " +
                                             std::to_string(ser.header().frameCount) + " frames are whole");
        for (int i = 0; i < serFrames; ++i) s.FrameNameTable[i] = "Frame " + std::to_string(i);
        c.WindowCaption.caption = ProcessingCaption(s.sourceKind) + names[0] + " 0";
        // For SER the size comes from the bitmap OpenSer drew from frame 0, and each side is
        // clamped here.
        s.sourceWidth = s.FrameBitmap.width();
        s.sourceHeight = s.FrameBitmap.height();
        s.frameWidth = std::min(s.sourceWidth, MaxFrameSide);
        s.frameHeight = std::min(s.sourceHeight, MaxFrameSide);
    } else {
        // A failed decode of frame 0 puts the workflow back to stage 0, so nothing downstream runs
        // on a half-set source.
        if (!TryDecodeFrame(ctx, 0)) {
            s.WorkflowStage = 0;
            return SelectionOutcome::Failed;
        }
    }
    if (type == kTypeRaw) {
        const std::string lower = ToLower(names[0]);
        // Canon and Nikon extensions preset the RAW pattern choice; other RAW files keep the
        // current choice.
        if (lower.ends_with(".crw") || lower.ends_with(".cr2")) c.PURE_RAWPATTERN.itemIndex = 2;
        else if (lower.ends_with(".nef")) c.PURE_RAWPATTERN.itemIndex = 0;
    }
    // This only warns; the clamping itself happens in FinishSelection.
    if (s.sourceWidth > MaxFrameSide || s.sourceHeight > MaxFrameSide)
        ctx.host.message("File warning", std::string(KindLabel(s.sourceKind)) + " frames too large (max " +
                                             std::to_string(MaxFrameSide) + "x" + std::to_string(MaxFrameSide) + " !!!");
    // Three names give 2, and the index never passes kNameTableSize − 1; for SER it follows the
    // frames kept above.
    const int lastIndex = type == kTypeSer ? serFrames - 1
                                           : static_cast<int>(std::min(names.size(), static_cast<size_t>(kNameTableSize))) - 1;
    c.Showalignpoints.enabled = true;
    // A single SER file still holds many frames, so only a single still file becomes a single
    // image.
    if (names.size() == 1 && type != kTypeSer) {
        EnterSingleImageMode(ctx);
        return SelectionOutcome::SingleImage;
    }
    std::vector<std::string> lines;
    lines.reserve(lastIndex + 1);
    for (int i = 0; i <= lastIndex; ++i) lines.push_back(fs::path(s.FrameNameTable[i]).filename().string());
    // FinishSelection may cut lastIndex further, to MaxFrames.
    FinishSelection(ctx, lastIndex, lines, std::string(KindLabel(s.sourceKind)) + " frame too large !!!!", "File warning");
    // Words read against the SER byte-order flag are worth a word on the status line.
    if (type == kTypeSer)
        if (const std::string note = SerByteOrderNote(ctx.sources->ser); !note.empty()) c.StatusBartext2.caption += " " + note;
    return SelectionOutcome::Sequence;
}

}  // namespace

void TellTooManyFrames(Context& ctx) {
    ctx.host.message("Too many frames", "Warning : maximum processing limit is " + std::to_string(MaxFrames) + " frames ");
}

const char* ProcessingCaption(SourceKind kind) {
    switch (kind) {
        case SourceKind::Bitmap: return "Corvane processing BMP: ";
        case SourceKind::Jpeg: return "Corvane processing JPG: ";
        case SourceKind::Fits: return "Corvane processing FIT: ";
        case SourceKind::Tiff: return "Corvane processing TIF: ";
        case SourceKind::Png: return "Corvane processing PNG: ";
        case SourceKind::Raw: return "Corvane processing RAW: ";
        case SourceKind::Ser: return "Corvane processing SER: ";
        case SourceKind::Video: return "Corvane processing AVI: ";
    }
    return "Corvane processing: ";
}

std::string FileDateText(const std::string& path) {
    std::error_code ec;
    const auto ftime = fs::last_write_time(path, ec);
    if (ec) return {};
    // file_clock and system_clock need not share an epoch, so the time is converted before
    // to_time_t.
    const auto sys = std::chrono::file_clock::to_sys(ftime);
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    // The 15 characters of yyyymmdd_hhmmss and the terminator fit in the 32-byte buffer.
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
    return buf;
}

void DecideColour(Context& ctx, bool mayAsk) {
    Controls& c = ctx.controls;
    const bool colour = IsColourFrame(ctx.state.FrameBitmap);
    auto setColour = [&](bool on) {
        c.Colourstack.checked = c.Colourprocess2.checked = on;
        c.LRGB.enabled = c.LRGB2.enabled = on;
    };
    // With auto-detection on, the mode follows the frame without asking, in either direction.
    if (c.AutoDetectColour.checked) {
        setColour(colour);
        return;
    }
    // No question when asking is not allowed or the current setting already matches the frame.
    if (!mayAsk || colour == c.Colourstack.checked) return;
    const Answer a = ctx.Ask({colour ? "Colourimage" : "B/W image",
                              colour ? "Image seems to be in colour, process in colour ?"
                                     : "Image seems to be B/W, process in B/W ?",
                              kYes | kNo, "Do not ask this again, autodetect colour/B-W ", false, kYes});
    // "No" keeps the current mode; whatever the box was left at becomes AutoDetectColour for later
    // selections.
    if (a.button == kYes) setColour(colour);
    c.AutoDetectColour.checked = a.checkBox;
}

void FinishSelection(Context& ctx, int lastIndex, const std::vector<std::string>& checklistNames,
                     const std::string& tooLargeText, const char* tooLargeTitle) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // Each side is clamped on its own: only a side above MaxFrameSide becomes MaxFrameSide, and
    // the other side keeps its size.
    if (s.frameWidth > MaxFrameSide || s.frameHeight > MaxFrameSide) {
        ctx.host.message(tooLargeTitle, tooLargeText);
        s.frameWidth = std::min(s.frameWidth, MaxFrameSide);
        s.frameHeight = std::min(s.frameHeight, MaxFrameSide);
    }
    s.workWidth = s.frameWidth;
    s.workHeight = s.frameHeight;
    // After the cut, count is MaxFrames + 1.
    if (lastIndex > MaxFrames) {
        TellTooManyFrames(ctx);
        lastIndex = MaxFrames;
    }
    const int count = lastIndex + 1;
    c.WindowCaption.caption += " (" + std::to_string(s.frameWidth) + "x" + std::to_string(s.frameHeight) + ")";
    c.StatusBartext2.caption = "Frames : " + std::to_string(count) + " Imagesize : " + std::to_string(s.frameWidth) +
                               "x" + std::to_string(s.frameHeight);
    SetupImageData(s, c, s.frameWidth, s.frameHeight);
    PlaceProcessingArea(s);

    // The table gets one slot more than there are frames.
    ResizeFrameTable(s, count + 1);
    // The stack and align sliders start at the last frame, the preview slider at the first.
    for (Slider* sl : {&c.StackSlider, &c.AlignSlider}) {
        sl->maxValue = lastIndex;
        sl->position = lastIndex;
    }
    c.PreviewSlider.maxValue = lastIndex;
    c.PreviewSlider.position = 0;
    c.differencecutslider.position = 1000;
    // With 40 frames Refframes becomes 20; from 100 frames on it keeps its value.
    if (count / 2 < 50) c.Refframes.setValue(count / 2);

    // OpenSer has already set colour from the SER colour code, so SER sources are not asked.
    if (!s.isSer) DecideColour(ctx);

    c.Selected_FramesChecklist.lines.clear();
    // The checklist is limited by both the frame count and the names given.
    for (int i = 0; i < count && i < static_cast<int>(checklistNames.size()); ++i)
        c.Selected_FramesChecklist.lines.push_back({checklistNames[i], true});
    // Every frame starts included.
    for (int i = 0; i < count; ++i) s.frames[i].excluded = 0;
    s.lastFrameIndex = lastIndex;
    s.frameCount = count;
}

namespace {

SelectionOutcome SelectSource(Context& ctx, std::vector<std::string> files, SourceType type, FileOrder order) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // An empty list fails before the reset, so the previous source's state stays; SelectFrames
    // then disables alignment.
    if (files.empty()) return SelectionOutcome::Failed;
    // A name's own extension decides how it is read: the dialog's file type only stands
    // for names no type claims.
    if (const SourceType byName = TypeFromExtension(files[0]); byName != kTypeUnknown) type = byName;
    // The dialog's [c, a, b] becomes [a, b, c].
    if (order == FileOrder::DialogOrder && files.size() > 1) std::rotate(files.begin(), files.begin() + 1, files.end());
    // A copy is kept because the still branch later moves the strings out of files.
    const std::string first = files[0];

    bool previewFullWasOn = false;
    ResetControls(ctx, previewFullWasOn);
    // Recorded before the checks, so the batch recording also holds selections that fail.
    s.batchRecording.push_back("SELECT " + files[0]);

    std::error_code ec;
    // These checks come after the reset, so a rejected file leaves a cleared state and not the
    // previous source.
    if (fs::is_directory(files[0], ec)) {
        ctx.host.message("File error", files[0] + " is a folder: choose the frames in it");
        return SelectionOutcome::Failed;
    }
    if (!fs::is_regular_file(files[0], ec)) {
        ctx.host.message("Missing file", "non existing file :" + files[0]);
        return SelectionOutcome::Failed;
    }
    if (type == kTypeUnknown) {
        ctx.host.message("File error", "Unknown frame type: " + files[0]);
        return SelectionOutcome::Failed;
    }
    s.folder = FolderOf(files[0]);
    FillAlignPointFiles(ctx, files[0]);

    s.WorkflowStage = 1;
    c.CreateDarkframe.enabled = c.CreateFlatfield.enabled = true;
    // The error_code makes a missing temp.cap no failure.
    fs::remove(ctx.workingFolder / "temp.cap", ec);

    SelectionOutcome outcome = SelectionOutcome::Sequence;
    if (type == kTypeVideo) {
        const int last = OpenVideoSelection(ctx, files);
        if (last < 0) {
            s.WorkflowStage = 0;
            return SelectionOutcome::Failed;
        }
        std::vector<std::string> lines;
        // Video lines count from 1 ("Frame 1" …), unlike SER's "Frame 0" names; the count is
        // capped at MaxFrames + 1.
        const int count = std::min(last, MaxFrames) + 1;
        lines.reserve(count);
        for (int i = 0; i < count; ++i) lines.push_back("Frame " + std::to_string(i + 1));
        FinishSelection(ctx, last, lines, std::string(KindLabel(s.sourceKind)) + " frame too large !!!!", "File warning");
    } else if (type == kTypeFrameList) {
        if (!OpenFrameList(ctx, files[0])) {
            s.WorkflowStage = 0;
            return SelectionOutcome::Failed;
        }
        s.saveDefaultName = StemOf(files[0]);
        std::vector<std::string> lines;
        // OpenFrameList has filled the name table and lastFrameIndex read here.
        for (int i = 0; i <= s.lastFrameIndex; ++i) lines.push_back(fs::path(s.FrameNameTable[i]).filename().string());
        FinishSelection(ctx, s.lastFrameIndex, lines, std::string(KindLabel(s.sourceKind)) + " frame too large !!!!",
                        "File warning");
    } else {
        // Names of another type get no frame slot of their own.
        std::vector<std::string> names;
        for (std::string& f : files)
            if (HasExtensionOf(f, type)) names.push_back(std::move(f));
        if (names.empty()) {
            ctx.host.message("File error", "No " + std::string(SourceTypeOf(type).lastType) + " frames among the chosen files");
            s.WorkflowStage = 0;
            return SelectionOutcome::Failed;
        }
        outcome = SelectStills(ctx, type, names);
        if (outcome == SelectionOutcome::Failed) return outcome;
    }
    // Only a source that opened is offered again.
    if (files.size() == 1) ctx.recent.add(fs::absolute(first, ec).string());
    if (outcome == SelectionOutcome::Sequence && previewFullWasOn) c.PreviewFull.checked = true;
    ReportMemory(ctx);  // the image buffers were set up for the new frame size
    // A SER project is looked up by the SER file's name, since its frame names are just numbers.
    OfferProject(ctx, s.isSer ? s.videoName : s.FrameNameTable[0]);
    return outcome;
}

}  // namespace

SelectionOutcome SelectFrames(Context& ctx, std::vector<std::string> files, SourceType type, FileOrder order) {
    const SelectionOutcome outcome = SelectSource(ctx, std::move(files), type, order);
    // Nothing opened: there is nothing to align, and no source to name.
    if (outcome == SelectionOutcome::Failed) {
        ctx.controls.AlignallButton.enabled = false;
        ctx.controls.WindowCaption.caption = "Corvane";
        ctx.state.frameCount = 0;
    } else {
        EnlargeStyleForSource(ctx);
    }
    return outcome;
}

}  // namespace corvane
