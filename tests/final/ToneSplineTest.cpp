/*
 * Checks a spline curve through control points: at(t) hits each point at t = k / (n − 1), table()
 * turns the curve into 65001 entries from 0 to 1, and mouse-style insert, remove and drag edits
 * keep the ends and spacing rules. It also checks that hue curves start flat, and that curve files
 * survive a save and load while damaged ones are refused with the line at fault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "final/ToneSpline.h"
#include "state/Failure.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

TEST(ToneSpline, TheCurvePassesThroughEveryPointAndEndsOnTheEnds) {
    ToneSpline s;
    s.setPoints({{0, 250}, {40, 120}, {90, 100}, {200, 30}, {255, 5}});
    const auto& p = s.points();
    for (size_t k = 0; k < p.size(); ++k) {
        // With five points t takes 0, 0.25, 0.5, 0.75 and 1, and each must land on its point.
        const CurvePoint c = s.at(static_cast<double>(k) / (p.size() - 1));
        EXPECT_NEAR(c.x, p[k].x, 1e-3) << k;
        EXPECT_NEAR(c.y, p[k].y, 1e-3) << k;
    }
    // 50 steps give 51 samples because both ends are included.
    EXPECT_EQ(ToneSpline().samples(50).size(), 51u);
    ToneSpline one;
    one.setPoints({{10, 10}});
    // A curve with a single point yields the origin at any t.
    EXPECT_EQ(one.at(0.5), (CurvePoint{0, 0}));
}

TEST(ToneSpline, TheResetCurveGivesATableRisingLinearlyFromZeroToOne) {
    // The default curve's table must stay within 0.01 of i / 65000 and never fall by more than
    // 1e-6 from one entry to the next.
    const std::vector<float> t = ToneSpline().table();
    ASSERT_EQ(t.size(), 65001u);
    double worst = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        worst = std::max(worst, std::fabs(t[i] - i / 65000.0));
        if (i > 0) ASSERT_GE(t[i], t[i - 1] - 1e-6) << i;
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_NEAR(t.back(), 1.0, 1e-3);
}

TEST(ToneSpline, EntriesBelowTheCurvesStartAreZeroAndAPlainGammaIsAPower) {
    ToneSpline s;
    s.setPoints({{60, 200}, {128, 128}, {255, 0}});
    const std::vector<float> t = s.table();
    // x = 60 on the 0..255 axis maps to round(60 × 65000 / 255) = round(15294.1) = 15294.
    const int start = static_cast<int>(std::lround(60 * 65000.0 / 255));
    // Every 97th entry below the start is sampled, and each must be exactly zero.
    for (int i = 0; i < start; i += 97) ASSERT_EQ(t[i], 0.0f) << i;
    EXPECT_GT(t[start], 0.15f);
    // A plain gamma table at the quarter index gives 0.25^(1/2) = 0.5.
    EXPECT_NEAR(GammaToneTable(2.0)[16250], 0.5, 1e-3);
}

TEST(ToneSpline, PointsAreAddedRemovedAndDraggedAsTheMouseSays) {
    ToneSpline s;
    EXPECT_TRUE(s.insertAt(60, 190));     // between 0 and 128
    // The default curve has three points, so the insert above gives four; 255 already holds the
    // last point and cannot be enclosed.
    EXPECT_FALSE(s.insertAt(255, 10));    // no neighbours enclose 255
    ASSERT_EQ(s.points().size(), 4u);
    EXPECT_EQ(s.points()[1], (CurvePoint{60, 190}));
    EXPECT_FALSE(s.removeAt(0, 255));     // the ends stay
    // (80, 190) is 20 pixels from the point at (60, 190) and misses it, while (70, 180) is about
    // 14 pixels away and removes it.
    EXPECT_FALSE(s.removeAt(80, 190));    // 20 pixels away
    EXPECT_TRUE(s.removeAt(70, 180));
    ASSERT_EQ(s.points().size(), 3u);
    // The first point keeps x = 0; an inner point keeps clear of its neighbours.
    EXPECT_EQ(s.dragFrom(5, 250, 40, 300), 0);
    // Point 0 is caught and keeps x = 0, and the requested y of 300 is held at 255.
    EXPECT_EQ(s.points()[0], (CurvePoint{0, 255}));
    EXPECT_EQ(s.dragFrom(128, 128, 250, 20), 1);
    // The inner point asked for x = 250 stops at 240, short of the last point.
    EXPECT_EQ(s.points()[1], (CurvePoint{240, 20}));
    // No point lies near (100, 100), so nothing is dragged.
    EXPECT_EQ(s.dragFrom(100, 100, 0, 0), -1);
}

TEST(ToneSpline, HueCurvesStartNeutralAndKeepToTheirGraph) {
    ToneSpline hue = NeutralHueCurve();
    // The neutral hue curve has nine points and a table that is zero everywhere.
    ASSERT_EQ(hue.points().size(), 9u);
    for (float v : HueCurveTable(hue)) ASSERT_NEAR(v, 0, 1e-4);
    // Ten pixels catch a point; the last keeps x = 360, and y stays within 0..100.
    EXPECT_EQ(hue.dragFrom(351, 55, 300, 130), 8);
    // Point 8 at x = 360 is 9 pixels from 351 and is caught; its x stays at 360 and the requested
    // y of 130 is held at 100.
    EXPECT_EQ(hue.points()[8], (CurvePoint{360, 100}));
    EXPECT_EQ(hue.dragFrom(101, 50, 101, 0), -1);  // 11 from 90 in x: too far
    // Raising the end point to 100 turns the last table entry to -50.
    EXPECT_NEAR(HueCurveTable(hue).back(), -50, 1e-3);
}

TEST(ToneSpline, ACurveSavedAndLoadedGivesTheSameTable) {
    test::TempDir dir;
    ToneSpline s;
    s.setPoints({{0, 240}, {64, 150}, {170, 60}, {255, 3}});
    // The file is written, then loaded into a fresh curve, which must give equal points and an
    // equal table.
    WriteCurveFile(dir / "c.cgs", s);
    ToneSpline loaded;
    loaded.setPoints(ReadCurveFile(dir / "c.cgs"));
    EXPECT_EQ(loaded.points(), s.points());
    EXPECT_EQ(loaded.table(), s.table());
    std::ifstream in(dir / "c.cgs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The file is text with CRLF line ends: the point count first, then x and y on lines of their
    // own.
    EXPECT_EQ(text.substr(0, 9), "4\r\n0\r\n240");
}

TEST(ToneSpline, DamagedCurveFilesAreRefusedWithTheReason) {
    test::TempDir dir;
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"3\r\n0\r\n255\r\n128\r\n", "line 5 is missing"},
        {"2\r\n0\r\nabc\r\n255\r\n0\r\n", "line 3 is not a number"},
        {"-1\r\n", "is not a point count"},
        {"99999999\r\n", "is not a point count"},
        {"2.5\r\n", "is not a point count"},
        {"", "line 1 is missing"},
        {"1\r\nnan\r\n0\r\n", "line 2 is not a number"},
    };
    // Each case overwrites the same file, and the read must throw a Failure whose text contains
    // the expected reason.
    for (const auto& k : cases) {
        {
            // The inner block closes the stream, so the bytes are flushed before ReadCurveFile
            // opens the file.
            std::ofstream out(dir / "bad.cgs", std::ios::binary);
            out << k.text;
        }
        try {
            ReadCurveFile(dir / "bad.cgs");
            // Getting here means the damaged text was accepted.
            ADD_FAILURE() << "accepted: " << k.text;
        } catch (const Failure& f) {
            EXPECT_NE(f.text().find(k.reason), std::string::npos) << f.text();
        }
    }
}

}  // namespace
}  // namespace corvane
