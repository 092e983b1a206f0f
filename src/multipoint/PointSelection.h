#pragma once
#include <vector>

namespace corvane {

class Controls;
class ProcessingState;
struct Context;

// Which frames each alignment point stacks. A frame counts at point n when its difference
// there is within the point's difference limit and, in "Multi-Quantity" mode, its quality
// there reaches the point's quality limit. The point graph shows one point's candidates,
// best first; its two sliders set that point's limits.

// "Multi-Quantity" is chosen in `MultiAlign` (else "Simple": differences only).
bool MultiQuantity(const Controls& c);

// Whether frame f is stacked at point n. A frame not measured at the point never is.
bool PointAcceptsFrame(const ProcessingState& s, const Controls& c, int f, int n);

// The candidates of point n, best quality there first: the frames of ranks
// 0 .. StackSlider.tag that are in, within the align box's difference cut-off and, in
// "Multi-Quantity" mode, at or above the point's lower bound from "Limit".
struct PointCurve {
    std::vector<float> quality;     // at point n, descending
    std::vector<float> difference;  // at point n in the same order; −1 where not measured
    std::vector<int> frame;         // the frame of each entry
    float largestDifference = 0;    // over the measured entries
    float largestQuality = 0;
    int size() const { return static_cast<int>(quality.size()); }
};
PointCurve BuildPointCurve(const Context& ctx, int n);

// The graph of the point in `Multi_Alignpt_graph` and its sliders, restored from the
// point's saved positions. The quality slider is then placed where the point keeps as
// many frames as the single-point stack (`StackSlider`), and the point's quality limit
// follows it (both left alone while a reference is being made).
void ChangeAlignpointstackgraph(Context& ctx);

// Every point's graph in turn (1..k), each setting that point's limits: in
// "Multi-Quantity" mode every point then keeps as many frames as `StackSlider` says.
void SetEveryPointsLimits(Context& ctx);

// The shown point's quality slider moved to v: its quality limit is the quality there.
void Change_Mqualslider(Context& ctx, int v);

// The shown point's difference slider moved to v (0..1000): its difference limit is
// v / 1000 of the largest difference of its graph.
void Multi_DifSliderChange(Context& ctx, int v);

}  // namespace corvane
