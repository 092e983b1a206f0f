/*
 * Loads dark and flat calibration files (BMP, PNG, FITS, special FITS) into three float planes in
 * ProcessingState, converts between dialog filter texts, file extensions and registry keys, and
 * keeps the calibration check boxes consistent. Every load goes through ReadCalibrationPlanes into
 * a local Planes, which reports problems through ctx.host.message and returns false before any
 * state changes, so a failed load keeps the previous dark or flat. Darks are kept at kDarkScale
 * times their value; flats become reciprocal factors against their mean. The Set…Use,
 * CheckCalibrationSize and Unload functions all end in UpdateCalibrationMenu, so the menu check
 * follows the boxes.
 */
#include "input/Calibration.h"

#include <algorithm>
#include <array>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/PngFile.h"
#include "stacking/Stacking.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The order is the enum order: CalibrationTypeOfFilter maps index i to type i + 1, so reordering
// this list changes which type a filter selects.
const char* const kFilters[] = {"bitmap 24bits (*.bmp)", "special corvane fits (*.fitc)", "fits (*.fit *.fits)",
                                "PNG (*.png)"};

using Planes = std::array<T2d_Varray, 3>;

// A picture read into three planes: each channel's value × scale, the top-left
// MaxFrameSide × MaxFrameSide only.
void BitmapToPlanes(const Bitmap24& bmp, float scale, Planes& planes) {
    // Larger pictures are cut to their top-left corner here; ReadCalibrationPlanes shows the
    // warning.
    const int w = std::min(bmp.width(), MaxFrameSide), h = std::min(bmp.height(), MaxFrameSide);
    for (auto& p : planes) p.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bmp.pixel(x, y);  // B, G, R
            // Planes are red, green, blue; with scale 128, a red byte of 200 becomes 25600.
            planes[0][x][y] = p[2] * scale;
            planes[1][x][y] = p[1] * scale;
            planes[2][x][y] = p[0] * scale;
        }
}

// Only picture types reach here: Png goes to ReadPng, every other type to ReadBmp; either may
// throw Failure, which the caller catches.
Bitmap24 ReadCalibrationPicture(const fs::path& path, CalibrationFileType type) {
    Bitmap24 bmp;
    if (type == CalibrationFileType::Png)
        ReadPng(path, bmp, nullptr);
    else
        ReadBmp(path, bmp);
    return bmp;
}

// A FITS calibration file into all three planes, each value × scale. Files written as
// special data (CALSCALE 128) are taken as stored whatever the type asked.
void FitsToPlanes(const FitsImage& img, CalibrationFileType type, bool dark, Planes& planes) {
    const bool asStored = type == CalibrationFileType::SpecialFits || img.calibrationScale == kSpecialScale;
    // Flats always get 1, and so do darks stored as special data. A plain FITS dark value of 10
    // becomes 1280; in a .fitc file it stays 10.
    const float scale = dark && !asStored ? kDarkScale : 1.0f;
    // Only the rows are limited to MaxFrameSide here; the columns come from img.width.
    const int h = std::min(img.height, MaxFrameSide);
    planes[0].resize(img.width, h);
    for (int x = 0; x < img.width; ++x)
        for (int y = 0; y < h; ++y) planes[0][x][y] = img.data[x][y] * scale;
    // A FITS calibration holds one plane, so all three channels get identical copies.
    planes[1] = planes[0];
    planes[2] = planes[0];
}

std::string FileName(const fs::path& path) { return path.filename().string(); }

}  // namespace

std::string CalibrationDialogFilters() {
    std::string out;
    for (const char* f : kFilters) {
        if (!out.empty()) out += ";;";
        out += f;
    }
    return out;
}

CalibrationFileType CalibrationTypeOfFilter(const std::string& filter) {
    for (int i = 0; i < 4; ++i)
        if (filter == kFilters[i]) return static_cast<CalibrationFileType>(i + 1);
    // An unknown filter text falls back to Bitmap.
    return CalibrationFileType::Bitmap;
}

