/*
 * Checks the tone spline's path into the engine's gamma table. Releasing the graph copies the
 * curve's table and clears toneFromGamma. A save, reset and load round trip gives the same table,
 * and a malformed file leaves both curve and table alone. A gamma spin value then takes over the
 * table and sets the flag.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "final/GammaCurve.h"
#include "final/ToneControls.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

class GammaCurveTest : public test::EngineFixture {};

TEST_F(GammaCurveTest, TheCurveDrivesTheToneTableUntilAGammaValueOverrulesIt) {
    ToneSpline& curve = engine->wavelet().toneSpline;
    curve.setPoints({{0, 255}, {100, 60}, {255, 0}});
    GammaGraphReleased(ctx());
    EXPECT_EQ(state().GammaTable, curve.table());
    EXPECT_FALSE(engine->wavelet().toneFromGamma);

    // Saved, the curve changed, loaded again: the same table.
    ASSERT_TRUE(SaveGammaCurve(ctx(), dir / "bright.cgs"));
    Reset_Gamma(ctx());
    EXPECT_EQ(curve.points().size(), 3u);
    // The reset keeps the three points in the spline but puts the table back near linear, with the
    // middle index reading about a half.
    EXPECT_NEAR(state().GammaTable[32500], 0.5, 0.01);
    ASSERT_TRUE(LoadGammaCurve(ctx(), dir / "bright.cgs"));
    // A fresh copy of the loaded spline recomputes its table, so equality shows that the load
    // rebuilt the table from the restored points.
    EXPECT_EQ(state().GammaTable, ToneSpline(curve).table());
    EXPECT_GT(state().GammaTable[26000], 0.7);

    // A damaged file changes neither the curve nor the table.
    const std::vector<float> before = state().GammaTable;
    // A truncated file must be refused with exactly one "File error" message, and the state
    // captured just above must survive.
    std::ofstream(dir / "bad.cgs") << "3\n0\n";
    EXPECT_FALSE(LoadGammaCurve(ctx(), dir / "bad.cgs"));
    EXPECT_EQ(host.countTitled("File error"), 1u);
    EXPECT_EQ(state().GammaTable, before);
    EXPECT_EQ(curve.points()[1], (CurvePoint{100, 60}));

    controls().Gamma1spin.setValue(2.0);
    Gamma1spinChange(ctx());
    EXPECT_TRUE(engine->wavelet().toneFromGamma);
    // With gamma 2, index 16250 (a quarter of 65000) reads a half, as a power of 1/2 would give.
    EXPECT_NEAR(state().GammaTable[16250], 0.5, 1e-3);
    controls().Linearspline.checked = true;
    // Three points joined by straight lines give one segment per gap.
    EXPECT_EQ(GammaGraphSegments(ctx()), 2);
}

}  // namespace
}  // namespace corvane
