#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct Context;

// The types of the stack save dialog, by their 1-based index.
enum class StackSaveType { Bmp = 1, Jpeg, Fit16, Fit32, FitSpecial, Tiff, Png16, FitFloat };

// The type a file name's extension asks for (".png" 16-bit PNG, ".tif" TIFF, ".fit"
// 32-bit float FITS, ".fitc" the special FITS, ".bmp", ".jpg"); Bmp when unknown.
StackSaveType StackSaveTypeFromName(const std::string& name, bool* known = nullptr);

// Saves the stack ("Save image", batch step "SAVESTACK"): into the target folder under the
// chosen or proposed name with the type's extension, after the overwrite question;
// remembers the folder and the type and records the batch line. Returns the files
// written (none when refused or failed — failures are told through the host).
std::vector<std::filesystem::path> SaveStackImage(Context& ctx, StackSaveType type, const std::string& chosenName = {});

}  // namespace corvane