bool CalibrationTypeOfPath(const fs::path& path, CalibrationFileType& type) {
    // Lower-cased first, so ".BMP" and ".Fits" match; ".fts" is taken as plain FITS too.
    const std::string ext = ToLower(path.extension().string());
    if (ext == ".bmp") type = CalibrationFileType::Bitmap;
    else if (ext == ".fitc") type = CalibrationFileType::SpecialFits;
    else if (ext == ".fit" || ext == ".fits" || ext == ".fts") type = CalibrationFileType::Fits;
    else if (ext == ".png") type = CalibrationFileType::Png;
    else return false;
    return true;
}

const char* CalibrationTypeKey(CalibrationFileType type) {
    switch (type) {
        case CalibrationFileType::Bitmap: return "BMP";
        case CalibrationFileType::SpecialFits: return "FTR";
        case CalibrationFileType::Fits: return "FIT";
        case CalibrationFileType::Png: return "PNG";
    }
    // Reached only by a value outside the four enumerators.
    return "BMP";
}

CalibrationFileType CalibrationTypeOfKey(const std::string& key) {
    // Case-insensitive, the inverse of CalibrationTypeKey; any unknown key, including an empty
    // one, gives Bitmap.
    const std::string k = ToUpper(key);
    if (k == "FTR") return CalibrationFileType::SpecialFits;
    if (k == "FIT") return CalibrationFileType::Fits;
    if (k == "PNG") return CalibrationFileType::Png;
    return CalibrationFileType::Bitmap;
}

void UpdateCalibrationMenu(Context& ctx) {
    Controls& c = ctx.controls;
    c.FlatDarkReference.checked = c.UseDarkframe.checked || c.UseFlatfield.checked || ctx.state.useReferenceFile;
}

namespace {

// What the dark and the flat loader say when a file cannot serve.
struct LoaderTexts {
    const char* missingTitle;
    const char* missingText;  // + path + " missing "
    const char* largeFitsTitle;
    const char* largeFits;
    bool refuseLargeFits;     // a flat that large is not read; a dark is cut
    const char* largePictureTitle;
    const char* largePicture;
    const char* fitsErrorTitle;
};
// A too-large FITS dark is warned about and then read, with its rows cut by FitsToPlanes.
constexpr LoaderTexts kDarkTexts{"Missing file", "Warning : darkframe ", "Frame size error", " Darkframe too large !!",
                                 false, "Frame size error", " Warning : darkframe too large , truncated !",
                                 "Fits error"};
// A too-large FITS flat is refused after the warning.
constexpr LoaderTexts kFlatTexts{"File missing", "Warning : flatfield ", "Flatfield warning", " Flatfield too large !!",
                                 true, "Flatfield error", " Warning: flatfield too large , truncated !",
                                 "Fits file error"};

// A calibration file into three planes: pictures at 128 × each channel, FITS values in
// all three (a dark's × 128 unless stored so). Shows the problem and returns false when
// the file cannot serve.
bool ReadCalibrationPlanes(Context& ctx, const fs::path& path, CalibrationFileType type, bool dark, Planes& planes) {
    const LoaderTexts& t = dark ? kDarkTexts : kFlatTexts;
    std::error_code ec;
    // The error_code overload does not throw; a directory or an unreadable path counts as missing.
    if (!fs::is_regular_file(path, ec)) {
        ctx.host.message(t.missingTitle, t.missingText + path.string() + " missing ");
        return false;
    }
    // Kept outside the try because the catch needs it to pick the message title.
    const bool fits = type == CalibrationFileType::Fits || type == CalibrationFileType::SpecialFits;
    try {
        if (fits) {
            const FitsImage img = ReadFitsImage(path, false);
            // The width tested is storedWidth, not the width used for the planes.
            if (img.storedWidth > MaxFrameSide || img.height > MaxFrameSide) {
                ctx.host.message(t.largeFitsTitle, t.largeFits);
                if (t.refuseLargeFits) return false;
            }
            FitsToPlanes(img, type, dark, planes);
        } else {
            const Bitmap24 bmp = ReadCalibrationPicture(path, type);
            // Pictures too large are warned about and truncated, for darks and flats alike.
            if (bmp.width() > MaxFrameSide || bmp.height() > MaxFrameSide)
                ctx.host.message(t.largePictureTitle, t.largePicture);
            // Pictures get × 128 even as flats; LoadFlatfield divides by the mean, which cancels
            // the scale.
            BitmapToPlanes(bmp, kDarkScale, planes);
        }
    } catch (const Failure& f) {
        // An unsupported FITS is refused rather than read as 32-bit integers.
        ctx.host.message(fits && f.text() == "Unsupported fits format" ? t.fitsErrorTitle : f.title(), f.text());
        return false;
    }
    return true;
}

}  // namespace

