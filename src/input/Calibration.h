#pragma once
#include <filesystem>
#include <string>

#include "input/Debayer.h"
#include "input/FitsFile.h"

namespace corvane {

struct Context;

// Dark samples are kept at 128 times their value, the scale of special FITS data, so that
// an 8-bit dark keeps the fractions of a mean over many frames and a special file loads
// as stored.
inline constexpr float kDarkScale = kSpecialScale;

// The types of the calibration open dialog, by their 1-based index.
enum class CalibrationFileType : int {
    Bitmap = 1,       // "bitmap 24bits (*.bmp)"
    SpecialFits = 2,  // "special corvane fits" (*.fitc): values stored as they are used
    Fits = 3,         // "fits" (*.fit, *.fits): sample values, taken × 128
    Png = 4,          // "PNG " (*.png)
};

// The dialog's filter text of the four types, in order, separated by ";;".
std::string CalibrationDialogFilters();

// The type of a dialog filter text (its position in CalibrationDialogFilters); Bitmap
// when unknown.
CalibrationFileType CalibrationTypeOfFilter(const std::string& filter);

// The type a file name asks for by its extension (.bmp, .fitc, .fit/.fits, .png);
// false for any other extension.
bool CalibrationTypeOfPath(const std::filesystem::path& path, CalibrationFileType& type);

// The remembered type (registry Files/LastDarkFlattype): "BMP", "FTR", "FIT", "PNG".
const char* CalibrationTypeKey(CalibrationFileType type);
CalibrationFileType CalibrationTypeOfKey(const std::string& key);

// Loads a dark frame into DarkFrame (values × 128 per channel; a special file as stored)
// and the luminance plane the alignment box subtracts. Switches "Use Darkframe" on with
// its caption, offers "Use Raw-Darkframe" and remembers the type. Shows the problem and
// returns false, the dark in use unchanged, when the file cannot be read.
bool LoadDarkframe(Context& ctx, const std::filesystem::path& path, CalibrationFileType type);

// Loads a flat field: the stored values divided by their mean, as factors (1 / value);
// a value of 0 gives the factor 1 000 000. Switches "Use Flatfield" on with its caption.
bool LoadFlatfield(Context& ctx, const std::filesystem::path& path, CalibrationFileType type);

// "Use Darkframe" / "Use Raw-Darkframe" exclude each other: setting one sets the other
// to the opposite state (only while a dark is loaded: without one both stay off).
void SetDarkframeUse(Context& ctx, bool on);
void SetRawDarkframeUse(Context& ctx, bool on);
void SetFlatfieldUse(Context& ctx, bool on);

// The "Flat/Dark/Reference" menu is shown checked while a dark, a flat or a reference
// is in use.
void UpdateCalibrationMenu(Context& ctx);

// A dark or flat of another size than the frames is switched off with the message
// " darkframe size does not match imagesize !!" (" flatfield …") under "Imagesize error".
void CheckCalibrationSize(Context& ctx, int frameWidth, int frameHeight);

// The dark the debayering subtracts from the mosaic: the loaded planes while "Use
// Raw-Darkframe" is on, else null.
const RawDark* RawDarkInUse(const Context& ctx, RawDark& planes);

// Forgets the loaded dark or flat (both switched off).
void UnloadDarkframe(Context& ctx);
void UnloadFlatfield(Context& ctx);

// "Create Darkframe" / "Create Flatfield": every frame of the selection is stacked
// without alignment (all shifts 0, each frame with quality 1), in master mode, so that
// the stack saved as FITS holds the values a calibration loader takes back exactly.
// A dark in use is subtracted while a flat is made. Returns false when nothing was
// stacked.
bool CreateCalibrationFrame(Context& ctx);

}  // namespace corvane
