#pragma once

#include <string>

#include "input/SerFile.h"
#include "state/Bitmap24.h"
#include "state/Image48.h"
#include "state/SourceKind.h"

namespace corvane {

struct Context;
class ProcessingState;

// A BMP, JPEG, PNG, TIFF or RAW frame file read on another thread while the current frame is
// being used; DecodeFrame takes it over instead of reading the file again. A SER source
// takes over `ser` instead (filled by ReadSerAhead).
struct ReadAhead {
    int frame = -1;  // the frame held, −1 none
    Bitmap24 bitmap;
    Image48 wide;
    bool wide16 = false;
    int rawHighest = 0;  // RAW: the largest sample
    int rawPattern = -1; // RAW: the debayer pattern of a frame debayered here, else −1
    SerFrame ser;
};

// Whether frames of the current source can be read ahead (BMP, JPEG, PNG, TIFF and RAW files, SER).
bool CanReadAhead(const ProcessingState& s);

// Reads frame i of the current source (one for which CanReadAhead holds) into `out`
// without changing anything else: safe on another thread while this one works on
// another frame, as long as the selection stays as it is. A SER frame gets its samples
// too while a stage reads them. Throws Failure like the frame readers; out.frame is then −1.
void ReadFrameAhead(const Context& ctx, int i, ReadAhead& out);

// Loads frame i of the current source into FrameBitmap (always 24-bit BGR) and, where
// the kind has one, into FloatFrame or WideFrame; tells the frame's colour channel;
// applies the preview filters unless a stage suspended them; sets frameWidth and
// frameHeight from the bitmap. A frame wider or taller than MaxFrameSide is cut to its
// top-left part here, so every stage sees the clamped size. Throws Failure on a frame
// that cannot be read; the previous frame's buffers are then left as they were.
void DecodeFrame(Context& ctx, int i, ReadAhead* ahead = nullptr);

// DecodeFrame for the operations that go on after a bad frame: a failure is shown
// through the host (unless `quiet`) and gives false.
bool TryDecodeFrame(Context& ctx, int i, ReadAhead* ahead = nullptr, bool quiet = false);

}  // namespace corvane
