#pragma once
#include <memory>

#include "Synth.h"

namespace corvane::sample {

// Atmospheric dispersion: a scene whose red and blue channels are the inner scene's moved
// by their own sub-pixel amounts against green (positive = right, down). Each channel is
// drawn from the inner scene at its own position, so the displacement is exact.
class DispersedScene : public Scene {
public:
    DispersedScene(std::shared_ptr<const Scene> inner, Displacement red, Displacement blue)
        : inner_(std::move(inner)), red_(red), blue_(blue) {}

    void RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const override;
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }

private:
    std::shared_ptr<const Scene> inner_;
    Displacement red_, blue_;
};

}  // namespace corvane::sample
