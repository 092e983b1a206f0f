#include "Dispersion.h"

namespace corvane::sample {

void DispersedScene::RenderWindow(double dx, double dy, int x0, int y0, int w, int h, RgbImage& out) const {
    inner_->RenderWindow(dx, dy, x0, y0, w, h, out);
    // Red and blue from their own renderings; green stays where the inner scene put it.
    thread_local RgbImage moved;
    const Displacement shifts[2] = {red_, blue_};
    const int channels[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        if (shifts[k].dx == 0.0 && shifts[k].dy == 0.0) continue;
        inner_->RenderWindow(dx + shifts[k].dx, dy + shifts[k].dy, x0, y0, w, h, moved);
        const int c = channels[k];
        for (int y = 0; y < h; ++y) {
            const float* from = moved.row(y);
            float* to = out.row(y);
            for (int x = 0; x < w; ++x) to[3 * x + c] = from[3 * x + c];
        }
    }
}

}  // namespace corvane::sample
