/*
 * Two commands share one path: parse the align options, build an Engine on a ConsoleHost that
 * writes to `err`, run AlignSource, then read the engine's ProcessingState and print CSV to `out`.
 * RunAlign prints one row per frame, or one per frame and alignment point when points were given.
 * RunRank prints the frames in rank order and marks those kept up to the preview slider's rank.
 * Bad arguments give status 2, a failed alignment returns AlignSource's own status, and success
 * returns 0.
 */
#include "AlignCommand.h"

#include <chrono>
#include <cstdlib>

#include "CliPipeline.h"
#include "ConsoleHost.h"
#include "engine/Engine.h"
#include "registration/Alignment.h"
#include "registration/Quality.h"
#include "state/TextUtil.h"

namespace corvane {

int RunAlign(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    AlignOptions o;
    if (!ParseAlignArgs("align", args, o, err)) return 2;
    ConsoleHost host(err);
    Engine engine(host);
    // A nonzero status from AlignSource is passed up unchanged. Zero goes on to printing.
    if (const int status = AlignSource(engine, o, err)) return status;
    const ProcessingState& s = engine.state();
    if (!o.points.empty()) {
        // One row per frame and point: where the point is in the reference frame and how
        // far it moved in this one.
        std::fprintf(out, "frame,point,x,y,dx,dy,quality,difference,peak,excluded\n");
        const AlignmentPointSet& set = s.alignPoints;
        // Frames run from 0 to lastFrameIndex inclusive. Points are numbered from 1, because point
        // 0 holds the whole-frame result that the per-frame table below reads.
        for (int i = 0; i <= s.lastFrameIndex; ++i)
            for (int n = 1; n <= s.alignPointCount; ++n) {
                const PointResult& p = s.frames.point(i, n);
                std::fprintf(out, "%d,%d,%d,%d,%d,%d,%.6g,%.6g,%.6g,%d\n", i, n, set[n].x, set[n].y, p.dx, p.dy,
                             p.quality, p.difference, p.peak, s.frames[i].excluded);
            }
        return 0;
    }
    // This inverts rankList, where rankList[r].frameIndex is the frame at rank r. For example,
    // rankList frames {2,0,1} give rankOf {1,2,0}. A frame missing from the list keeps rank 0.
    std::vector<int> rankOf(s.lastFrameIndex + 1, 0);
    for (int r = 0; r <= s.lastFrameIndex; ++r) rankOf[s.rankList[r].frameIndex] = r;
    // sx, sy: the shift with its sub-pixel fraction (the whole shift without --subpixel).
    std::fprintf(out, "frame,dx,dy,peak,difference,quality,rank,excluded,sx,sy\n");
    for (int i = 0; i <= s.lastFrameIndex; ++i) {
        const PointResult& p = s.frames.point(i, 0);
        const FrameRecord& rec = s.frames[i];
        // sx adds the fraction in rec.shiftX to the whole shift. For example, dx 3 with shiftX
        // -0.25 prints 2.7500.
        std::fprintf(out, "%d,%d,%d,%.6g,%.6g,%.6g,%d,%d,%.4f,%.4f\n", i, p.dx, p.dy, rec.peak, p.difference, p.quality,
                     rankOf[i], rec.excluded, p.dx + rec.shiftX, p.dy + rec.shiftY);
    }
    return 0;
}

int RunRank(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    AlignOptions o;
    if (!ParseAlignArgs("rank", args, o, err)) return 2;
    ConsoleHost host(err);
    Engine engine(host);
    if (const int status = AlignSource(engine, o, err)) return status;
    const ProcessingState& s = engine.state();
    const Controls& c = engine.controls();
    // The align run leaves the preview on the last rank above "Lowest quality".
    const int limit = c.PreviewSlider.position;
    std::fprintf(out, "rank,frame,quality,relative,difference,dx,dy,kept\n");
    // relative divides each quality by rank 0's key. When that key is not positive it prints 0
    // instead of dividing.
    const double best = s.rankList[0].key;
    for (int r = 0; r <= s.lastFrameIndex; ++r) {
        const int f = s.rankList[r].frameIndex;
        const PointResult& p = s.frames.point(f, 0);
        // kept is 1 for ranks 0 to limit that are not excluded. With limit 4, an excluded frame at
        // rank 2 prints 0.
        std::fprintf(out, "%d,%d,%.6g,%.4f,%.6g,%d,%d,%d\n", r, f, p.quality, best > 0 ? p.quality / best : 0.0,
                     p.difference, p.dx, p.dy, r <= limit && !s.frames[f].excluded ? 1 : 0);
    }
    // limit + 1 counts ranks 0 through limit.
    std::fprintf(err, "limit: rank %d, %d of %d frames at lowest quality %g %%\n", limit, limit + 1, s.frameCount,
                 c.OptimizeQualitySpin.value);
    return 0;
}

}  // namespace corvane