bool LoadDarkframe(Context& ctx, const fs::path& path, CalibrationFileType type) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    Planes planes;
    // Planes is local so that a failed read leaves DarkFrame untouched.
    if (!ReadCalibrationPlanes(ctx, path, type, true, planes)) return false;
    s.DarkFrame = std::move(planes);
    // The alignment box subtracts the dark's blue plane (equal to the others for grey darks).
    s.darkLuminance = s.DarkFrame[2];
    // Factor that brings the stored × 128 samples back to sample units.
    s.darkScale = 1.0f / kDarkScale;
    // Must be set before SetDarkframeUse, which treats an empty darkFile as "no dark loaded" and
    // would leave both boxes off.
    s.darkFile = path.string();
    // The enum's integer, 1 to 4; UnloadDarkframe uses 0 for none.
    s.darkFileType = static_cast<int>(type);
    // A FITS dark is grey, so colour stacking is switched off.
    if (type == CalibrationFileType::Fits || type == CalibrationFileType::SpecialFits) c.Colourstack.checked = false;
    c.UseDarkframe.caption = "Use Darkframe:" + FileName(path);
    c.RawDarkframe.enabled = true;
    SetDarkframeUse(ctx, true);
    // Darks and flats share one remembered type.
    ctx.registry.write("Files", "LastDarkFlattype", CalibrationTypeKey(type));
    return true;
}

bool LoadFlatfield(Context& ctx, const fs::path& path, CalibrationFileType type) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    Planes planes;
    if (!ReadCalibrationPlanes(ctx, path, type, false, planes)) return false;
    // Factors against the mean of all values (a FITS flat holds the same in each plane).
    double sum = 0;
    for (const auto& p : planes)
        for (int x = 0; x < p.columns(); ++x)
            for (int y = 0; y < p.rows(); ++y) sum += p[x][y];
    // The count uses the green plane's size for all three; the max avoids dividing by zero for
    // empty planes.
    double mean = sum / std::max<double>(1.0, 3.0 * planes[1].columns() * planes[1].rows());
    // An all-zero flat would divide by zero; mean 1 leaves its values as they are.
    if (mean == 0) mean = 1;
    const float inverseMean = static_cast<float>(1.0 / mean);
    for (auto& p : planes)
        for (int x = 0; x < p.columns(); ++x) {
            float* col = p[x];
            for (int y = 0; y < p.rows(); ++y) {
                float v = col[y] * inverseMean;
                if (v == 0) v = 0.000001f;
                // With mean 100, a value of 50 gives v = 0.5 and the factor 2, brightening that
                // dimmer pixel; a zero value gives the factor 1 000 000.
                col[y] = 1.0f / v;
            }
        }
    s.FlatField = std::move(planes);
    s.flatFile = path.string();
    s.flatFileType = static_cast<int>(type);
    c.UseFlatfield.caption = "Use Flatfield:" + FileName(path);
    // flatFile is set above because SetFlatfieldUse only checks the box while it is non-empty.
    SetFlatfieldUse(ctx, true);
    ctx.registry.write("Files", "LastDarkFlattype", CalibrationTypeKey(type));
    return true;
}

void SetDarkframeUse(Context& ctx, bool on) {
    Controls& c = ctx.controls;
    const bool loaded = !ctx.state.darkFile.empty();
    // Exactly one of the two boxes is on while a dark is loaded; without one both are off.
    c.UseDarkframe.checked = on && loaded;
    c.RawDarkframe.checked = !on && loaded;
    // rawDark mirrors the raw box so processing sees the same choice.
    ctx.state.rawDark = c.RawDarkframe.checked;
    UpdateCalibrationMenu(ctx);
}

// Raw on means normal use off, and the reverse.
void SetRawDarkframeUse(Context& ctx, bool on) { SetDarkframeUse(ctx, !on); }

void SetFlatfieldUse(Context& ctx, bool on) {
    ctx.controls.UseFlatfield.checked = on && !ctx.state.flatFile.empty();
    UpdateCalibrationMenu(ctx);
}

