/*
 * Works out where saved images go and how they are written. SavePath takes the chosen or the
 * proposed name and the chosen folder or else SaveTargetFolder, forces the extension and records
 * the folder in the registry. MayWrite guards an existing file, and WritePng16ForSave writes
 * colour or green-as-grey PNGs.
 */
#include "input/ImageExport.h"

#include <system_error>

#include "input/PngFile.h"
#include "state/Context.h"
#include "state/Failure.h"

namespace corvane {
namespace fs = std::filesystem;

// Without a frame folder, saves go to the process's current directory; an empty Subdirname falls
// back to "processed".
fs::path SaveTargetFolder(Context& ctx) {
    fs::path folder = ctx.state.folder.empty() ? fs::current_path() : fs::path(ctx.state.folder);
    if (ctx.controls.Savesubcontrol.checked) {
        folder /= ctx.controls.Subdirname.text.empty() ? "processed" : ctx.controls.Subdirname.text;
        std::error_code ec;
        fs::create_directories(folder, ec);
        // create_directories does not report an existing folder as an error, so only a real
        // failure throws.
        if (ec) throw Failure("File error", "Cannot create the folder " + folder.string() + ": " + ec.message());
    }
    return folder;
}

std::string ProposedSaveName(const Context& ctx) {
    const Controls& c = ctx.controls;
    if (c.ActiveImageinfo.checked && !c.ImageInfoName.text.empty()) return c.ImageInfoName.text;
    return c.Objectnameedit.text;
}

fs::path SavePath(Context& ctx, const std::string& chosenName, const std::string& extension) {
    fs::path chosen(chosenName.empty() ? ProposedSaveName(ctx) : chosenName);
    const fs::path folder = chosen.has_parent_path() ? chosen.parent_path() : SaveTargetFolder(ctx);
    std::string stem = chosen.filename().string();
    // Otherwise only the last extension is dropped: "m42.final.png" with ".fit" becomes
    // "m42.final.fit".
    if (stem.empty() || stem[0] == '.') stem = "default";
    else stem = fs::path(stem).replace_extension().string();
    // The folder is recorded even when the caller later declines to write.
    ctx.registry.write("Files", "SaveDir", folder.string());
    return folder / (stem + extension);
}

bool MayWrite(Context& ctx, const fs::path& path, const std::string& question) {
    std::error_code ec;
    // An error while checking is treated as no file, so writing goes ahead.
    if (!fs::exists(path, ec)) return true;
    // Only Yes allows writing; kYes is also the default button.
    return ctx.Ask({"File exists", question, kYes | kNo, {}, false, kYes}).button == kYes;
}

void WritePng16ForSave(Context& ctx, const fs::path& path, const Image48& image, int width, int height) {
    const std::string software = std::string("Corvane ") + CORVANE_VERSION;
    if (ctx.controls.Colourprocess2.checked)
        WritePng16(path, image, width, height, software);
    else
        WritePng16GreenAsGrey(path, image, width, height, software);
}

}  // namespace corvane
