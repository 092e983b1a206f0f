#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

class Controls;
struct Context;

// A wavelet scheme file (".cwv") holds one complete set of wavelet settings as INI text:
//   [scheme]   itemindex (0 Dyadic, 1 Linear), initial (LevelStep), step (Multiplicant)
//   [method]   itemindex (0 Default, 1 Gaussian)
//   [checkbox] layer1 .. layer6 ("1" switched on, "0" off)
//   [slider]   layer1 .. layer6 (slider position = weight × 10)
//   [Gauss]    layer1 .. layer6 (round(Gausslayer value × 100))
// Missing or unreadable values read as: scheme 0, method 0, switches off, initial 1,
// step 0, sliders 10, Gauss 10 (0.10).

// Writes the scheme of the controls, replacing the file atomically. False when it
// cannot be written.
bool WriteSchemeFile(const std::filesystem::path& path, const Controls& controls);

// Reads a scheme file into the controls with the defaults above for missing values
// and values clamped to each control's range. Returns false, leaving the controls
// unchanged, when the file cannot be read or holds none of the five sections (not a
// scheme file). Also mirrors the filter into CopyConvolveMethod, enables the Linear spin
// edits only for Linear and each layer slider only while its layer is switched on.
bool ReadSchemeFile(const std::filesystem::path& path, Controls& controls);

// "Save Scheme": `chosenPath` gets ".cwv" when it has another or no extension; a bare
// name goes to the scheme folder (ctx.workingFolder). An existing file is replaced
// only after "Yes" to " overwrite existing waveletsettings ?". True when written; a
// write error is told through the host.
bool SaveScheme(Context& ctx, const std::string& chosenPath);

// "Load Scheme" (batch step LOADWVS): reads `path` (a relative path is taken from the
// scheme folder) into the controls and records "LOADWVS " + the full path. True when
// read; a missing or unreadable file is told through the host and nothing is recorded.
// The caller recomputes the wavelet layers afterwards.
bool LoadWscheme(Context& ctx, const std::string& path);

// A choice in "Available schemes": reads scheme folder / chosen name without recording.
// False when nothing is chosen or the file cannot be read (told through the host).
bool WaveletChoiceChange(Context& ctx);

// File names (with extension) of the *.cwv files in the folder, sorted without regard
// to case; empty when the folder cannot be listed.
std::vector<std::string> ListSchemes(const std::filesystem::path& folder);

// Fills "Available schemes" (WaveletChoice) from the folder; the chosen name stays
// chosen while it is still listed.
void FillSchemeChoice(Controls& controls, const std::filesystem::path& folder);

}  // namespace corvane
