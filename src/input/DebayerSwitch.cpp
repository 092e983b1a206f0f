/*
 * Handles the two debayer switches and maps pattern names to their item numbers. UseDebayerChange
 * sets the colour controls and may show a one-time warning for deep SER sources. PureRawChange
 * switches Use Debayer off through UseDebayerChange, so the caption goes back to "Colour" there.
 */
#include "input/DebayerSwitch.h"

#include <cstring>
#include <string>

#include "input/SourceReaders.h"
#include "state/Context.h"
#include "state/TextUtil.h"

namespace corvane {

void UseDebayerChange(Context& ctx, bool on) {
    ProcessingState& s = ctx.state;
    Controls& c = ctx.controls;
    c.Avidebay.checked = on;
    // Switching off only restores the caption; the colour checkboxes keep whatever state they had.
    if (!on) {
        c.Colourstack.caption = "Colour";
        return;
    }
    c.Colourstack.caption = "Colour(Debayered)";
    c.Colourstack.checked = c.Colourprocess2.checked = true;
    c.Colourstack.enabled = c.Colourprocess2.enabled = true;
    // The warning needs both a SER source and ctx.sources; without ctx.sources nothing is asked.
    const bool deepSer = s.isSer && ctx.sources && ctx.sources->ser.header().bitsPerSample > 8;
    if (deepSer && !s.debayerWarningOff) {
        const Answer a = ctx.Ask({"Debayer warning", "Debayering 16 bit can only be done using a reduction to 8 bits",
                                  kOk, "Do not repeat this message", false, kOk});
        // Once the user ticks the box, the flag stays true and later switch-ons skip the question.
        s.debayerWarningOff = a.checkBox;
    }
}

void PureRawChange(Context& ctx, bool on) {
    ctx.controls.Pure_RAWDSLR.checked = on;
    // Only acts when Use Debayer is checked, so turning RAW off never touches it.
    if (on && ctx.controls.Avidebay.checked) UseDebayerChange(ctx, false);
}

int DebayerPatternItem(const char* name) {
    static const char* const pairs[] = {"GR", "RG", "BG", "GB"};
    static const char* const cells[] = {"GRBG", "RGGB", "BGGR", "GBRG"};
    // Both tables share index order, so a match in either gives the same item, e.g. "rggb" becomes
    // "RGGB", matches cells[1] and gives 1.
    const std::string n = ToUpper(name);
    for (int i = 0; i < 4; ++i)
        if (n == pairs[i] || n == cells[i]) return i;
    return -1;
}

}  // namespace corvane
