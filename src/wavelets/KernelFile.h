#pragma once
#include <filesystem>
#include <string>

namespace corvane {

class Controls;
struct Context;

// A kernel file (".csf") holds the 25 whole numbers of the 5 × 5 wavelet kernel editor
// in the settings-file layout: section "Form", keys "Filter00.Value" .. "Filter44.Value"
// in the order 00–04, 10–14, 20–24, 30–34, 40, 41, 43, 44, 42.

// The name of the copy of the last saved kernel in the working folder.
inline constexpr const char* kSaveFilterFileName = "savefilter.ini";

// Writes the 25 spin edits, replacing the file atomically. False when it cannot be
// written.
bool WriteKernelFile(const std::filesystem::path& path, const Controls& controls);

// Sets each spin edit whose value the file holds (rounded, kept within the edit's
// range); a missing or unreadable value leaves its edit unchanged. Returns the number
// of values taken, or −1 when the file cannot be read.
int ReadKernelFile(const std::filesystem::path& path, Controls& controls);

// "Save" of the kernel editor: an existing file is replaced only after "Yes" to
// " Overwrite existing projectfile ?"; then the kernel goes into the file and into
// "savefilter.ini" in the working folder. A bare name is taken from the working folder.
// True when the chosen file was written; write errors are told through the host. The
// kernel itself is rebuilt only by "Set".
bool SaveFilter(Context& ctx, const std::string& path);

// "Load" of the kernel editor: takes the values of the file into the spin edits, then
// rewrites "savefilter.ini" from them. False (told through the host) when the file
// cannot be read. The kernel itself is rebuilt only by "Set".
bool LoadFilter(Context& ctx, const std::string& path);

}  // namespace corvane
