#pragma once
#include <filesystem>
#include <string>

#include "state/Image48.h"

namespace corvane {

struct Context;

// The folder saves go to: the folder of the current frames, or its subfolder named in
// `Subdirname` when "To default Subdirectory" is on (created when missing).
std::filesystem::path SaveTargetFolder(Context& ctx);

// The proposed file name: the object name, or the image-information name when "Use
// Imageinfo" is on.
std::string ProposedSaveName(const Context& ctx);

// The file a save writes: a chosen name with a folder keeps its folder, a bare name goes
// to the target folder; the extension is always the type's. An empty name or one that
// starts with "." becomes "default".
std::filesystem::path SavePath(Context& ctx, const std::string& chosenName, const std::string& extension);

// Asks before replacing an existing file (batch runs take Yes). True when writing may go on.
bool MayWrite(Context& ctx, const std::filesystem::path& path, const std::string& question = " Overwrite existing file ?");

// Writes a 16-bit RGB PNG with the "Software" text "Corvane <version>"; with colour
// processing off (`Colourprocess2`) red and blue are replaced by green.
void WritePng16ForSave(Context& ctx, const std::filesystem::path& path, const Image48& image, int width, int height);

}  // namespace corvane
