/*
 * Fills the lines of one field from the other field by averaging their neighbours in place. Each
 * replaced line reads only lines of the other parity, so the loop order does not change the
 * result.
 */
#include "input/Interlace.h"

namespace corvane {

void ReplaceFieldLines(Bitmap24& b, bool horizontal, int parity) {
    // Any parity other than 1 is treated as 0.
    const int first = parity == 1 ? 1 : 2;
    if (!horizontal) {
        // Stopping at height − 2 leaves the last row untouched; a bitmap of height 2 is not
        // changed.
        for (int r = first; r <= b.height() - 2; r += 2) {
            uint8_t* row = b.row(r);
            const uint8_t* up = b.row(r - 1);
            const uint8_t* down = b.row(r + 1);
            // The whole stride is averaged, padding bytes included.
            for (size_t i = 0; i < b.stride(); ++i) row[i] = static_cast<uint8_t>((up[i] + down[i]) >> 1);
        }
        return;
    }
    for (int y = 0; y < b.height(); ++y) {
        uint8_t* row = b.row(y);
        for (int x = first; x <= b.width() - 2; x += 2)
            for (int ch = 0; ch < 3; ++ch)
                row[x * 3 + ch] = static_cast<uint8_t>((row[(x - 1) * 3 + ch] + row[(x + 1) * 3 + ch]) >> 1);
    }
}

}  // namespace corvane
