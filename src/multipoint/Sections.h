#pragma once
#include <vector>

#include "state/ProcessingState.h"

namespace corvane {

// The sections of the alignment points: the cell of a point is the part of the frame
// nearer to it than to any other point. Its borders come from a Delaunay triangulation
// (points inserted one at a time into the triangles of a rectangle three frames wide and
// high around the frame): the line from each triangle's circumcentre to its neighbours'.

struct SectionBorder {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // frame pixels, y down
};

// The cell borders of `points` (frame pixels) for a width × height frame, each once. A
// point repeated (within 1e-5 pixel) counts once; no points give no borders. Borders
// reach beyond the frame: the caller clips them to what it draws.
std::vector<SectionBorder> SectionBorders(const std::vector<Point>& points, int width, int height);

}  // namespace corvane
