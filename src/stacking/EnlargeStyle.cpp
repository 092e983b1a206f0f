/*
 * Keeps the enlargement "Style" group and its hidden switches (Resampled, Drizzling, Drizzle2,
 * FastStack, Expandstack) consistent with one another. A style click sets the switches for that
 * style and refuses resampling, with a message, when the source cannot be resampled. Clicks on the
 * drizzling boxes are mirrored back into the group, and a new source re-checks a resampling
 * choice.
 */
#include "EnlargeStyle.h"

#include "state/Context.h"
#include "state/Controls.h"
#include "state/Host.h"
#include "state/ProcessingState.h"

namespace corvane {

namespace {

// The fields of each style are shown only while it is chosen.
void ShowStyleFields(Controls& c) {
    const int style = c.ResampleDrizzlegroup.itemIndex;
    // With style None neither set of fields is shown.
    c.ResampleSpin.visible = c.ResampleMethod.visible = style == kStyleResampling;
    c.Drizzlefact.visible = c.Pixfrac.visible = c.Drizzle2.visible = style == kStyleDrizzling;
}

// Turning drizzling off leaves Resampled as it was; FastStack is unchecked either way and disabled
// only while drizzling is on.
void SetDrizzling(Controls& c, bool on) {
    c.Drizzling.checked = c.Drizzle2.checked = on;
    if (on) c.Resampled.checked = false;
    c.FastStack.checked = false;
    c.FastStack.enabled = !on;
}

}  // namespace

bool ResamplingAvailable(const ProcessingState& s) {
    switch (s.sourceKind) {
        case SourceKind::Bitmap:
        case SourceKind::Jpeg: return true;
        // Video can be resampled only when it is not 16-bit.
        case SourceKind::Video: return !s.video16;
        default: return false;
    }
}

void ResampleDrizzlegroupClick(Context& ctx) {
    Controls& c = ctx.controls;
    switch (c.ResampleDrizzlegroup.itemIndex) {
        case kStyleResampling:
            if (!ResamplingAvailable(ctx.state)) {
                ctx.host.message("Resampling not available",
                                 " Resampling cannot be used with the following 16bit file formats "
                                 "(FIT/TIFF/PNG/SER/RAW-DSLR and 16bit AVI)");
                // The choice falls back to None and the click runs again. It takes the default
                // branch, which clears the switches and shows the fields, so the recursion is one
                // level deep and the return skips the second ShowStyleFields.
                c.ResampleDrizzlegroup.itemIndex = kStyleNone;
                return ResampleDrizzlegroupClick(ctx);
            }
            c.Resampled.checked = true;
            c.Drizzling.checked = c.Drizzle2.checked = false;
            // Resampling also turns off the expanded stack.
            c.Expandstack.checked = false;
            c.FastStack.enabled = true;
            break;
        case kStyleDrizzling:
            SetDrizzling(c, true);
            break;
        default:
            c.Resampled.checked = false;
            c.Drizzling.checked = c.Drizzle2.checked = false;
            c.FastStack.enabled = true;
            break;
    }
    ShowStyleFields(c);
}

void DrizzlingClick(Context& ctx) {
    Controls& c = ctx.controls;
    SetDrizzling(c, c.Drizzling.checked);
    // Unchecking leaves the group index and the shown fields as they were.
    if (c.Drizzling.checked) c.ResampleDrizzlegroup.itemIndex = kStyleDrizzling;
}

void Drizzle2Click(Context& ctx) {
    Controls& c = ctx.controls;
    // Drizzle2 is copied into Drizzling first, so both boxes follow the same path.
    c.Drizzling.checked = c.Drizzle2.checked;
    DrizzlingClick(ctx);
}

void EnlargeStyleForSource(Context& ctx) {
    Controls& c = ctx.controls;
    // Nothing changes unless resampling is chosen and the new source cannot take it.
    if (c.ResampleDrizzlegroup.itemIndex != kStyleResampling || ResamplingAvailable(ctx.state)) return;
    c.ResampleDrizzlegroup.itemIndex = kStyleNone;
    // This runs the None branch, so no message is shown here.
    ResampleDrizzlegroupClick(ctx);
}

}  // namespace corvane
