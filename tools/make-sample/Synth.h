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
    virtual void Render(double dx, double dy, RgbImage& out) const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

enum class SceneKind {
    Planet,  // a Jupiter-like disc on a dark sky
    Moon,    // lunar surface filling the frame, with a terminator and a piece of limb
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
};

// What is true about one frame: the scene's shift relative to frame 0 (positive dx
// moves the content right, positive dy moves it down) and the blur sigma.
struct FrameTruth {
    double dx = 0.0;
    double dy = 0.0;
    double seeing = 0.0;
};

// The sharp, noise-free planet for a frame size, colour mode and seed. The disc is
// drawn from smooth functions sampled at the pixel centres, so a shifted rendering is
// the same continuous picture moved by exactly (dx, dy), sub-pixel shifts included.
class SampleScene : public Scene {
public:
    SampleScene(int width, int height, bool colour, uint64_t seed);

    void Render(double dx, double dy, RgbImage& out) const override;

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

    void ShadeRow(double v, double dx, float* out) const;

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
// bad) and noise. Frame k depends only on the options and k; making frames in any
// order or on several threads gives the same pixels.
class SampleSequence {
public:
    SampleSequence(const SampleOptions& options, int frameCount);

    int frameCount() const { return static_cast<int>(truth_.size()); }
    const SampleOptions& options() const { return options_; }
    const Scene& scene() const { return *scene_; }
    const FrameTruth& truth(int k) const { return truth_.at(static_cast<size_t>(k)); }
    const std::vector<FrameTruth>& truths() const { return truth_; }

    // Makes frame k into `out`. Safe to call from several threads at once.
    void MakeFrame(int k, RgbImage& out) const;

private:
    SampleOptions options_;
    std::shared_ptr<const Scene> scene_;
    std::vector<FrameTruth> truth_;
};

// The scene an options record asks for (kind, size, colour, seed).
std::shared_ptr<const Scene> MakeScene(const SampleOptions& options);

// Blurs in place with a normalised, sampled Gaussian of the given sigma, separably,
// repeating the edge pixels; sigma below 0.2 leaves the image as it is.
void GaussianBlur(RgbImage& image, double sigma);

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
