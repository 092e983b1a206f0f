#pragma once
#include <vector>

#include "Tables.h"

// How well the program registered and ranked the frames, against the truth.
namespace corvane::bench {

// Frame numbers of the k frames with the smallest true seeing (ties by frame number).
std::vector<int> SharpestFrames(const std::vector<TruthRow>& truth, int k);

// Frames whose seeing lies between the 40th and 60th percentile of all frames.
std::vector<int> MedianSeeingFrames(const std::vector<TruthRow>& truth);

// 2-D RMS registration errors in pixels. A frame's error is the program's shift minus
// (its true shift − the reference frame's true shift); the mean error over all frames
// is removed first, since the reference frame's own position is only known to the
// program through its noisy picture.
struct RegistrationErrors {
    double subPixelKept = 0.0;      // (sx, sy) over the kept frames
    double subPixelMedian = 0.0;    // (sx, sy) over the frames of median seeing
    double wholePixelKept = 0.0;    // (dx, dy)
    double wholePixelMedian = 0.0;
    int kept = 0;
    int median = 0;
};

RegistrationErrors MeasureRegistration(const std::vector<TruthRow>& truth, const std::vector<FrameRow>& frames);

struct RankingFigures {
    int kept = 0;
    double keptOverlapPercent = 0.0;  // kept frames among the `kept` truly sharpest
    double spearman = 0.0;            // rank correlation of quality with −seeing
};

RankingFigures MeasureRanking(const std::vector<TruthRow>& truth, const std::vector<FrameRow>& frames);

// Spearman's rank correlation (ties get their mean rank); 0 when either side is constant.
double Spearman(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace corvane::bench
