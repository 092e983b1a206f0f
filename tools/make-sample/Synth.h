#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "state/Bitmap24.h"
#include "state/Image48.h"

// Synthetic sequences of a planet or the Moon's surface that move, blur and get noisy
// from frame to frame, with the true shift and blur of every frame known. Used by the
// make-sample tool, by tests and by benchmarks (frames can be made in memory).
namespace corvane::sample {

// A float RGB image, samples on the 0..255 scale (they may leave that range slightly
// through noise), rows from the top, three samples per pixel in the order R, G, B.
class RgbImage {
public:
    RgbImage() = default;
    RgbImage(int width, int height) { resize(width, height); }

    // Sets the size and zero-fills.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    float* row(int y) { return samples_.data() + static_cast<size_t>(y) * width_ * 3; }
    const float* row(int y) const { return samples_.data() + static_cast<size_t>(y) * width_ * 3; }
    float* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * 3; }
    const float* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * 3; }
    std::vector<float>& samples() { return samples_; }
    const std::vector<float>& samples() const { return samples_; }

    bool operator==(const RgbImage& o) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<float> samples_;
};

// A sharp, noise-free picture drawn from continuous functions sampled at the pixel
// centres, so that a rendering moved by (dx, dy) is exactly the same picture moved by
// that amount, sub-pixel shifts included. Rendering is const and safe from several
// threads at once.
class Scene {
public:
    virtual ~Scene() = default;

    // Renders the scene moved by (dx, dy) (positive = right, down) into `out`, resized to
    // the frame size.
    void Render(double dx, double dy, RgbImage& out) const { RenderWindow(dx, dy, 0, 0, width(), height(), out); }
    // Renders what frame pixels x0 … x0 + w − 1, y0 … y0 + h − 1 of the moved scene show
    // into `out`, resized to w × h; the window may reach beyond the frame. Inside the frame
    // the pixels are the same as Render's.
    virtual void RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

enum class SceneKind {
    Planet,  // a Jupiter-like disc on a dark sky
    Moon,    // lunar surface filling the frame, with a terminator and a piece of limb
};

// A displacement in pixels, positive = right, down.
struct Displacement {
    double dx = 0.0;
    double dy = 0.0;
};

struct SampleOptions {
    SceneKind scene = SceneKind::Planet;
    int width = 320;
    int height = 240;
    bool colour = true;          // false: grey, R = G = B in every pixel
    uint64_t seed = 1;
    double jitter = 6.0;         // bound of |dx| and |dy| in pixels
    double seeingMin = 0.6;      // Gaussian blur sigma in pixels; 0 = no blur
    double seeingMax = 3.0;
    double noise = 3.0;          // noise sigma at level 128 of 0..255; 0 = no noise
    bool wholePixelShifts = false;  // round every shift to whole pixels
    // Local displacement on top of the global shift (see DistortionField): its RMS over the
    // frame per axis in pixels, 0 = none, and its correlation length in pixels: the field's
    // RMS slope is about distortion / distortionScale. The distortion should stay below a
    // tenth of the scale, so that the warp stays far from folding the picture.
    double distortion = 0.0;
    double distortionScale = 40.0;
    // 1: frames are the scene sampled at the pixel centres. N > 1 (2 or 3): an undersampled
    // sequence with a truth at N cells per frame pixel: the scene is drawn on a grid of
    // kSubsamples × N points per frame pixel, every frame is that fine picture shifted,
    // blurred and averaged over each frame pixel's area (what a sensor pixel collects),
    // and RenderTruthCells gives the unblurred scene averaged over the finer cells. Not
    // with a distortion.
    int truthScale = 1;
    static constexpr int kSubsamples = 2;  // fine points per truth cell and axis
    // Atmospheric dispersion (colour only): the red and blue channels of the scene moved
    // against green by these amounts, in frame pixels; see DispersedScene.
    Displacement dispersionRed;
    Displacement dispersionBlue;
};

// What is true about one frame: the scene's shift relative to frame 0 (positive dx
// moves the content right, positive dy moves it down) and the blur sigma.
struct FrameTruth {
    double dx = 0.0;
    double dy = 0.0;
    double seeing = 0.0;
};

// The local displacement of one frame, as air cells bend parts of the picture by
// different amounts: content at position (x, y) of frame 0 (the reference) appears in
// frame k at (x, y) + the frame's global shift (FrameTruth) + At(x, y). The field is
// indexed by the reference position. It is a sum of kModes plane waves per axis with
// random directions, amplitudes and phases and wavelengths between 3 and 6 ×
// distortionScale (so that its RMS slope is 1.09 × distortion / distortionScale, about as
// for a Gaussian correlation of that length), offset and scaled so that over the frame's
// area (pixel centres 0 … width − 1, each pixel a unit square) its mean is exactly 0 and
// its RMS exactly `distortion`, per axis: the global shift stays the frame's mean shift.
// Frame 0 has no field; every other frame draws its own from the seed and k, independent
// of the other frames.
class DistortionField {
public:
    static constexpr int kModes = 32;

