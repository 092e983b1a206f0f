/*
 * Renders 200 synthetic frames whose seeing varies, loads them through the engine fixture and
 * aligns them with quality method 5. It then checks that the per-frame quality ranks the frames
 * like their true sharpness. Ranks and Spearman give the rank correlation of the two lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Quality.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {

// Ranks of the values (0 = smallest), ties sharing their mean rank.
std::vector<double> Ranks(const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> rank(v.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
        // Tied values share the mean of their positions: for {3, 1, 3} the order is 1, 0, 2, so
        // value 1 gets rank 0 and both 3s get (1 + 2) / 2 = 1.5.
        for (size_t k = i; k <= j; ++k) rank[order[k]] = (i + j) / 2.0;
        i = j + 1;
    }
    return rank;
}

double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
    const std::vector<double> ra = Ranks(a), rb = Ranks(b);
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(ra.begin(), ra.end(), 0.0) / n, mb = std::accumulate(rb.begin(), rb.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        sab += (ra[i] - ma) * (rb[i] - mb);
        saa += (ra[i] - ma) * (ra[i] - ma);
        sbb += (rb[i] - mb) * (rb[i] - mb);
    }
    // Pearson correlation of the two rank lists, so the result lies in −1 .. 1.
    return sab / std::sqrt(saa * sbb);
}

class QualityRankingTest : public test::EngineFixture {};

TEST_F(QualityRankingTest, Gradient2OrdersFramesByTheirTrueSharpness) {
    constexpr int kFrames = 200;
    sample::SampleOptions o;
    o.width = 200;
    o.height = 160;
    o.colour = false;
    o.seed = 12;
    o.seeingMin = 0.6;
    o.seeingMax = 3.0;
    o.noise = 3;
    const sample::SampleSequence seq(o, kFrames);
    const std::vector<std::string> names = test::WriteSamplePngs(dir, seq, true);
    state().batchMode = true;
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    ChangeQualityMethod(ctx(), 5);
    Change_FFTGroup(ctx(), 1);  // 64
    // (100, 80) is the centre of the 200 × 160 frames.
    ASSERT_TRUE(ChooseFeature(ctx(), 100, 80));
    ASSERT_TRUE(AlignAll(ctx()));

    std::vector<double> quality, sharpness;
    for (int k = 0; k < kFrames; ++k) {
        quality.push_back(state().frames.point(k, 0).quality);
        // Smaller seeing means a sharper frame, so negating it lets the two lists rank sharp
        // frames high together.
        sharpness.push_back(-seq.truth(k).seeing);
    }
    EXPECT_GE(Spearman(quality, sharpness), 0.8);
}

}  // namespace
}  // namespace corvane
