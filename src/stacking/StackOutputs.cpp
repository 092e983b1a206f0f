/*
 * Turns a file name's extension into a save type and writes the current stack in that type. The
 * 8-bit view goes to BMP or JPEG, the 16-bit image goes to TIFF or PNG, and the stack planes go to
 * FITS through WriteFits. After any attempt that does not throw, the chosen type is kept in the
 * registry and a SAVESTACK line is recorded for batch replay.
 */
#include "stacking/StackOutputs.h"

#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/ImageExport.h"
#include "input/JpegFile.h"
#include "input/TiffFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

StackSaveType StackSaveTypeFromName(const std::string& name, bool* known) {
    const std::string ext = ToLower(fs::path(name).extension().string());
    StackSaveType type = StackSaveType::Bmp;
    bool found = true;
    // Matching is on the lower-cased last extension, so "A.TIFF" gives Tiff. Fit16 and Fit32 are
    // never chosen from a name, because ".fit" maps to the 32-bit float type.
    if (ext == ".png") type = StackSaveType::Png16;
    else if (ext == ".tif" || ext == ".tiff") type = StackSaveType::Tiff;
    else if (ext == ".fit" || ext == ".fits" || ext == ".fts") type = StackSaveType::FitFloat;
    else if (ext == ".fitc") type = StackSaveType::FitSpecial;
    else if (ext == ".jpg" || ext == ".jpeg") type = StackSaveType::Jpeg;
    else found = ext == ".bmp";
    if (known) *known = found;
    return type;
}

std::vector<fs::path> SaveStackImage(Context& ctx, StackSaveType type, const std::string& chosenName) {
    ProcessingState& s = ctx.state;
    std::vector<fs::path> written;
    // This is the registry value for the chosen type. Each case sets it before any write, so a
    // refused overwrite still stores it.
    const char* remembered = "BMP";
    try {
        switch (type) {
            case StackSaveType::Bmp:
            case StackSaveType::Jpeg: {
                const bool bmp = type == StackSaveType::Bmp;
                const fs::path path = SavePath(ctx, chosenName, bmp ? ".bmp" : ".jpg");
                remembered = bmp ? "BMP" : "JPG";
                // A refused overwrite leaves written empty, which leaves stackSaved unchanged
                // below.
                if (!MayWrite(ctx, path)) break;
                if (bmp) WriteBmp24(path, s.StackImage);
                else WriteJpeg(path, s.StackImage, 90);
                written.push_back(path);
                break;
            }
            case StackSaveType::Fit16:
            case StackSaveType::Fit32:
            case StackSaveType::FitSpecial:
            case StackSaveType::FitFloat: {
                // The FITS writer names the channel files and asks per file.
                const bool special = type == StackSaveType::FitSpecial;
                const fs::path path = SavePath(ctx, chosenName, special ? ".fitc" : ".fit");
                remembered = "FIT";
                // BITPIX: Fit32 gives 32, FitFloat gives −32 (float samples), and Fit16 and
                // FitSpecial both give 16.
                const int bitpix = type == StackSaveType::Fit32 ? 32 : type == StackSaveType::FitFloat ? -32 : 16;
                // A dark or flat being made is stored at the calibration scale, so that
                // the loaders take its values back exactly.
                FitsWriteOptions options;
                options.darkFrame = s.masterMode;
                // The returned list replaces written, so it can hold more than one path.
                written = WriteFits(ctx, path.string(), special ? FitsSource::Special : FitsSource::StackPlanes, bitpix,
                                    options);
                break;
            }
            case StackSaveType::Tiff: {
                const fs::path path = SavePath(ctx, chosenName, ".tif");
                remembered = "TIF";
                if (!MayWrite(ctx, path)) break;
                WriteTiff48(path, s.stackImage16, s.workWidth, s.workHeight);
                written.push_back(path);
                break;
            }
            case StackSaveType::Png16: {
                const fs::path path = SavePath(ctx, chosenName, ".png");
                remembered = "PNG";
                if (!MayWrite(ctx, path)) break;
                WritePng16ForSave(ctx, path, s.stackImage16, s.workWidth, s.workHeight);
                written.push_back(path);
                break;
            }
        }
    } catch (const Failure& f) {
        // A failure from any writer ends the save here, with no registry entry, no batch line and
        // an empty result.
        ctx.host.message(f.title(), f.text());
        return {};
    }
    // Remembered and recorded even when an overwrite was refused.
    ctx.registry.write("Files", "LastStacksavetype", remembered);
    // With no chosen name, the recorded line carries the proposed name, so the batch step names
    // the file the save aimed at.
    s.batchRecording.push_back("SAVESTACK " + (chosenName.empty() ? ProposedSaveName(ctx) : chosenName));
    // A save that wrote nothing leaves the flag as it was.
    if (!written.empty()) s.stackSaved = true;
    return written;
}

}  // namespace corvane