    DistortionField() = default;  // no displacement anywhere
    DistortionField(const SampleOptions& options, int k);

    bool zero() const { return modes_.empty(); }
    // The local displacement at reference position (x, y), pixels.
    Displacement At(double x, double y) const;
    // Grid spacing, pixels, for rendering (see FrameWarp): a quarter of distortionScale.
    double spacing() const { return spacing_; }
    // A bound on |At(x, y).dx| and |At(x, y).dy| anywhere.
    double bound() const { return bound_; }

    // Cubic B-spline coefficients of the field on nodes (x0 + i·h, y0 + j·h), i < nx,
    // j < ny, h = spacing(), row-major into u and v: a spline with these coefficients
    // interpolates the field at the nodes (the B-spline prefilter of a plane wave is a
    // factor, so the coefficients are exact).
    void SplineCoefficients(double x0, double y0, int nx, int ny, std::vector<double>& u,
                            std::vector<double>& v) const;

private:
    struct Mode {
        double kx, ky;        // cycles per pixel
        double ur, ui;        // complex amplitude of the x part
        double vr, vi;        // and of the y part
    };
    std::vector<Mode> modes_;
    double meanU_ = 0.0, meanV_ = 0.0;
    double spacing_ = 1.0;
    double bound_ = 0.0;
};

// The sharp, noise-free planet for a frame size, colour mode and seed. The disc is
// drawn from smooth functions sampled at the pixel centres, so a shifted rendering is
// the same continuous picture moved by exactly (dx, dy), sub-pixel shifts included.
class SampleScene : public Scene {
public:
    SampleScene(int width, int height, bool colour, uint64_t seed);

    void RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    double radius() const { return radius_; }  // equatorial radius of the disc in pixels

private:
    // A small elliptical feature (spot, oval, festoon segment) that changes the
    // albedo multiplicatively.
    struct Blob {
        double cx, cy;              // centre relative to the disc centre, pixels
        double sx, sy;              // Gaussian sigmas, pixels
        float amp[3];               // relative albedo change per channel at the centre
        double x0, x1, y0, y1;      // where the blob is worth evaluating
    };

    // Shades frame pixels x0 … x0 + count − 1 of one row.
    void ShadeRow(double v, double dx, int x0, int count, float* out) const;

    int width_;
    int height_;
    bool colour_;
    uint64_t seed_;
    double cx_, cy_;                // disc centre in frame 0, pixels
    double radius_;                 // equatorial radius, pixels
    double polarRadius_;
    double background_;
    std::vector<float> profile_;    // per latitude sample: R, G, B albedo, turbulence
    double profileScale_;           // samples per unit of normalised latitude
    struct Wave {
        double amplitude, frequency, phase, latitudeTwist;
    };
    std::vector<Wave> waves_;       // band-edge turbulence
    std::vector<Blob> blobs_;
    float limb_[3];                 // limb darkening per channel
};

// A whole sequence: the scene plus, per frame, a shift (a bounded random walk with
// jitter), a seeing sigma (slow and fast variation, so some frames are sharp and some
// bad), optionally a local displacement field, and noise. Frame k depends only on the
// options and k; making frames in any order or on several threads gives the same pixels.
// The shifts, seeing and noise do not depend on the distortion options.
class SampleSequence {
public:
    SampleSequence(const SampleOptions& options, int frameCount);

