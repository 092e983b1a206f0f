#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Controls;
class IniFile;
class ProcessingState;

// The main window's settings file ("corvane.ini", section "Form"): the window placement
// and the control properties that outlive a run, stored as "Name.Property=value" in a
// fixed order.
struct WindowPlacement {
    std::string showCmd = "0";  // "3": maximised; "1": normal; "0": nothing stored
    std::string normPos = "0";  // "left,top,right,bottom" of the normal bounds, or "0"
};

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The stored properties in their order ("LevelStep.Value", …, "AviSizeMode.ItemIndex").
const std::vector<std::string>& StoredProperties();

// The form section of an INI file applied to the controls: each stored property that
// names a record and parses is set; anything else is skipped. Returns how many were set.
int ApplyFormSection(const IniFile& ini, const std::string& section, Controls& controls);

struct LoadedSettings {
    WindowPlacement placement;
    bool found = false;    // the file existed and was read
    std::string problem;   // why an existing file could not be read (nothing was applied)
};

// Reads the settings file and applies it; a missing file changes nothing.
LoadedSettings LoadWindowSettings(const std::filesystem::path& file, Controls& controls);

// Writes the settings file atomically; keys of other programs' sections are kept.
// Throws Failure when the file cannot be written.
void SaveWindowSettings(const std::filesystem::path& file, const Controls& controls, const WindowPlacement& placement);

// The normal bounds "left,top,right,bottom" as stored.
std::string NormPosText(const ScreenRect& bounds);

// Where the stored normal bounds put the window on the screens there are now: nothing
// when no bounds are stored, ShowCmd is "0" or "3", or the stored corner lies on no
// screen; otherwise the bounds, cut at the right and bottom edges of the screen holding
// the corner, with a top above that screen moved onto it.
std::optional<ScreenRect> PlacementBounds(const WindowPlacement& placement, const std::vector<ScreenRect>& screens);

// The processing area at start: with "Hold settings" the stored side ("2048" … "128")
// is chosen again, otherwise 512.
void ChooseStartProcessArea(Controls& controls, ProcessingState& state);

}  // namespace corvane
