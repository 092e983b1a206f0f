#pragma once
#include <cstdint>
#include <exception>

#include "registration/FftWorkspace.h"
#include "state/Bitmap24.h"
#include "state/ProcessingState.h"

namespace corvane {

class Failure;

struct Context;

// A frame as one core measures it: its bitmap, the workspace it is measured in (the
// main one or a copy of its set-up) and whether the weighted luminance is read.
// The box is the align box unless `box` names another (an alignment point's); `margin`
// narrows the cells of the difference and the quality by a zero-padding border.
struct FrameView {
    const Bitmap24& frame;
    FftWorkspace& w;
    bool weighted;
    const AlignBox* box = nullptr;
    int margin = 0;
    bool centroidAllowed = true;  // false for alignment points after the master: they always correlate
    bool fractionWanted = true;   // the sub-pixel fraction is measured (of the points, only the master's is kept)
};

// Before a frame of an align run is aligned: a frame of another size is excluded (and
// still aligned), the caption names it, it becomes the current frame.
void PrepareAlignFrame(Context& ctx, int i, int width, int height);

// A frame of an align run that cannot be read is left out (excluded, quality 0) and the
// run goes on; the first such frame is told at once, `unreadable` counts them.
void LeaveOutUnreadable(Context& ctx, int i, const Failure& f, int& unreadable);

// One frame's alignment in its three steps: what the correlation (or the centroid)
// finds, the shift decided from it in frame order, and the difference and quality at
// that shift.
struct FrameMeasurement {
    int32_t centreSum = 0;  // green sum of the centre, for the repeated-frame test
    bool checkRepeat = true; // the repeated-frame test runs (once per frame)
    int trackPoint = 0;     // the point entry whose previous shift gives the tracking velocity
    bool centroid = false;  // the shift is the centroid's movement
    int px = 0, py = 0;     // peak offset, wrapped; for the centroid feature − centre
    double peak = 1;
    float fractionX = 0, fractionY = 0;
    bool refine = false;          // the fraction is measured again with the box read at
    int refineX = 0, refineY = 0; // the whole shift (refineX, refineY), with the quality

    // The decision.
    int dx = 0, dy = 0;
    bool storesResult = false;  // progressive frame or second field
    bool storeFraction = false;  // the sub-pixel fraction goes into the frame's record

    // At the shift.
    double difference = 0;
    DifferenceSums sums;
    float quality = 0;

    std::exception_ptr failure;  // what a step on another core threw, raised at the next step here
};

// Green sum of the 100 × 100 centre: the same sum twice in a row is a repeated frame.
int32_t CentreGreenSum(const Bitmap24& b);

// The correlation of the box read at offset (ox, oy), or the centroid; `field` as for
// AlignCurrentFrame. Changes nothing but v.w and m.
void MeasureCorrelation(const Context& ctx, const FrameView& v, int ox, int oy, int field, FrameMeasurement& m);

// The sub-pixel fraction measured again where MeasureCorrelation asked for it, the
// difference against the reference (when `storesResult`) and the quality with the frame
// at shift (dx, dy). Changes nothing but v.w and m.
void MeasureAtShift(const Context& ctx, const FrameView& v, int dx, int dy, bool storesResult, FrameMeasurement& m);

// The box offset that tracking gives the next frame ((0, 0) without "Track object").
Point TrackedOffset(const Context& ctx);

// Steps in frame order after the correlation of frame i read at offset (ox, oy): the
// repeated-frame test, the manual click, the peak and misalignment question, the shift
// (into m.dx, m.dy, m.storesResult) and tracking. Returns false when the run must stop.
// Raises m.failure.
bool DecideShift(Context& ctx, int i, int field, const FrameView& v, int ox, int oy, FrameMeasurement& m);

// Stores what MeasureAtShift found for frame i: the fraction, difference, mean level, quality (0 for a
// dropped frame, × 0.01 with the box partly off the frame, with the warning once per run),
// the graph title and the best frame. Raises m.failure.
void RecordAtShift(Context& ctx, int i, int field, const FrameView& v, FrameMeasurement& m);

}  // namespace corvane
