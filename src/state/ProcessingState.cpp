/*
 * Sets up and resets the shared processing state, sizing its working images, frame table and
 * processing area. The constructor gives everything a 2×2 placeholder size. SetupImageData then
 * reallocates once the real frame size is known, and PlaceProcessingArea re-centres the area
 * whenever the frame or the side changes. It also derives the gamma table and luminance weights,
 * and reads the channel tag from file names and whether a bitmap holds colour.
 */
#include "state/ProcessingState.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "state/Controls.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

// The working planes get 10 spare columns and rows and the 16-bit images one each: a 640×480 frame
// gives 650×490 planes and 641×481 images. Without sigma, stackSigma is emptied.
void AllocateImageData(ProcessingState& s, int width, int height, bool withSigma) {
    const int cols = width + 10, rows = height + 10;
    for (auto& p : s.stackSum) p.resize(cols, rows);
    for (auto& p : s.stackAux) p.resize(cols, rows);
    s.stackPlane3.resize(cols, rows);
    s.waveletTemp.resize(cols, rows);
    s.stackWeight.resize(cols, rows);
    if (withSigma) s.stackSigma.resize(cols, rows);
    else s.stackSigma.clear();
    s.stackImage16.resize(width + 1, height + 1);
    s.resultImage16.resize(width + 1, height + 1);
    // Recorded so that SetupImageData can skip a call with an unchanged size.
    s.imageDataWidth = width;
    s.imageDataHeight = height;
}

}  // namespace

ProcessingState::ProcessingState()
    : FrameNameTable(kNameTableSize), ChannelTag(kNameTableSize, kChannelUnknown) {
    frames.clearFirst(100, true);
    for (auto& p : DarkFrame) p.resize(2, 2);
    for (auto& p : FlatField) p.resize(2, 2);
    // The constructor's 2×2 allocation includes the sigma plane.
    AllocateImageData(*this, 2, 2, true);
    // Against the initial 2×2 frame, the 512 area is placed as 2×2 at (0, 0).
    SetProcessingAreaSize(*this, 512);
    BuildGammaTable(*this, 1.0);
}

void BuildGammaTable(ProcessingState& s, double gamma) {
    s.GammaTable.resize(65001);
    // Entries run 0..65000. The 0.000001 keeps the base above zero at k = 0; with gamma 1, G[k] is
    // about k / 65000.
    for (int k = 0; k <= 65000; ++k) s.GammaTable[k] = static_cast<float>(std::pow(k / 65000.0 + 0.000001, gamma));
}

void ProcessingState::SetSourceKind(SourceKind kind) {
    sourceKind = kind;
    // At most one flag is true, and none for Video.
    isJpeg = kind == SourceKind::Jpeg;
    isFits = kind == SourceKind::Fits;
    isTiff = kind == SourceKind::Tiff;
    isPng = kind == SourceKind::Png;
    isSer = kind == SourceKind::Ser;
    isRaw = kind == SourceKind::Raw;
}

void ProcessingState::SetLuminanceWeights(double a, double b, double c) {
    luminance.a = static_cast<float>(a + 0.000001);
    luminance.b = static_cast<float>(b + 0.000001);
    luminance.c = static_cast<float>(c + 0.000001);
}

void ResetForNewSelection(ProcessingState& s) {
    // Only the first 100 records of both tables are cleared; record 100 keeps its contents.
    s.frames.resize(101);
    s.frames.clearFirst(100, false);
    s.rankList.resize(101);
    for (size_t i = 0; i < 100; ++i) {
        s.rankList[i].frameIndex = 0;
        s.rankList[i].key = 0;
        s.rankList[i].aux = 0;
    }
    s.alignPointCount = 1;
    s.WorkflowStage = 0;
    s.video16 = false;
    // Ranks and limits belong to the previous source.
    s.rankOrdered = false;
    s.selectedCount = s.limitIndex = s.stackCount = 0;
    s.TabLimit = 0;
    s.scanBounds = {};
    s.stackedFrames = 0;
    s.masterMode = false;  // a calibration master is made from one selection only
}

bool SetupImageData(ProcessingState& s, Controls& c, int width, int height) {
    // An unchanged size keeps the allocated data and its contents.
    if (width == s.imageDataWidth && height == s.imageDataHeight) return false;
    // The secondary status text, so that the selection's summary in the main text stays.
    c.Statusbartext3.caption = "Clearing old image datasection";
    c.Statusbartext3.caption = "Setup new Image datasection";
    // The sigma plane is allocated only outside single-image mode.
    AllocateImageData(s, width, height, !s.singleImageMode);
    // The area is placed from frameWidth and frameHeight, not from the width and height passed in.
    PlaceProcessingArea(s);
    return true;
}

void SetProcessingAreaSize(ProcessingState& s, int side) {
    s.area.side = side;
    for (auto& layer : s.area.planes)
        for (auto& plane : layer) plane.resize(side + 5, side + 5);
    PlaceProcessingArea(s);
}

void PlaceProcessingArea(ProcessingState& s) {
    ProcessingArea& a = s.area;
    // Example: side 512 on a 640×480 frame gives a 512×480 area at left 64, top 0.
    a.areaWidth = std::min(a.side, s.frameWidth);
    a.areaHeight = std::min(a.side, s.frameHeight);
    a.areaLeft = (s.frameWidth - a.areaWidth) / 2;
    a.areaTop = (s.frameHeight - a.areaHeight) / 2;
}

void ResizeFrameTable(ProcessingState& s, int length) {
    // The tables always keep at least one record.
    length = std::max(length, 1);
    s.frames.resize(static_cast<size_t>(length));
    s.rankList.resize(static_cast<size_t>(length));
}

int ChannelFromName(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    // "m31_r.fits" has the stem "m31_r", whose tail "_R" gives 0.
    if (stem.size() < 2) return -1;
    const std::string tail = ToUpper(stem.substr(stem.size() - 2));
    if (tail == "_R") return 0;
    if (tail == "_G") return 1;
    if (tail == "_B") return 2;
    if (tail == "_L") return 3;
    return -1;
}

bool IsColourFrame(const Bitmap24& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w < 2 || h < 2) return false;
    // A frame under 101 pixels gets a step of 1 rather than 0, so every column and
    // row is still looked at.
    const int xStep = std::max(1, (w - 1) / 100);
    const int yStep = std::max(1, (h - 1) / 100);
    // At most 101 samples per axis. For w = 1000 the step is 9, so x runs 0, 9, …, 900. The first
    // pixel with unequal channels ends the search.
    for (int j = 0, y = 0; j <= 100 && y < h; ++j, y += yStep) {
        for (int i = 0, x = 0; i <= 100 && x < w; ++i, x += xStep) {
            const uint8_t* p = bitmap.pixel(x, y);
            if (p[0] != p[2] || p[1] != p[2]) return true;
        }
    }
    return false;
}

}  // namespace corvane
