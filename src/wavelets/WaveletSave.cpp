/*
 * Writes the wavelet result of the Wavelets tab in one of five image formats. SaveWaveletImage may
 * first run the caller's Do All, then builds the path and picks the source by type: the rendered
 * display for BMP and JPEG, the 16-bit result for FIT, TIFF and PNG. After writing, it remembers
 * the type in the registry and records the batch step. Any Failure thrown along the way is
 * reported through the host and ends the call before anything is remembered or recorded.
 */
#include "wavelets/WaveletSave.h"

#include <optional>

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/ImageExport.h"
#include "input/JpegFile.h"
#include "input/TiffFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"
#include "wavelets/Stamp.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The 16-bit writers read workWidth × workHeight samples of the result.
void RequireResult16(const ProcessingState& s) {
    // Throws when there is no stack size or when the 16-bit result is smaller than the stack. The
    // check runs before any overwrite question is asked.
    if (s.workWidth <= 0 || s.workHeight <= 0 || s.resultImage16.width() < s.workWidth ||
        s.resultImage16.height() < s.workHeight)
        throw Failure("File error", "There is no wavelet result to save");
}

}  // namespace

WaveletSaveType WaveletSaveTypeFromName(const std::string& name, bool* known) {
    // Only the last extension counts and case is ignored. "M42.FITS" gives Fit with known true;
    // "a.gif" gives Bmp with known false.
    const std::string ext = ToLower(fs::path(name).extension().string());
    WaveletSaveType type = WaveletSaveType::Bmp;
    bool found = true;
    if (ext == ".jpg" || ext == ".jpeg") type = WaveletSaveType::Jpeg;
    else if (ext == ".fit" || ext == ".fits" || ext == ".fts") type = WaveletSaveType::Fit;
    else if (ext == ".tif" || ext == ".tiff") type = WaveletSaveType::Tiff;
    else if (ext == ".png") type = WaveletSaveType::Png;
    else found = ext == ".bmp";
    if (known) *known = found;
    return type;
}

std::vector<fs::path> SaveWaveletImage(Context& ctx, WaveletSaveType type, const std::string& chosenName,
                                       const Bitmap24& display, const std::function<void()>& doAll,
                                       bool fullyProcessed) {
    // The question is asked before doAll is tested, so it appears even when no doAll was passed.
    // The display is only read after this step.
    if (!fullyProcessed &&
        ctx.Ask({"Image not fully processed", "You have NOT used the DO ALL function, perform this now ?",
                 kYes | kNo, {}, false, kYes})
                .button == kYes &&
        doAll)
        doAll();

    ProcessingState& s = ctx.state;
    struct TypeInfo { const char* extension; const char* remembered; };
    static const TypeInfo kTypes[] = {
        {".bmp", "BMP"}, {".jpg", "JPG"}, {".fit", "FIT"}, {".tif", "TIF"}, {".png", "PNG"},
    };
    // The table is indexed by the enum value, so its rows must stay in the order Bmp, Jpeg, Fit,
    // Tiff, Png.
    const TypeInfo& info = kTypes[static_cast<int>(type)];
    std::vector<fs::path> written;
    fs::path path;
    try {
        path = SavePath(ctx, chosenName, info.extension);
        switch (type) {
            case WaveletSaveType::Bmp:
            case WaveletSaveType::Jpeg: {
                if (display.empty()) throw Failure("File error", "There is no wavelet result to save");
                // A refused overwrite leaves the switch without writing, but the call still
                // reaches the remembered type and the recording below.
                if (!MayWrite(ctx, path)) break;
                std::optional<Bitmap24> stamped;
                if (ctx.controls.StampImage.checked)
                    stamped = StampedImage(display, StampTextFromControls(ctx.controls, s.stackedFrames));
                const Bitmap24& image = stamped ? *stamped : display;
                if (type == WaveletSaveType::Bmp) WriteBmp24(path, image);
                else WriteJpeg(path, image, 90);
                written.push_back(path);
                break;
            }
            case WaveletSaveType::Fit: {
                FitsWriteOptions options;
                options.askOverwrite = false;
                written = WriteFits(ctx, path.string(), FitsSource::Result16, 16, options);
                break;
            }
            case WaveletSaveType::Tiff:
                RequireResult16(s);
                if (!MayWrite(ctx, path)) break;
                WriteTiff48(path, s.resultImage16, s.workWidth, s.workHeight);
                written.push_back(path);
                break;
            case WaveletSaveType::Png:
                RequireResult16(s);
                if (!MayWrite(ctx, path)) break;
                WritePng16ForSave(ctx, path, s.resultImage16, s.workWidth, s.workHeight);
                written.push_back(path);
                break;
        }
    } catch (const Failure& f) {
        ctx.host.message(f.title(), f.text());
        // Returning here skips both the registry entry and the batch recording.
        return {};
    }
    ctx.registry.write("Files", "lastwaveletsavetype", info.remembered);
    s.batchRecording.push_back("SAVEWAVELET " + path.filename().string());
    return written;
}

}  // namespace corvane
