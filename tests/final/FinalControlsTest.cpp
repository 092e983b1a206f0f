#include <gtest/gtest.h>

#include "final/FinalControls.h"
#include "support/EngineFixture.h"
#include "wavelets/WaveletStage.h"

namespace corvane {
namespace {

// A 16 × 12 result of pure red on the left half and grey on the right.
class FinalControlsTest : public test::EngineFixture {
protected:
    FinalControlsTest() {
        state().StackImage.resize(16, 12);
        state().resultImage16.resize(17, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 17; ++x) {
                uint16_t* p = state().resultImage16.pixel(x, y);
                p[0] = 200 * 256;
                p[1] = p[2] = x < 8 ? 0 : 200 * 256;
            }
    }
    const uint8_t* Shown(int x, int y) { return engine->wavelet().finalImage.pixel(x, y); }
};

TEST_F(FinalControlsTest, TheSlidersFlipsAndAngleShapeTheFinalImage) {
    Update_FinalBitmap(ctx());
    EXPECT_EQ(Shown(2, 2)[2], 200);
    EXPECT_EQ(engine->wavelet().hueHistogram[0], 16u * 12);  // red, and grey (hue 0), all brighter than 100

    controls().SaturationSlider.setPosition(-50);
    HueSliderChanged(ctx());
    EXPECT_EQ(controls().Saturationlabel.caption, "Saturation :-50");
    EXPECT_EQ(Shown(2, 2)[1], 40);  // S 255 → 205: the other channels rise to 200 − 205·200 div 255
    EXPECT_EQ(Shown(12, 2)[1], 200);  // grey stays grey

    controls().FlipX.checked = true;
    FlipClick(ctx());
    EXPECT_EQ(Shown(2, 2)[1], 200);   // the grey half is on the left now
    EXPECT_EQ(engine->wavelet().unflippedFinal.pixel(2, 2)[1], 40);

    // A saturation curve raised at red's hue adds twice its height there.
    ToneSpline& curve = engine->wavelet().hslCurves[1];
    curve.moveTo(0, 0, 40);  // y 40: +10 at hue 0
    HslCurveReleased(ctx(), 1);
    EXPECT_NEAR(engine->wavelet().saturationTable[0], 10, 1e-3);
    EXPECT_EQ(engine->wavelet().saturationTable[1800], 0);

    resethslbuttonClick(ctx());
    EXPECT_EQ(engine->wavelet().saturationTable[0], 0);
    EXPECT_EQ(engine->wavelet().hslCurves[1].points()[0].y, 50);
    EXPECT_EQ(controls().SaturationSlider.position, 0);
    EXPECT_EQ(controls().Huelabel.caption, "Hue        :0");
    EXPECT_EQ(Shown(13, 2)[1], 0);

    // The pointer's hue: red on the left, none on the grey half (hue 0 too) or when turned.
    PointHue(ctx(), 2, 2);
    EXPECT_EQ(engine->wavelet().hueMarker, 0);
    PointHue(ctx(), 99, 2);
    EXPECT_EQ(engine->wavelet().hueMarker, -1);

    controls().JvDialButton1.setPosition(305);
    JvDialButton1Change(ctx());
    EXPECT_EQ(controls().degx10label.caption, "30 degrees");
    JvDialButton1MouseUp(ctx());
    EXPECT_EQ(controls().RxSpinEdit4.value, 31);

    controls().ComboBox2.itemIndex = 12;  // 180°
    ComboBox2Change(ctx());
    EXPECT_EQ(controls().RxSpinEdit4.value, 180);
    RxSpeedButton1Click(ctx());
    EXPECT_EQ(controls().RxSpinEdit4.value, 0);
    EXPECT_TRUE(engine->wavelet().pickingRotationCentre);
    PickRotationCentre(ctx(), 3, 4);
    EXPECT_TRUE(engine->wavelet().customRotationCentre);
    EXPECT_FALSE(engine->wavelet().pickingRotationCentre);
    ForgetRotationCentre(ctx());
    EXPECT_FALSE(engine->wavelet().customRotationCentre);
}

}  // namespace
}  // namespace corvane