void CheckCalibrationSize(Context& ctx, int frameWidth, int frameHeight) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // A raw dark counts as in use as well.
    const bool darkInUse = c.UseDarkframe.checked || c.RawDarkframe.checked;
    // The green plane's columns and rows stand for the dark's width and height.
    if (darkInUse && (s.DarkFrame[1].columns() != frameWidth || s.DarkFrame[1].rows() != frameHeight)) {
        ctx.host.message("Imagesize error", " darkframe size does not match imagesize !!");
        // The dark stays loaded; only its use is switched off.
        c.UseDarkframe.checked = c.RawDarkframe.checked = s.rawDark = false;
    }
    if (c.UseFlatfield.checked && (s.FlatField[1].columns() != frameWidth || s.FlatField[1].rows() != frameHeight)) {
        ctx.host.message("Imagesize error", " flatfield size does not match imagesize !!");
        c.UseFlatfield.checked = false;
    }
    UpdateCalibrationMenu(ctx);
}

// The result points into the caller's `planes`, whose pointers refer to DarkFrame without copying;
// both must outlive its use.
const RawDark* RawDarkInUse(const Context& ctx, RawDark& planes) {
    if (!ctx.controls.RawDarkframe.checked || ctx.state.darkFile.empty()) return nullptr;
    // Plane k serves site colour k (0 red, 1 green, 2 blue), the order Debayer indexes with
    // SiteColour.
    for (int k = 0; k < 3; ++k) planes.planes[k] = &ctx.state.DarkFrame[k];
    return &planes;
}

void UnloadDarkframe(Context& ctx) {
    ProcessingState& s = ctx.state;
    // The planes shrink to 2 × 2; the emptied darkFile is what marks the dark as not loaded.
    for (auto& p : s.DarkFrame) p.resize(2, 2);
    s.darkLuminance.clear();
    s.darkFile.clear();
    s.darkFileType = 0;
    ctx.controls.UseDarkframe.caption = "Use Darkframe";
    ctx.controls.RawDarkframe.enabled = false;
    SetDarkframeUse(ctx, false);
}

void UnloadFlatfield(Context& ctx) {
    ProcessingState& s = ctx.state;
    for (auto& p : s.FlatField) p.resize(2, 2);
    s.flatFile.clear();
    s.flatFileType = 0;
    ctx.controls.UseFlatfield.caption = "Use Flatfield";
    SetFlatfieldUse(ctx, false);
}

bool CreateCalibrationFrame(Context& ctx) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    // With no frames nothing changes and false is returned.
    if (s.frameCount < 1) return false;
    // Master mode, no stretching and a shift grid of 1 stay set after stacking.
    s.masterMode = true;
    s.stretchIntensity = false;
    c.StackButton.enabled = true;
    s.shiftGrid = 1;
    const int n = s.frameCount;
    for (int i = 0; i < n; ++i) {
        FrameRecord& r = s.frames[i];
        // The first alignment point of each frame gets quality 1 and no shift.
        PointResult& p = s.frames.point(i, 0);
        p.quality = p.difference = 1.0f;
        p.dx = p.dy = 0;
        r.secondField.difference = 1.0f;
        r.secondField.dx = r.secondField.dy = 0;
        r.shiftX = r.shiftY = 0;
        s.rankList[i] = {};
        s.rankList[i].frameIndex = i;
        // The rank list is rebuilt in frame order with keys 1 to n, so every frame is ranked as
        // taken.
        s.rankList[i].key = static_cast<float>(i + 1);
    }
    // All frames, whatever the sliders say; the frames are not aligned, so neither a
    // difference cut-off nor alignment points apply.
    c.StackSlider.maxValue = n - 1;
    // Position n − 1 selects all n frames.
    c.StackSlider.position = c.StackSlider.tag = n - 1;
    // The cut-off and align method are saved here and restored after Stacking, so the user's
    // settings survive.
    const int cutoff = c.differencecutslider.position;
    const int method = s.alignMethod;
    c.differencecutslider.position = c.differencecutslider.maxValue;
    s.alignMethod = 0;
    const bool stacked = Stacking(ctx);
    c.differencecutslider.position = cutoff;
    s.alignMethod = method;
    return stacked;
}

}  // namespace corvane