    int frameCount() const { return static_cast<int>(truth_.size()); }
    const SampleOptions& options() const { return options_; }
    const Scene& scene() const { return *scene_; }
    const FrameTruth& truth(int k) const { return truth_.at(static_cast<size_t>(k)); }
    const std::vector<FrameTruth>& truths() const { return truth_; }

    // Frame k's local displacement field (zero for frame 0 or without distortion). Built
    // on each call; keep it when asking about many points.
    DistortionField LocalField(int k) const { return DistortionField(options_, k); }
    // The true shift of frame k at reference position (x, y): where content at (x, y) of
    // frame 0 lies in frame k, minus (x, y). Global shift plus local displacement, in
    // FrameTruth's sign convention.
    Displacement TrueLocalShift(int k, double x, double y) const;

    // Makes frame k into `out`. Safe to call from several threads at once. With a
    // distortion, the frame is rendered at its global shift with a margin, blurred, and
    // resampled (cubic spline) along the local field, so the blurred picture's geometry
    // follows the field exactly; the seeing blur is not bent by it.
    void MakeFrame(int k, RgbImage& out) const;

private:
    SampleOptions options_;
    std::shared_ptr<const Scene> scene_;
    std::vector<FrameTruth> truth_;
};

// The scene an options record asks for (kind, size, colour, seed, dispersion). With a
// truthScale above 1 it is drawn on the fine grid: FineGridStep() times the frame size,
// every length (shift, blur, dispersion) that many times longer.
std::shared_ptr<const Scene> MakeScene(const SampleOptions& options);

// Points of the fine grid per frame pixel and axis: 1, or kSubsamples × truthScale.
int FineGridStep(const SampleOptions& options);

// The sharp, noise-free scene at frame 0's position as `width` × `height` cells of
// 1 / cellsPerPixel frame pixel: cell (i, j) is the scene averaged over frame 0's area
// [i / n, (i + 1) / n) × [j / n, (j + 1) / n), n = cellsPerPixel (frame pixel x covers
// [x, x + 1)), from the fine grid's points in it. The drizzle stack of factor n has this
// geometry on round(side × n) − 1 cells. cellsPerPixel must divide FineGridStep(); for a
// sequence without truthScale (step 1) this is Render at frame 0's shift.
void RenderTruthCells(const SampleSequence& sequence, int cellsPerPixel, int width, int height, RgbImage& out);

// Blurs in place with a normalised, sampled Gaussian of the given sigma, separably,
// repeating the edge pixels; sigma below 0.2 leaves the image as it is.
void GaussianBlur(RgbImage& image, double sigma);

// Averages `step` × `step` blocks of `fine`, the first from (margin, margin), into the
// `width` × `height` picture `out`.
void BoxAverage(const RgbImage& fine, int margin, int step, int width, int height, RgbImage& out);

// Rounds to 8 bits (clamped to 0..255) into a BGR bitmap of the same size.
void ToBitmap24(const RgbImage& image, Bitmap24& out);

// Scales 0..255 to 0..65535 (value × 257, rounded, clamped) into an RGB Image48.
void ToImage48(const RgbImage& image, Image48& out);

// A small random generator (splitmix64) with a Box–Muller Gaussian in polar form. The
// standard library's distributions differ between implementations; this one gives the
// same numbers everywhere (up to the last bit of std::log).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Seeds from several values (seed, purpose, frame…) mixed together.
    static Random Stream(uint64_t seed, uint64_t purpose, uint64_t index = 0);

    uint64_t Next();
    double Uniform();                              // [0, 1)
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Gaussian();                             // mean 0, sigma 1

private:
    uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

}  // namespace corvane::sample
