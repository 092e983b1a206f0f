#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "registration/FftKernel.h"
#include "registration/OptimiserSearch.h"
#include "registration/QualityMethods.h"
#include "registration/SubpixelPeak.h"
#include "state/Bitmap24.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct Context;

// What the difference pass of the alignment leaves for the image-domain quality
// methods: the aligned box cells it compared and their luminance sums.
struct DifferenceSums {
    int64_t count = 0;
    double sumC = 0;      // Σ frame luminance
    double sumC2 = 0;     // Σ frame luminance²
    double meanC = 0;
    double meanR = 0;
};

// The planes and tables of phase correlation. They have a fixed capacity of 526 × 526
// and live as long as the program: nothing is allocated per frame.
struct FftWorkspace {
    static constexpr int kCapacity = FftKernel::kPlaneCapacity;

    FftWorkspace();

    // Makes this workspace align as `from` does (box size, filter, reference spectrum and
    // image) so that a second core can measure frames with it.
    void copyAlignmentSetup(const FftWorkspace& from);

    FftKernel kernel;
    int N = 0, halfN = 0, log2N = 0;

    T2d_Varray workRe, workIm;   // FftWork: box, spectrum, cross-power, correlation surface
    T2d_Varray refRe, refIm;     // ReferenceSpectrum
    T2d_Varray boxLuminance;     // BoxLuminance
    T2d_Varray radius;           // distance of a cell from zero frequency, with wrap-around
    std::vector<uint8_t> filterMask;  // FilterMask, [x * kCapacity + y]
    std::vector<uint8_t> maskColumns; // per column x: whether the mask holds any cell there
    std::array<float, 256> profile{};  // SpectrumProfile
    float profileMax = 0;
    std::array<double, 1001> displayGamma{};

    int refBoxMax = 0, refBoxMean = 0;  // rounded statistics of the reference box
    Bitmap24 referenceImage;            // Reference_Image: the frame the reference came from
    Bitmap24 spectrumImage;             // FFT_Image
    DifferenceSums differenceSums;

    // The aligned box of the frame being measured, the quality methods' buffers and the
    // user's estimator library (open during an align run).
    Bitmap24 alignedBox;
    quality::Scratch qualityScratch;
    quality::EstimatorLibrary estimator;

    // The optimiser's comparison buffers and difference map.
    OptimiserBuffers optimiser;

    // The cross-power cells inside the filter mask, kept for the sub-pixel peak fit.
    std::vector<CrossPowerCell> crossPower;

    // The taper of the box edges (one factor per row or column), made for the size N.
    std::vector<float> edgeTaper;
    double edgeTaperWeight = 0;  // the sum of t[x] · t[y] over the box

    uint8_t mask(int x, int y) const { return filterMask[static_cast<size_t>(x) * kCapacity + y]; }
};

}  // namespace corvane
