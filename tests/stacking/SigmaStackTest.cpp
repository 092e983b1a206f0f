/*
 * Checks sigma stacking and the sigma-event search on frames selected through the fixture as
 * unshifted, equal-quality registration results, reading the stacked plane straight from stackSum.
 * A textured sequence with two brief bright squares shows that the two-pass sigma stack removes
 * what the plain stack keeps, and that the event search records exactly those pixels into an
 * INI-style list with one-based section names. Flat frames of chosen values pin down the clipping
 * range of the second pass case by case; further tests cover the drizzle refusal and the box
 * file's save, load and missing keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "stacking/SigmaStack.h"
#include "stacking/Stacking.h"
#include "state/IniFile.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

// Sigma stacking on prepared registration results: grey PNG frames, all at shift 0 and
// of equal quality, as alignment and ranking would leave them.
class SigmaStackTest : public test::EngineFixture {
protected:
    // Every byte is set to v, so all three channels of every pixel hold the same value.
    static Bitmap24 Flat(int w, int h, uint8_t v) {
        Bitmap24 b(w, h);
        std::memset(b.data(), v, b.byteSize());
        return b;
    }
    // stackSum is indexed column first, then row; plane 1 is the one every test here compares.
    float stacked(int x, int y) { return state().stackSum[1][x][y]; }
};

// A textured surface with noise; in 2 of 40 frames (5 %) a bright 3 × 3 hit.
struct HitSequence {
    static constexpr int kW = 96, kH = 64, kFrames = 40;
    struct Hit {
        int frame, x, y;  // top-left of the 3 × 3 square
    };
    // Frames 7 and 23 are listed by the search as Frame8 and Frame24; both squares lie inside the
    // default box.
    std::vector<Hit> hits{{7, 30, 20}, {23, 60, 40}};
    std::vector<Bitmap24> clean, withHits;

    // A smooth surface between 35 and 65, far below the hits' 220.
    static double Level(int x, int y) { return 50 + 15 * std::sin(x * 0.2) * std::cos(y * 0.15); }

    HitSequence() {
        // A fixed seed makes the noise, and so every count below, repeat from run to run.
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0, 3);
        for (int f = 0; f < kFrames; ++f) {
            Bitmap24 b(kW, kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint8_t* p = b.pixel(x, y);
                    p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(std::lround(Level(x, y) + noise(rng)), 0L, 255L));
                }
            // The clean frame is copied before the squares are painted, so both sequences share
            // the same noise and differ only in the 18 hit pixels.
            clean.push_back(b);
            for (const Hit& h : hits)
                if (h.frame == f)
                    for (int y = h.y; y < h.y + 3; ++y)
                        for (int x = h.x; x < h.x + 3; ++x) {
                            uint8_t* p = b.pixel(x, y);
                            p[0] = p[1] = p[2] = 220;
                        }
            withHits.push_back(b);
        }
    }
};

TEST_F(SigmaStackTest, TransientHitsLeaveTheSigmaStackButNotThePlainOne) {
    const HitSequence seq;
    using Plane = std::vector<float>;
    auto plane = [&] {
        Plane p;
        for (int y = 0; y < seq.kH; ++y)
            for (int x = 0; x < seq.kW; ++x) p.push_back(stacked(x, y));
        return p;
    };
    selectUnshifted(seq.clean);
    ASSERT_TRUE(Stacking(ctx()));
    const Plane clean = plane();
    // The noise of the clean stack: its spread around the surface it was made from.
    double sum2 = 0;
    for (int y = 0; y < seq.kH; ++y)
        for (int x = 0; x < seq.kW; ++x) sum2 += std::pow(clean[y * seq.kW + x] - HitSequence::Level(x, y), 2);
    // Root mean square of the clean stack against the surface; 40 frames of noise 3 average down
    // to about 3/√40 ≈ 0.5, under the bound below.
    const double noise = std::sqrt(sum2 / clean.size());
    ASSERT_LT(noise, 1.0);

    selectUnshifted(seq.withHits);
    ASSERT_TRUE(Stacking(ctx()));
    const Plane plain = plane();
    controls().ActiveSigmastack.checked = true;
    // With ActiveSigmastack checked Start_Stacking runs the sigma stack; the checks after it show
    // Statistical and the second-pass flag left off.
    ASSERT_TRUE(Start_Stacking(ctx()));
    const Plane sigma = plane();
    EXPECT_FALSE(controls().Statistical.checked);
    EXPECT_FALSE(state().secondSigmaPass);
    EXPECT_EQ(controls().Statusbartext3.caption, "Stack size (n=40) - (96x64)");
    for (const auto& h : seq.hits)
        for (int y = h.y; y < h.y + 3; ++y)
            for (int x = h.x; x < h.x + 3; ++x) {
                const size_t i = y * seq.kW + x;
                // One 220 among 40 samples near 50 lifts the mean by about (220−50)/40 ≈ 4.3,
                // which must exceed six noise widths.
                EXPECT_GT(plain[i] - clean[i], 6 * noise) << "the plain stack shows the hit at " << x << "," << y;
                EXPECT_LT(std::fabs(sigma[i] - clean[i]), 3 * noise) << "the sigma stack keeps the hit at " << x << "," << y;
            }
    // Away from the hits the sigma stack is the clean one within its noise.
    double away = 0;
    for (size_t i = 0; i < clean.size(); ++i) away = std::max(away, static_cast<double>(std::fabs(sigma[i] - clean[i])));
    EXPECT_LT(away, 4 * noise);
}

TEST_F(SigmaStackTest, EventSearchFindsTheHitsInTheirFramesAndBox) {
    const HitSequence seq;
    selectUnshifted(seq.withHits);
    const auto cel = dir / "moon_stack.png.CEL";
    Recordingbutton1Click(ctx(), cel);
    // Recordingbutton1Click sets the right edge to the width less 10, here 86, and disables
    // Button4.
    EXPECT_EQ(controls().Sigmaboxright.intValue(), seq.kW - 10);
    EXPECT_FALSE(controls().Button4.enabled);
    // The spin value is noted so the check after the search shows StartClick restores it.
    const double k = controls().Statisticspin.value = 3.0;
    ASSERT_TRUE(StartClick(ctx(), cel));
    EXPECT_EQ(controls().Statisticspin.value, k) << "the stack's own sigma comes back";
    EXPECT_FALSE(controls().Recordsigma.checked);

    // Nine pixels in each of the two squares, all inside the box, give 18 events.
    ASSERT_EQ(state().sigmaEvents.size(), 18u);
    for (const auto& e : state().sigmaEvents) {
        const auto& h = seq.hits[e.frame == seq.hits[0].frame ? 0 : 1];
        EXPECT_EQ(e.frame, h.frame);
        EXPECT_TRUE(e.x >= h.x && e.x < h.x + 3 && e.y >= h.y && e.y < h.y + 3) << e.x << "," << e.y;
        EXPECT_EQ(e.value, 220);
    }
    IniFile ini(cel);
    ASSERT_TRUE(ini.load());
    // Sections carry one-based frame numbers: frame indices 7 and 23.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Frame8", "Frame24"}));
    EXPECT_EQ(ini.getInt("Frame8", "Events", 0), 9);
    EXPECT_EQ(ini.getInt("Frame8", "X1", 0), 30);
    EXPECT_EQ(ini.getInt("Frame8", "Y1", 0), 20);
    EXPECT_EQ(ini.getInt("Frame8", "Pixval1", 0), 220);
    EXPECT_EQ(ini.getInt("Frame8", "Sigma1", 0), 440);  // 220 / 100.001 × 200
    EXPECT_EQ(ini.getInt("Frame8", "HiSigma", 0), 440);
    ASSERT_EQ(controls().Sigmalist.lines.size(), 2u);
    EXPECT_EQ(controls().Sigmalist.lines[0].text, "Frame8 Events (max: 9)");
    // Above the frames' highest sigma a frame lists as "No".
    controls().Sigmaeventsigma.value = 5;
    // The cut 5 × 100 = 500 exceeds the HiSigma 440 of Frame24, so its line reads "No".
    ASSERT_TRUE(Button4Click(ctx(), cel));
    EXPECT_EQ(controls().Sigmalist.lines[1].text, "Frame24 Events No");
}

TEST_F(SigmaStackTest, EventBoxEdgesAndSingleEvents) {
    const HitSequence seq;
    struct Case {
        const char* name;
        int left;
        bool exclude, single;
        size_t events;  // of the first hit's frame
    };
    // The first hit covers columns 30..32: a box edge at 30 leaves that column outside.
    const Case cases[] = {
        {"edge column outside", 30, false, false, 6},
        {"excluded box takes the edge column", 30, true, false, 3},
        {"one event per frame", 10, false, true, 1},
    };
    selectUnshifted(seq.withHits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SigmaEdgechange(ctx());
        controls().Sigmaboxleft.setValue(c.left);
        // The second square at columns 60..62 lies outside this box, so it is found only when the
        // box is excluded: 9 pixels, or 1 with one event per frame.
        controls().Sigmaboxright.setValue(50);  // the second hit lies right of the box
        // Index 1 searches outside the box: of the first square only the edge column 30 is
        // outside, giving 3 events.
        controls().INCLEXCLbox.itemIndex = c.exclude ? 1 : 0;
        // SingleEventDetect keeps one event per frame, so with left 10 the first square's nine
        // pixels give 1.
        controls().SingleEventDetect.checked = c.single;
        ASSERT_TRUE(StartClick(ctx(), {}));
        size_t first = 0;
        for (const auto& e : state().sigmaEvents) first += e.frame == seq.hits[0].frame;
        EXPECT_EQ(first, c.events);
        EXPECT_EQ(state().sigmaEvents.size() - first, c.exclude ? (c.single ? 1u : 9u) : 0u);
    }
}

TEST_F(SigmaStackTest, PixelRangesOfTheSecondPass) {
    // Ten frames whose every pixel takes the series' value; the stacked value shows which
    // samples the second pass kept.
    struct Case {
        const char* name;
        std::vector<int> series;
        std::function<void(Controls&)> set;
        float stacked;
    };
    // Mean 104.5; dropping the brightest, 109, leaves 100..108 with mean 104.
    const std::vector<int> ramp{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    // For the outlier case, deviations of −10 nine times and 90 once give σ² = (900 + 8100)/10 =
    // 900.
    const Case cases[] = {
        {"constant pixel: sigma 0 widened by one", std::vector<int>(10, 100), [](Controls&) {}, 100},
        {"one outlier of ten at k = 2", {100, 100, 100, 100, 200, 100, 100, 100, 100, 100}, [](Controls&) {}, 100},
        {"reject max drops the brightest", ramp, [](Controls& c) { c.RejectMax.checked = true; }, 104},
        {"without reject max the ramp stays", ramp, [](Controls&) {}, 104.5f},
        {"sigma-high off cuts at 255", {250, 250, 250, 250, 250, 250, 250, 250, 250, 255},
         [](Controls& c) { c.sigmahi.checked = false; c.Statisticspin.value = 8; }, 250},
        {"sigma-high on keeps 255 inside k = 8", {250, 250, 250, 250, 250, 250, 250, 250, 250, 255},
         [](Controls& c) { c.Statisticspin.value = 8; }, 250.5f},
        {"sigma-low off still cuts 0", {10, 10, 10, 10, 10, 10, 10, 10, 10, 0},
         [](Controls& c) { c.Sigmalo.checked = false; c.Statisticspin.value = 8; }, 10},
        {"sigma-low on keeps 0 inside k = 8", {10, 10, 10, 10, 10, 10, 10, 10, 10, 0},
         [](Controls& c) { c.Statisticspin.value = 8; }, 9},
    };
    // For nine 250s and a 255: mean 250.5, σ 1.5, so k = 8 allows ±12 and 255 stays unless
    // sigma-high is off; for nine 10s and a 0: mean 9, σ 3, ±24 keeps 0, giving 9, yet with
    // sigma-low off 0 is still cut, giving 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bitmap24> frames;
        for (int v : c.series) frames.push_back(Flat(12, 10, static_cast<uint8_t>(v)));
        selectUnshifted(frames);
        // Defaults are reset before each case, so a case's setter changes only what it names.
        controls().Statisticspin.value = 2;
        controls().RejectMax.checked = false;
        controls().Sigmalo.checked = controls().sigmahi.checked = true;
        c.set(controls());
        ASSERT_TRUE(StackStatistical(ctx()));
        EXPECT_NEAR(stacked(5, 5), c.stacked, 1e-3);
    }
    // The thresholds of the outlier case: mean 110, σ 30, range (50, 170).
    std::vector<Bitmap24> frames(9, Flat(12, 10, 100));
    frames.push_back(Flat(12, 10, 200));
    selectUnshifted(frames);
    controls().Statisticspin.value = 2;
    controls().RejectMax.checked = false;
    ASSERT_TRUE(StackStatistical(ctx()));
    // stackAux holds the low and high cut of each pixel, indexed like stackSum.
    EXPECT_NEAR(state().stackAux[0][5][5], 50, 1e-3);
    EXPECT_NEAR(state().stackAux[1][5][5], 170, 1e-3);
    // The stored sigma is σ over the mean plus 0.001: 30 / 110.001.
    EXPECT_NEAR(state().stackSigma[5][5], 30 / 110.001, 1e-5);
}

TEST_F(SigmaStackTest, DrizzlingRefusesAndTheFilterComesBack) {
    selectUnshifted({Flat(12, 10, 100), Flat(12, 10, 100)});
    controls().Drizzle2.checked = controls().Drizzling.checked = true;
    controls().ResampleDrizzlegroup.itemIndex = 2;  // "Drizzling"
    // StackStatistical refuses while drizzling is set, and clears both drizzle boxes and the group
    // before reporting.
    EXPECT_FALSE(StackStatistical(ctx()));
    EXPECT_FALSE(controls().Drizzle2.checked);
    EXPECT_FALSE(controls().Drizzling.checked);
    EXPECT_EQ(controls().ResampleDrizzlegroup.text(), "None");
    ASSERT_FALSE(host.overlays.empty());
    EXPECT_EQ(host.overlays.back().text, "Drizzling/Resampling cannot be used in combination with sigma-clipping");

    controls().Stackfilterset.checked = true;
    // Start_SigmaStacking runs with the filter kept, leaves ActiveSigmastack unchecked and appends
    // STACK to batchRecording.
    ASSERT_TRUE(Start_SigmaStacking(ctx()));
    EXPECT_EQ(host.overlays.back().text, "Two Pass Sigma Stacking is in Effect");
    EXPECT_TRUE(controls().Stackfilterset.checked);
    EXPECT_FALSE(controls().ActiveSigmastack.checked) << "the button leaves the option as it was";
    EXPECT_EQ(state().batchRecording.back(), "STACK");
}

TEST_F(SigmaStackTest, BoxFileRoundTripAndMissingKeys) {
    selectUnshifted({Flat(40, 30, 100), Flat(40, 30, 100)});
    ASSERT_TRUE(Stacking(ctx()));
    Controls& c = controls();
    c.INCLEXCLbox.itemIndex = 1;
    c.Sigmaboxleft.setValue(4);
    c.Sigmaboxtop.setValue(3);
    c.Sigmaboxright.setValue(30);
    c.Sigmaboxbottom.setValue(20);
    const auto file = dir / "box.csb";
    ASSERT_TRUE(SaveedgeboxClick(ctx(), file));
    IniFile written(file);
    ASSERT_TRUE(written.load());
    EXPECT_EQ(written.keys("Edges"), (std::vector<std::string>{"Type", "Top", "Bottom", "Left", "Right"}));
    c.INCLEXCLbox.itemIndex = 0;
    c.Sigmaboxleft.setValue(0);
    // The values were changed before loading, so the checks show they came from the file.
    ASSERT_TRUE(LoadedgeboxClick(ctx(), file));
    EXPECT_EQ(c.INCLEXCLbox.itemIndex, 1);
    EXPECT_EQ(c.Sigmaboxleft.intValue(), 4);
    EXPECT_EQ(c.Sigmaboxbottom.intValue(), 20);

    // Replacing needs a yes; a file without "Right" takes the stack's width.
    host.answers.push_back({kNo, false});
    // With batch mode off the save asks before replacing, and the queued no refuses it.
    state().batchMode = false;
    EXPECT_FALSE(SaveedgeboxClick(ctx(), file));
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("[Edges]\nType=0\nLeft=2\n", f);
    std::fclose(f);
    ASSERT_TRUE(LoadedgeboxClick(ctx(), file));
    // The file has no Right, Top or Bottom: right takes the stack's width 40 and bottom its height
    // 30.
    EXPECT_EQ(c.Sigmaboxright.intValue(), 40);
    EXPECT_EQ(c.Sigmaboxbottom.intValue(), 30);
    EXPECT_FALSE(LoadedgeboxClick(ctx(), dir / "missing.csb"));
}

}  // namespace
}  // namespace corvane
