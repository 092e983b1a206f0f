#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "state/Bitmap24.h"

namespace corvane {

struct Context;

// The types of the wavelet save dialog, in its filter order.
enum class WaveletSaveType { Bmp, Jpeg, Fit, Tiff, Png };

// The type a file name's extension asks for (".bmp", ".jpg"/".jpeg", ".fit"/".fits"/
// ".fts", ".tif"/".tiff", ".png", any case); Bmp when unknown (then *known is false).
WaveletSaveType WaveletSaveTypeFromName(const std::string& name, bool* known = nullptr);

// Saves the wavelet result ("Save image" of the Wavelets tab, batch step SAVEWAVELET):
//  1. When the image is not fully processed, asks "You have NOT used the DO ALL function,
//     perform this now ?" (batch runs take Yes) and runs doAll on Yes. `display` is read
//     afterwards, so pass the bitmap doAll renders into.
//  2. The file: the chosen name, or the proposed save name when it is empty, with the
//     type's extension, in the save folder (a chosen name with a folder keeps it); an
//     empty name or one starting with "." becomes "default". [Files] SaveDir is stored.
//  3. BMP and JPEG write the display, with the stamp band when "Stamp below image" is
//     on; FIT writes resultImage16 as 16-bit FITS (one file per channel in colour) without
//     an overwrite question; TIFF (48-bit) and PNG (16-bit) write resultImage16 at the
//     stack size (workWidth × workHeight). An existing BMP, JPEG, TIFF or PNG file is
//     replaced silently in batch mode, otherwise only after "Yes" to " Overwrite
//     existing file ?".
//  4. Stores [Files] lastwaveletsavetype ("BMP", "JPG", "FIT", "TIF", "PNG") and records
//     "SAVEWAVELET " + the file name without its folder, also when an overwrite was
//     refused, so that a replay saves it.
// Returns the files written; none when refused or failed (failures are told through
// the host and neither stored nor recorded).
std::vector<std::filesystem::path> SaveWaveletImage(Context& ctx, WaveletSaveType type, const std::string& chosenName,
                                                    const Bitmap24& display, const std::function<void()>& doAll,
                                                    bool fullyProcessed);

}  // namespace corvane
