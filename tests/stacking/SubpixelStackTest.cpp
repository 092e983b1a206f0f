/*
 * Checks sub-pixel stacking against frames written to disk with hand-set shifts, fractions and
 * ranks, as alignment would leave them. `WriteFloatFits` makes minimal float FITS inputs, and
 * `prepare` selects the files and fills each frame's first point and rank before
 * `RankAfterAlignment`. The tests compare the Lanczos taps with their rules, measure a rendered
 * planet against its truth, check that edge cells keep full brightness, and compare the stacks
 * from two contexts bit for bit. Fixture state carries from one stacking run to the next, so loops
 * reset the controls they change.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "input/PngFile.h"
#include "make-sample/Synth.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "stacking/SubpixelStack.h"
#include "support/EngineFixture.h"
#include "support/Frames.h"

namespace corvane {
namespace {

// A minimal 32-bit float FITS file of a grey picture (rows as stored, no BZERO).
void WriteFloatFits(const std::filesystem::path& path, const Bitmap24& b, float scale) {
    std::string header;
    // Each card is padded with blanks to the fixed 80-character record, so every text passed in
    // must be at most 80 characters.
    auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
    char line[81];
    card("SIMPLE  =                    T");
    card("BITPIX  =                  -32");
    card("NAXIS   =                    2");
    std::snprintf(line, sizeof line, "NAXIS1  = %20d", b.width());
    card(line);
    std::snprintf(line, sizeof line, "NAXIS2  = %20d", b.height());
    card(line);
    card("END");
    // Rounds the header up to whole 2880-byte blocks: six cards fill 480 bytes, which become one
    // block of 2880.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    std::string data;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // Only channel 1 of each pixel is written, multiplied by `scale`, and the float's bits
            // are taken as an unsigned word.
            const uint32_t u = std::bit_cast<uint32_t>(b.pixel(x, y)[1] * scale);
            // Bytes go out most significant first, giving the big-endian order FITS data use.
            for (int k = 3; k >= 0; --k) data += static_cast<char>((u >> (8 * k)) & 0xFF);
        }
    // The data part is padded with zero bytes to whole 2880-byte blocks as well.
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    std::ofstream(path, std::ios::binary) << header << data;
}

// Frames written as files with their shifts, fractions and ranks set by hand, as
// alignment would leave them.
class SubpixelStackTest : public test::EngineFixture {
protected:
    // `dx`, `dy` are the whole-pixel shift stored in point 0 of a frame, and `fx`, `fy` the
    // fraction stored in the frame's `shiftX`, `shiftY`.
    struct Shift {
        int dx = 0, dy = 0;
        float fx = 0, fy = 0;
    };

    // `names` must form a sequence under `Select` in batch mode, and `shifts` needs one entry per
    // selected frame, since index i writes frame i's point, record and rank.
    void prepare(const std::vector<std::string>& names, const std::vector<Shift>& shifts) {
        state().batchMode = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        ProcessingState& s = state();
        for (size_t i = 0; i < shifts.size(); ++i) {
            PointResult& p = s.frames.point(i, 0);
            p.dx = shifts[i].dx;
            p.dy = shifts[i].dy;
            // Quality 1 marks each point as a usable result.
            p.quality = 1;
            s.frames[i].shiftX = shifts[i].fx;
            s.frames[i].shiftY = shifts[i].fy;
            // Every rank gets the same key, 1.0, so no frame is favoured over another.
            s.rankList[i] = {static_cast<int>(i), 1.0f, 0, 0, 0};
        }
        s.WorkflowStage = 4;
        RankAfterAlignment(ctx(), 0);
        // Both position and tag are set to the frame count minus one, for example 7 with eight
        // frames.
        controls().StackSlider.position = controls().StackSlider.tag = static_cast<int>(shifts.size()) - 1;
    }
};

TEST_F(SubpixelStackTest, LanczosTapsAreNormalisedAndExactAtWholePixels) {
    // Tap k weighs the source pixel at offset k − 2, so six taps cover offsets −2 to 3 around the
    // position.
    const std::array<float, 6> whole = LanczosTaps(0);
    EXPECT_EQ(whole, (std::array<float, 6>{0, 0, 1, 0, 0, 0}));
    for (const double t : {0.1, 0.5, 0.9}) {
        const std::array<float, 6> w = LanczosTaps(t);
        double sum = 0, centre = 0;
        for (int k = 0; k < 6; ++k) {
            sum += w[k];
            // The weighted mean of the offsets must land near the fractional position t itself.
            centre += w[k] * (k - 2);
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << t;
        EXPECT_NEAR(centre, t, 0.02) << t;  // the taps lean towards the position
        // The two pixels next to the position must carry more than 90 % of the weight.
        EXPECT_GT(w[2] + w[3], 0.9f) << t;
    }
    // Halfway between two pixels, both neighbours get equal weight.
    EXPECT_NEAR(LanczosTaps(0.5)[2], LanczosTaps(0.5)[3], 1e-7);
}

TEST_F(SubpixelStackTest, SubpixelStackIsCloserToTheTruthThanWholePixels) {
    // A slightly blurred planet at fractional shifts; each frame registered exactly
    // (whole part in dx, fraction in shiftX). The truth is the picture at frame 0's place.
    constexpr int kW = 200, kH = 150, kFrames = 8;
    const sample::SampleScene scene(kW, kH, false, 7);
    // A fixed seed keeps the shifts, and with them the measured errors, the same on every run.
    sample::Random random(11);
    std::vector<Bitmap24> frames;
    std::vector<Shift> shifts;
    sample::RgbImage img;
    for (int k = 0; k < kFrames; ++k) {
        // Frame 0 stays unshifted so the truth can be rendered at (0, 0); the others move up to 3
        // pixels each way.
        const double tx = k == 0 ? 0 : random.Uniform(-3, 3), ty = k == 0 ? 0 : random.Uniform(-3, 3);
        scene.Render(tx, ty, img);
        sample::GaussianBlur(img, 0.8);
        frames.emplace_back();
        sample::ToBitmap24(img, frames.back());
        // Rounding splits the shift into whole and fraction: tx = 2.7 gives dx = 3 and fx = −0.3,
        // so fractions stay within ±0.5.
        const int dx = static_cast<int>(std::lround(tx)), dy = static_cast<int>(std::lround(ty));
        shifts.push_back({dx, dy, static_cast<float>(tx - dx), static_cast<float>(ty - dy)});
    }
    // `img` is rendered again at frame 0's place, with the same blur, and then serves as the
    // truth.
    scene.Render(0, 0, img);
    sample::GaussianBlur(img, 0.8);
    prepare(writePngs(frames, true), shifts);
    controls().RedLRGBSlider.position = 0;
    controls().GreenLRGBSlider.position = 1000;
    controls().BLueLRGBSlider.position = 0;
    auto rmsAgainstTruth = [&] {
        double sq = 0;
        int n = 0;
        // An 8-pixel border is left out, wider than the largest 3-pixel shift, so only cells every
        // frame reaches are compared.
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x) {
                // `stackSum` is indexed as channel, then x, then y.
                const double d = state().stackSum[1][x][y] - img.pixel(x, y)[1];
                sq += d * d;
                ++n;
            }
        return std::sqrt(sq / n);
    };
    // This first run stacks with `SubpixelStack` not yet checked, giving the whole-pixel baseline.
    ASSERT_TRUE(Stacking(ctx()));
    const double whole = rmsAgainstTruth();
    controls().SubpixelStack.checked = true;
    ASSERT_TRUE(Stacking(ctx()));
    const double subpixel = rmsAgainstTruth();
    std::printf("rms against the truth: whole pixels %.3f, sub-pixel %.3f (PSNR %.1f dB, %.1f dB)\n", whole, subpixel,
                20 * std::log10(255 / whole), 20 * std::log10(255 / subpixel));
    // Sub-pixel stacking must cut the rms error to below 60 % of the whole-pixel result.
    EXPECT_LT(subpixel, 0.6 * whole);
}

TEST_F(SubpixelStackTest, CellsWhoseTapsLeaveTheFrameAreNotDarkened) {
    // Two flat frames of 100, the second at (2.5, −0.5): every cell reached is 100, also
    // those whose taps fall partly off the frame or its used window.
    constexpr int kW = 40, kH = 30;
    Bitmap24 flat(kW, kH);
    // Setting every byte to 100 gives a grey frame of 100 in all three channels.
    std::memset(flat.data(), 100, flat.byteSize());
    struct Case { bool expand; int edge; };
    // The cases are plain, expanded, and a 2-pixel edge.
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 2}}) {
        // The second frame's shift is whole 2 plus fraction 0.5 in x and 0 plus −0.5 in y, so 2.5
        // and −0.5.
        prepare(writePngs({flat, flat}, true), {{0, 0, 0, 0}, {2, 0, 0.5f, -0.5f}});
        controls().Expandstack.checked = c.expand;
        controls().Edgewidth.value = c.edge;
        controls().SubpixelStack.checked = true;
        ASSERT_TRUE(Stacking(ctx()));
        const ProcessingState& s = state();
        int reachedTwice = 0;
        for (int x = 0; x < s.workWidth; ++x)
            for (int y = 0; y < s.workHeight; ++y) {
                const float v = s.stackSum[1][x][y];
                // Cells no frame reached stay at 0 and are skipped; every other cell must hold 100
                // as a weighted mean.
                if (v != 0) EXPECT_NEAR(v, 100.0f, 1e-3f) << x << "," << y << " expand " << c.expand << " edge " << c.edge;
                // `stackWeight` counts how many frames a cell took, so 2 means both frames reached
                // it.
                reachedTwice += s.stackWeight[x][y] == 2;
            }
        if (!c.expand && c.edge == 0) {
            // Cell x takes the frame at x + 2.5: columns 0 .. W − 4 are inside (the last
            // ones with taps beyond the edge), rows 1 .. H − 1 (y − 0.5).
            EXPECT_EQ(s.stackWeight[kW - 4][kH - 1], 2.0f);
            EXPECT_EQ(s.stackWeight[kW - 3][kH - 1], 1.0f);
            EXPECT_EQ(s.stackWeight[0][0], 1.0f);
            EXPECT_EQ(s.stackWeight[0][1], 2.0f);
            // 37 columns by 29 rows, so 1073 cells are taken from both frames.
            EXPECT_EQ(reachedTwice, (kW - 3) * (kH - 1));
        }
        // The controls are reset because the fixture keeps them for the next case.
        controls().Expandstack.checked = false;
        controls().Edgewidth.value = 0;
    }
}

TEST_F(SubpixelStackTest, OneOrTwoThreadsGiveTheSameStackForEverySource) {
    // 8-bit grey and colour, 16-bit colour, float FITS grey and per-channel FITS files,
    // with expansion, an edge and a region of interest.
    constexpr int kW = 72, kH = 56;
    enum class Kind { Grey8, Colour8, Colour16, FitsGrey, FitsChannels };
    struct Case { Kind kind; bool expand; int edge; bool roi; };
    // Each case pairs one source kind with an option: expansion, an edge width, or a region of
    // interest.
    const Case cases[] = {{Kind::Grey8, false, 0, false}, {Kind::Colour8, true, 0, false},
                          {Kind::Colour16, false, 2, false}, {Kind::FitsGrey, false, 0, true},
                          {Kind::FitsChannels, true, 1, false}};
    // Fractions of up to ±0.45 and whole shifts of up to 2 pixels, one entry per frame.
    const std::vector<Shift> shifts = {{0, 0, 0.3f, -0.2f}, {1, -2, -0.45f, 0.4f}, {-2, 1, 0.1f, 0.0f}};
    int run = 0;
    for (const Case& c : cases) {
        const std::filesystem::path folder = dir / ("run" + std::to_string(run++));
        std::filesystem::create_directories(folder);
        std::vector<std::string> names;
        // Per-channel FITS counts as colour because its three files are tagged as separate
        // channels.
        const bool colour = c.kind == Kind::Colour8 || c.kind == Kind::Colour16 || c.kind == Kind::FitsChannels;
        for (int i = 0; i < 3; ++i) {
            const Bitmap24 b = test::TexturedFrame(kW, kH, colour, i);
            std::filesystem::path p;
            if (c.kind == Kind::Grey8 || c.kind == Kind::Colour8) {
                p = folder / ("f" + std::to_string(10 + i) + ".png");
                WritePng8(p, b, !colour, kPngFastCompression);
            } else if (c.kind == Kind::Colour16) {
                Image48 deep(kW, kH);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        for (int ch = 0; ch < 3; ++ch) deep.pixel(x, y)[ch] = static_cast<uint16_t>(b.pixel(x, y)[2 - ch] * 257);
                p = folder / ("f" + std::to_string(10 + i) + ".png");
                WritePng16(p, deep, kW, kH, "test", kPngFastCompression);
            } else {
                // With the `_R`, `_G` and `_B` suffixes, each file is one channel of a single
                // colour frame.
                const char* tag = c.kind == Kind::FitsChannels ? (i == 0 ? "_R" : i == 1 ? "_G" : "_B") : "";
                p = folder / ("f" + std::to_string(10 + i) + tag + ".fit");
                // Values are scaled by 3.5, so the float data are not plain 8-bit levels.
                WriteFloatFits(p, b, 3.5f);
            }
            names.push_back(p.string());
        }
        controls().Colourstack.checked = colour;
        controls().AutoDetectColour.checked = false;
        prepare(names, shifts);
        controls().Colourstack.checked = colour;
        controls().SubpixelStack.checked = true;
        controls().Expandstack.checked = c.expand;
        controls().Edgewidth.value = c.edge;
        if (c.roi) {
            state().roiActive = true;
            state().roiLeft = 5;
            state().roiTop = 4;
            state().roiRight = 60;
            state().roiBottom = 50;
        }
        ASSERT_TRUE(Stacking(ctx()));
        // The first run's sums and weights are copied out, because the second run overwrites the
        // state.
        std::array<T2d_Varray, 3> two = state().stackSum;
        const T2d_Varray weightTwo = state().stackWeight;
        double total = 0;
        for (int ch = 0; ch < 3; ++ch)
            for (int x = 0; x < two[ch].columns(); ++x)
                for (int y = 0; y < two[ch].rows(); ++y) total += std::abs(two[ch][x][y]);
        // A non-zero total keeps the comparison from passing on two empty stacks.
        EXPECT_GT(total, 0) << "case " << run;
        // The copy differs from `ctx()` only in the null member after `fft`.
        Context single{ctx().state, ctx().controls, ctx().host, ctx().registry, ctx().recent, ctx().workingFolder,
                       ctx().fft, nullptr, ctx().sources};
        ASSERT_TRUE(Stacking(single));
        // Results are compared bit for bit with `memcmp`, so no rounding difference is tolerated.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(std::memcmp(two[ch].data(), state().stackSum[ch].data(), sizeof(float) * two[ch].columns() * two[ch].rows()), 0)
                << "case " << run << " channel " << ch;
        EXPECT_EQ(std::memcmp(weightTwo.data(), state().stackWeight.data(),
                              sizeof(float) * weightTwo.columns() * weightTwo.rows()), 0)
            << "case " << run;
        // The region of interest and the options are cleared so the next case starts plain.
        state().roiActive = false;
        controls().Expandstack.checked = false;
        controls().Edgewidth.value = 0;
    }
}

}  // namespace
}  // namespace corvane
