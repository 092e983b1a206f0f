/*
 * Handles the calibration options in three steps that must run in order. ParseCalibrationOption
 * consumes one option and its value while the command line is read. ApplyDebayerBeforeSelection
 * sets the debayer switch before frames are selected. ApplyCalibration runs after selection: it
 * loads the dark and the flat, checks their size against the frames, sets the debayer switch again
 * and turns on the bias. The dark goes first because loading it can change the colour switch that
 * the debayer step then overrides.
 */
#include "CalibrationOptions.h"

#include "engine/Engine.h"
#include "input/Calibration.h"
#include "input/DebayerSwitch.h"
#include "registration/Alignment.h"
#include "state/TextUtil.h"

namespace corvane {

bool ParseCalibrationOption(const std::vector<std::string>& args, size_t& i, CalibrationOptions& o, bool& ok,
                            std::FILE* err) {
    const std::string& a = args[i];
    // A false return means the option is not one of these, and `i` is left untouched for the
    // caller's other parsers.
    if (a != "--dark" && a != "--flat" && a != "--bias" && a != "--debayer") return false;
    // `ok` is cleared first so that every error return leaves it false. Only the end of the
    // function sets it true.
    ok = false;
    if (i + 1 >= args.size()) {
        std::fprintf(err, "corvane-cli: %s needs a value\n", a.c_str());
        return true;
    }
    // Advances `i` onto the value, so the caller's loop continues after it.
    const std::string& v = args[++i];
    if (a == "--dark" || a == "--flat") {
        CalibrationFileType type;
        if (!CalibrationTypeOfPath(v, type)) {
            std::fprintf(err, "corvane-cli: %s takes a .fit, .fits, .fitc, .png or .bmp file\n", a.c_str());
            return true;
        }
        (a == "--dark" ? o.dark : o.flat) = v;
    } else if (a == "--bias") {
        if (!ParseNumber(v, o.bias) || o.bias < 1 || o.bias > 255) {
            std::fprintf(err, "corvane-cli: --bias takes a level 1..255\n");
            return true;
        }
    } else if (ToLower(v) == "off") {
        o.debayer = -1;
    } else {
        // Unknown names give a negative item, and the message follows. -1 and -2 are kept for
        // "off" and "not given".
        o.debayer = DebayerPatternItem(v.c_str());
        if (o.debayer < 0) {
            std::fprintf(err, "corvane-cli: --debayer takes RGGB, GRBG, GBRG, BGGR or off\n");
            return true;
        }
    }
    ok = true;
    return true;
}

const char* CalibrationUsage() {
    return "[--dark FILE] [--flat FILE] [--bias LEVEL] [--debayer RGGB|GRBG|GBRG|BGGR|off]";
}

void ApplyDebayerBeforeSelection(Engine& engine, const CalibrationOptions& o) {
    // -2 (not given) leaves the switch as it stands.
    if (o.debayer == -2) return;
    Controls& c = engine.controls();
    c.Avidebay.checked = o.debayer >= 0;
    if (o.debayer >= 0) c.debayergroup.itemIndex = o.debayer;
}

bool ApplyCalibration(Engine& engine, const CalibrationOptions& o, std::FILE* err) {
    // With nothing selected yet, as before a batch run, the size check inside load is skipped.
    const bool selected = engine.state().frameCount > 0;
    Context& ctx = engine.context();
    ProcessingState& s = engine.state();
    Controls& c = engine.controls();
    auto load = [&](const std::string& file, bool dark) {
        CalibrationFileType type;
        // The result is not tested here because ParseCalibrationOption only stores a path that
        // passed this check.
        CalibrationTypeOfPath(file, type);
        if (!(dark ? LoadDarkframe(ctx, file, type) : LoadFlatfield(ctx, file, type))) return false;
        const T2d_Varray& plane = dark ? s.DarkFrame[1] : s.FlatField[1];
        // A 640x480 dark matches 640x480 frames. A 320x240 one prints both sizes and fails the
        // call.
        if (!selected || (plane.columns() == s.frameWidth && plane.rows() == s.frameHeight)) return true;
        std::fprintf(err, "corvane-cli: the %s %s is %dx%d, the frames are %dx%d\n", dark ? "dark" : "flat",
                     Printable(file).c_str(), plane.columns(), plane.rows(), s.frameWidth, s.frameHeight);
        return false;
    };
    const bool colourBefore = c.Colourstack.checked;
    if (!o.dark.empty()) {
        if (!load(o.dark, true)) return false;
        // The note appears only when loading the dark turned colour stacking off and no debayering
        // was asked for.
        if (colourBefore && !c.Colourstack.checked && o.debayer < 0)
            std::fprintf(err, "note: a FITS dark is grey: the frames are stacked in black and white (a .png dark keeps colour)\n");
        // A mosaic is corrected before it is debayered.
        SetRawDarkframeUse(ctx, o.debayer >= 0 || (o.debayer == -2 && c.Avidebay.checked));
    }
    // A failing dark or flat returns before the debayer and bias steps run.
    if (!o.flat.empty() && !load(o.flat, false)) return false;
    // After the dark, which turns colour off when it is a (grey) FITS file: debayered
    // frames are in colour whatever the dark was.
    if (o.debayer != -2) {
        // The first frame was read with the switch set before the selection, unless a SER
        // header set its own: only then is it read again.
        const bool readAsAsked =
            c.Avidebay.checked == (o.debayer >= 0) && (o.debayer < 0 || c.debayergroup.itemIndex == o.debayer);
        // readAsAsked is computed before this line changes itemIndex, so it compares against the
        // state the first frame was read with.
        if (o.debayer >= 0) c.debayergroup.itemIndex = o.debayer;
        UseDebayerChange(ctx, o.debayer >= 0);
        if (selected && !readAsAsked) ShowPreviewFrame(ctx, 0);
    }
    // A bias of 0 (the default) leaves Blurbox and Bias unchanged.
    if (o.bias > 0) {
        c.Blurbox.checked = true;
        c.Bias.setValue(o.bias);
    }
    return true;
}

}  // namespace corvane
