#pragma once

namespace corvane {

struct Context;
struct ProcessingState;

// The "Style" of the stack's grid: "None", "Resampling" or "Drizzling".
enum EnlargeStyleItem { kStyleNone = 0, kStyleResampling = 1, kStyleDrizzling = 2 };

// Frames that can be resampled: 8 bits per sample (BMP, JPEG, 8-bit video).
bool ResamplingAvailable(const ProcessingState& s);

// The style chosen: sets the hidden switches, shows the fields of the chosen style and
// refuses resampling, with a message, for sources of more than 8 bits.
void ResampleDrizzlegroupClick(Context& ctx);

// "Use" (Drizzle2) and the hidden "Drizzling" stay equal; drizzling excludes resampling
// and the fast multipoint method.
void DrizzlingClick(Context& ctx);
void Drizzle2Click(Context& ctx);

// A new source: resampling chosen for frames that cannot be resampled goes back to "None".
void EnlargeStyleForSource(Context& ctx);

}  // namespace corvane
