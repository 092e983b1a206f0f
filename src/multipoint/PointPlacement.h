#pragma once
#include <optional>
#include <vector>

#include "state/Bitmap24.h"
#include "state/ProcessingState.h"

namespace corvane {

// Where alignment points go: interest points found on the frame (two detectors) and a
// regular matrix. Pure functions of the frame and the settings; the point list and its
// controls are the caller's.

// Points placed by estimation or as a matrix stop here.
constexpr int kMaxAlignmentPoints = 500;

// The rectangle a search or a matrix keeps to, inclusive.
struct PlacementArea {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// The area of frames width × height that keeps `margin` pixels from every edge; with a
// known drift range (the smallest and largest shifts of all frames) and the shift
// (rx, ry) of the frame shown, only the part every frame covers.
PlacementArea SearchArea(int width, int height, int margin, const ProcessingState::ShiftBounds* drift = nullptr,
                         Point shown = {});

struct InterestSettings {
    int method = 2;       // 1: balance of brighter and darker ring pixels; 2: the stronger side's sum
    int threshold = 10;   // T ("Threshold")
    int limit = 5;        // L ("Detectionlimit"), method 2 only
};

// A pixel that stands out from the blurred ring around it, with its score.
struct InterestCandidate {
    int x = 0, y = 0;
    float score = 0;
    float density = 0;  // the scores within the radius, filled by SelectInterestPoints
};

// The interest candidates of `frame` inside `area`, in scan order (rows, then columns),
// at most 50000 (the last entry is overwritten beyond; `overflow` tells). Each pixel's
// luminance c is compared with the 16 pixels of a radius-3 ring of a copy of the frame
// blurred three times along rows and columns (a rounded mean: a flat field stays flat).
std::vector<InterestCandidate> FindInterestCandidates(const Bitmap24& frame, const LuminanceFormula& luma,
                                                      const InterestSettings& settings, const PlacementArea& area,
                                                      bool* overflow = nullptr);

// The points chosen from the candidates, greedily by density (the sum of the scores
// within `radius`): each is more than `minDistance` from every point taken before (and
// not nearer than it to `master` when given); at most `maxPoints`.
std::vector<Point> SelectInterestPoints(std::vector<InterestCandidate>& candidates, int radius, int minDistance,
                                        std::optional<Point> master, int maxPoints);

// The matrix positions of nx × ny points with boxes of `boxSize` kept `edge` pixels from
// the edges of a width × height frame, column by column; at most `maxPoints`. With a
// known drift range the matrix covers the part every frame shows, shifted by the shown
// frame's shift.
std::vector<Point> MatrixPositions(int width, int height, int nx, int ny, int boxSize, int edge, int maxPoints,
                                   const ProcessingState::ShiftBounds* drift = nullptr, Point shown = {});

}  // namespace corvane
