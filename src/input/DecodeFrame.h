#pragma once

namespace corvane {

struct Context;

// Loads frame i of the current source into FrameBitmap (always 24-bit BGR) and, where
// the kind has one, into FloatFrame or WideFrame; tells the frame's colour channel;
// applies the preview filters unless a stage suspended them; sets frameWidth and
// frameHeight from the bitmap. A frame wider or taller than MaxFrameSide is cut to its
// top-left part here, so every stage sees the clamped size. Throws Failure on a frame
// that cannot be read; the previous frame's buffers are then left as they were.
void DecodeFrame(Context& ctx, int i);

}  // namespace corvane
