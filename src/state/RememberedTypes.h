#pragma once
#include <string>

namespace corvane {

struct Context;

// The file types and folders the dialogs start on, as the registry store remembers them
// from earlier runs. Types are 1-based filter numbers of each dialog.
struct RememberedTypes {
    std::string frameFolder;  // where the frame-selection dialog opens ("" the folder list's)
    int frames = 1;           // Video, BMP, FIT, JPG, TIF, PNG, SER, RAW
    int stackSave = 1;        // BMP, JPG, FIT, …, TIF (6), PNG (7)
    int waveletSave = 1;      // BMP, JPG, FIT, TIF, PNG
    int darkFlat = 1;         // BMP, FTR, FIT, PNG
    int picture = 1;          // the reference/mask picture: BMP, PNG, JPG
    int resizeSave = 1;       // BMP, JPG, PNG
    int maskSave = 1;         // BMP, PNG
    std::string saveFolder;   // where the stack save dialog opens
};

// Reads the [Files] values of the registry store at start-up, in their fixed order, and
// writes the defaults of those that are missing (`folderListFolder` for the folders,
// "AVI" and "BMP" for the types). A remembered folder that no longer exists is said once
// ("Missing directory") and the folder list keeps its folder.
RememberedTypes ReadRememberedTypes(Context& ctx, const std::string& folderListFolder);

}  // namespace corvane
