/*
 * Checks the two demosaicing passes, Debayer on 8-bit bitmaps and Debayerhi on 16-bit mosaics,
 * against Reference, a plain floating-point restatement of their rules. In those rules green is
 * first estimated at each red or blue site along the direction of smaller change, and red and blue
 * are then filled from neighbours corrected by green differences. Mosaic builds a mosaic from a
 * scene, Noise builds pseudo-random sample fields, Grey holds a mosaic in a bitmap and At reads
 * pixels back as Rgb. Debayer writes its result shifted two pixels up and left, so its pixel (x −
 * 2, y − 2) is compared with reference pixel (x, y); Debayerhi writes unshifted.
 */
#include "input/Debayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "state/Rounding.h"

namespace corvane {
namespace {

// Name and FilterAt both index their tables by the enum's value, in the same GR, RG, BG, GB order
// as this array.
constexpr BayerPattern kPatterns[] = {BayerPattern::GR, BayerPattern::RG, BayerPattern::BG, BayerPattern::GB};
const char* Name(BayerPattern p) {
    static const char* names[] = {"GR", "RG", "BG", "GB"};
    return names[static_cast<int>(p)];
}

// Colour of the filter over pixel (x, y): 0 red, 1 green, 2 blue, from the pattern's
// first two pixels of the top row and the two below them.
int FilterAt(BayerPattern p, int x, int y) {
    // Each string gives the top-left pixel pair and then the pair below it, indexed by (y % 2) * 2
    // + x % 2. For GR, (1, 0) reads 'R' and (0, 1) reads 'B'.
    static const char* cells[] = {"GRBG", "RGGB", "BGGR", "GBRG"};
    const char c = cells[static_cast<int>(p)][(y % 2) * 2 + x % 2];
    return c == 'R' ? 0 : (c == 'G' ? 1 : 2);
}

// The default of -1 marks pixels that Reference leaves undecided; the defaulted == compares all
// three channels.
struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb&) const = default;
};

// A mosaic of the scene: each pixel keeps the channel its filter passes.
std::vector<int> Mosaic(int w, int h, BayerPattern p, const std::function<Rgb(int, int)>& scene) {
    std::vector<int> m(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = scene(x, y);
            const int f = FilterAt(p, x, y);
            m[static_cast<size_t>(y) * w + x] = f == 0 ? c.r : (f == 1 ? c.g : c.b);
        }
    return m;
}

// Each value advances a linear congruential generator and takes its top 24 bits. The seed is
// passed by value, so equal seeds repeat a field.
std::vector<int> Noise(int w, int h, int maxValue, uint32_t seed, bool coarse) {
    std::vector<int> m(static_cast<size_t>(w) * h);
    for (int& v : m) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        // Few distinct levels give many equal gradients and halfway roundings.
        v = coarse ? static_cast<int>((r % 4) * maxValue / 3) : static_cast<int>(r % (maxValue + 1));
    }
    return m;
}

// Mosaic values must lie in 0..255 to fit the byte cast; all three bytes get the sample.
Bitmap24 Grey(const std::vector<int>& m, int w, int h) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(m[static_cast<size_t>(y) * w + x]);
            b.setPixel(x, y, v, v, v);
        }
    return b;
}

// Bytes are stored blue, green, red, so they are read back reversed.
Rgb At(const Bitmap24& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return {p[2], p[1], p[0]};
}

// The two steps written out plainly from their rules, in floating point, for the pixels
// they visit (unshifted). A result that would need green from outside the visited
// pixels is left at −1: only the pass itself decides what green is there.
std::vector<Rgb> Reference(const std::vector<int>& m, int w, int h, BayerPattern p, int maxValue) {
    auto M = [&](int x, int y) -> double { return m[static_cast<size_t>(y) * w + x]; };
    // gp is the green plane after the first step; -1 marks pixels it does not reach.
    std::vector<int> gp(m.size(), -1);
    std::vector<Rgb> out(m.size());
    auto est = [&](double v) { return std::clamp(RoundInt(v), 0, maxValue); };
    // half is the number of two-pixel cells per row: w = 16 gives 6, so b runs from 1 to 6 and x
    // from 2 to 12, plus xo.
    const int half = (w - 4) / 2;
    // yo and xo place the cells so that, when r is even, x is green and x + 1 red, and when r is
    // odd, x is blue and x + 1 green. For GR both are 0.
    const int yo = p == BayerPattern::BG || p == BayerPattern::GB;
    const int xo = p == BayerPattern::RG || p == BayerPattern::GB;
    for (int r = 2; r <= h - 4; ++r)
        for (int b = 1; b <= half; ++b) {
            const int y = r + yo, x = 2 * b + xo;
            const int site = r % 2 == 0 ? x + 1 : x;
            // The green pixel of the pair keeps its own sample.
            gp[static_cast<size_t>(y) * w + (r % 2 == 0 ? x : x + 1)] = static_cast<int>(M(r % 2 == 0 ? x : x + 1, y));
            const double c = M(site, y), l1 = M(site - 1, y), r1 = M(site + 1, y), l2 = M(site - 2, y);
            const double r2 = site + 2 < w ? M(site + 2, y) : l2;  // the mirrored last red site
            const double u1 = M(site, y - 1), d1 = M(site, y + 1), u2 = M(site, y - 2), d2 = M(site, y + 2);
            // For each direction, the change is the same-colour second difference plus the
            // difference between the two green neighbours.
            const double dH = std::fabs(2 * c - l2 - r2) + std::fabs(l1 - r1);
            const double dV = std::fabs(2 * c - u2 - d2) + std::fabs(u1 - d1);
            int g;
            // The smaller change picks the direction, and a tie averages both directions.
            // GreenFollowsTheEdge traces one such case.
            if (dH < dV) g = est((l1 + r1 + (2 * c - l2 - r2)) / 2);
            else if (dV < dH) g = est((u1 + d1 + (2 * c - u2 - d2)) / 2);
            else g = est((l1 + r1 + u1 + d1 + (2 * c - l2 - r2) + (2 * c - u2 - d2)) / 4);
            gp[static_cast<size_t>(y) * w + site] = g;
        }
    // known drops to false whenever a G read hits a pixel that the first step did not set.
    bool known = true;
    auto G = [&](int x, int y) -> double {
        const int v = gp[static_cast<size_t>(y) * w + x];
        known = known && v >= 0;
        return v;
    };
    // Fills the opposite colour at a red or blue site from its four diagonal neighbours. It takes
    // the diagonal with the smaller change, corrects with green differences, and averages both
    // diagonals on a tie.
    auto diagonal = [&](int i, int j) {
        const double A = M(i - 1, j - 1), B = M(i + 1, j + 1), C = M(i + 1, j - 1), D = M(i - 1, j + 1);
        const double Ga = G(i - 1, j - 1), Gb = G(i + 1, j + 1), Gc = G(i + 1, j - 1), Gd = G(i - 1, j + 1), g = G(i, j);
        const double d1 = std::fabs(A - B) + std::fabs(2 * g - Ga - Gb), d2 = std::fabs(C - D) + std::fabs(2 * g - Gc - Gd);
        if (d1 < d2) return est((A + B) / 2 + (2 * g - Ga - Gb) / 2);
        if (d2 < d1) return est((C + D) / 2 + (2 * g - Gc - Gd) / 2);
        return est((A + B + C + D) / 4 + (4 * g - Ga - Gb - Gc - Gd) / 4);
    };
    for (int r = 2; r <= h - 4; ++r)
        for (int b = 1; b <= half; ++b) {
            const int y = r + yo, x = 2 * b + xo;
            Rgb at0, at1;
            known = true;
            // r odd: blue at x and green at x + 1. Red at the blue site comes from the diagonals.
            // At the green site, blue comes from the horizontal neighbours and red from the
            // vertical ones.
            if (r % 2 == 1) {
                at0.b = static_cast<int>(M(x, y));
                at0.r = diagonal(x, y);
                at1.b = est((M(x, y) + M(x + 2, y)) / 2 + (2 * G(x + 1, y) - G(x, y) - G(x + 2, y)) / 4);
                at1.r = est((M(x + 1, y - 1) + M(x + 1, y + 1)) / 2 + (2 * G(x + 1, y) - G(x + 1, y - 1) - G(x + 1, y + 1)) / 4);
            } else {
                // r even: green at x and red at x + 1. At the green site, red comes from
                // horizontal and blue from vertical neighbours; blue at the red site comes from
                // the diagonals.
                at0.r = est((M(x - 1, y) + M(x + 1, y)) / 2 + (2 * G(x, y) - G(x - 1, y) - G(x + 1, y)) / 4);
                at0.b = est((M(x, y - 1) + M(x, y + 1)) / 2 + (2 * G(x, y) - G(x, y - 1) - G(x, y + 1)) / 4);
                at1.r = static_cast<int>(M(x + 1, y));
                at1.b = diagonal(x + 1, y);
            }
            at0.g = static_cast<int>(G(x, y));
            at1.g = static_cast<int>(G(x + 1, y));
            if (!known) continue;  // one of the two needed green from beyond: skip the cell
            out[static_cast<size_t>(y) * w + x] = at0;
            out[static_cast<size_t>(y) * w + x + 1] = at1;
        }
    return out;
}

// ---------------------------------------------------------------- the 8-bit pass

TEST(Debayer, FollowsTheRulesExactly) {
    Bitmap24 work;
    for (BayerPattern p : kPatterns)
        for (auto [w, h] : {std::pair{16, 12}, std::pair{17, 13}})
            for (bool coarse : {false, true}) {
                SCOPED_TRACE(testing::Message() << Name(p) << " " << w << "x" << h << (coarse ? " coarse" : ""));
                // The seed depends on width and coarseness, so each combination sees its own
                // field.
                const std::vector<int> m = Noise(w, h, 255, static_cast<uint32_t>(w * 31 + coarse), coarse);
                const std::vector<Rgb> ref = Reference(m, w, h, p, 255);
                Bitmap24 frame = Grey(m, w, h);
                Debayer(frame, p, false, work);
                int compared = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const Rgb& want = ref[static_cast<size_t>(y) * w + x];
                        // Debayer's output spans 2 * ((w - 4) / 2) columns from mosaic column 2.
                        // For w = 17 that is 12, so mosaic columns 14 and beyond, which the
                        // reference reaches when xo is 1, are skipped.
                        if (want.r < 0 || x - 2 >= 2 * ((w - 4) / 2)) continue;
                        ASSERT_EQ(At(frame, x - 2, y - 2), want) << "work pixel " << x << "," << y;
                        ++compared;
                    }
                // At least (w − 8)(h − 8) pixels must be compared: 32 for 16 × 12.
                EXPECT_GE(compared, (w - 8) * (h - 8));
            }
}

// Every pixel of the result rectangle carries the scene colour; the columns and rows
// beyond it keep the mosaic.
TEST(Debayer, PlainColourFillsTheShiftedRectangle) {
    const Rgb colour{30, 200, 90};
    Bitmap24 work;
    for (BayerPattern p : kPatterns)
        for (auto [w, h, cw, ch] : {std::tuple{640, 480, 636, 476}, std::tuple{11, 9, 6, 5}, std::tuple{6, 6, 2, 2}}) {
            SCOPED_TRACE(testing::Message() << Name(p) << " " << w << "x" << h);
            const std::vector<int> m = Mosaic(w, h, p, [&](int, int) { return colour; });
            Bitmap24 frame = Grey(m, w, h);
            Debayer(frame, p, false, work);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = m[static_cast<size_t>(y) * w + x];
                    const Rgb want = x < cw && y < ch ? colour : Rgb{v, v, v};
                    ASSERT_EQ(At(frame, x, y), want) << x << "," << y;
                }
        }
    // A uniform mosaic is grey.
    Bitmap24 frame = Grey(std::vector<int>(64 * 48, 100), 64, 48);
    Debayer(frame, BayerPattern::BG, false, work);
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(At(frame, x, y), (Rgb{100, 100, 100}));
}

TEST(Debayer, SitesTakeTheirOwnSampleForTheirColour) {
    struct Case {
        BayerPattern pattern;
        int x, y;     // mosaic pixel
        int channel;  // 0 red, 1 green, 2 blue
    };
    // Each mosaic pixel is chosen so its filter colour matches the channel. GR (3, 2) is a red
    // site, since x is odd and y even.
    const Case cases[] = {
        {BayerPattern::GR, 2, 2, 1}, {BayerPattern::GR, 3, 2, 0}, {BayerPattern::GR, 2, 3, 2},
        {BayerPattern::RG, 3, 2, 1}, {BayerPattern::RG, 4, 2, 0}, {BayerPattern::RG, 3, 3, 2},
        {BayerPattern::BG, 2, 3, 1}, {BayerPattern::BG, 3, 3, 0}, {BayerPattern::BG, 2, 4, 2},
        {BayerPattern::GB, 3, 3, 1}, {BayerPattern::GB, 4, 3, 0}, {BayerPattern::GB, 3, 4, 2},
    };
    const int w = 12, h = 10;
    const std::vector<int> m = Noise(w, h, 255, 7, false);
    Bitmap24 work;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.pattern) << " " << c.x << "," << c.y);
        Bitmap24 frame = Grey(m, w, h);
        Debayer(frame, c.pattern, false, work);
        // The result is shifted by two, and the channel is reversed into byte order, so red is
        // p[2].
        const uint8_t* p = frame.pixel(c.x - 2, c.y - 2);
        EXPECT_EQ(p[2 - c.channel], m[static_cast<size_t>(c.y) * w + c.x]);
    }
}

TEST(Debayer, GreenFollowsTheEdge) {
    // GR: a vertical edge between columns 7 and 8 (0 | 200). At the red site (9, 4) the
    // horizontal change is larger: green comes from above and below (200); across the
    // edge it would be 255, from all four sides 250. The horizontal edge is the same
    // turned: the blue site (4, 9) takes green from left and right.
    Bitmap24 work;
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical edge" : "horizontal edge");
        const int w = 16, h = 16;
        std::vector<int> m(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = (vertical ? x : y) >= 8 ? 200 : 0;
        Bitmap24 frame = Grey(m, w, h);
        // Only green is compared, so the green-only mode is enough here.
        Debayer(frame, BayerPattern::GR, true, work);
        const int x = vertical ? 9 : 4, y = vertical ? 4 : 9;
        EXPECT_EQ(frame.pixel(x - 2, y - 2)[1], 200);
    }
}

TEST(Debayer, GreenOnlyLeavesRedAndBlueAtZero) {
    const int w = 40, h = 30;
    const std::vector<int> m = Noise(w, h, 255, 3, false);
    Bitmap24 work;
    for (BayerPattern p : kPatterns) {
        SCOPED_TRACE(Name(p));
        Bitmap24 full = Grey(m, w, h), green = full;
        Debayer(full, p, false, work);
        Debayer(green, p, true, work);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // For even w and h the rectangle is (w − 4) × (h − 4). Outside it, both runs keep
                // the same mosaic.
                if (x < w - 4 && y < h - 4) {
                    ASSERT_EQ(At(green, x, y), (Rgb{0, At(full, x, y).g, 0})) << x << "," << y;
                } else {
                    ASSERT_EQ(At(green, x, y), At(full, x, y));
                }
            }
    }
}

TEST(Debayer, ColourSceneComesBackWithItsHues) {
    // Smooth bands of different hues, as a planet's disc would show them.
    auto scene = [](int x, int y) {
        return Rgb{static_cast<int>(128 + 90 * std::sin(x / 13.0)), static_cast<int>(128 + 70 * std::cos(y / 11.0)),
                   static_cast<int>(128 + 60 * std::sin((x + y) / 17.0))};
    };
    const int w = 160, h = 120;
    Bitmap24 work;
    for (BayerPattern p : kPatterns) {
        SCOPED_TRACE(Name(p));
        Bitmap24 frame = Grey(Mosaic(w, h, p, scene), w, h);
        Debayer(frame, p, false, work);
        double error[3] = {0, 0, 0};
        int worst = 0, n = 0;
        // Result pixel (x, y) shows scene pixel (x + 2, y + 2). A one-pixel band and the last six
        // rows and columns are left out.
        for (int y = 1; y < h - 6; ++y)
            for (int x = 1; x < w - 6; ++x, ++n) {
                const Rgb got = At(frame, x, y), want = scene(x + 2, y + 2);
                const int e[3] = {std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)};
                for (int c = 0; c < 3; ++c) {
                    error[c] += e[c];
                    worst = std::max(worst, e[c]);
                }
            }
        // Each channel must average below one level of error, with no pixel off by more than 4.
        for (int c = 0; c < 3; ++c) EXPECT_LT(error[c] / n, 1.0) << "channel " << c;
        EXPECT_LE(worst, 4);
    }
}

TEST(Debayer, RawDarkCorrectsEachSiteByItsChannel) {
    const int w = 12, h = 10;
    // The planes hold 128 times the levels 10, 20 and 30, so 100 becomes 90, 80 and 70 for red,
    // green and blue.
    T2d_Varray red(w, h), green(w, h), blue(w, h);
    red.fill(10 * 128);
    green.fill(20 * 128);
    blue.fill(30 * 128);
    struct Case {
        const char* name;
        RawDark dark;
        Rgb result;
    };
    const Case cases[] = {
        {"all planes", {{&red, &green, &blue}}, {90, 80, 70}},
        {"no green plane", {{&red, nullptr, &blue}}, {90, 100, 70}},
    };
    Bitmap24 work;
    for (const Case& c : cases)
        for (BayerPattern p : kPatterns) {
            SCOPED_TRACE(testing::Message() << c.name << " " << Name(p));
            Bitmap24 frame = Grey(std::vector<int>(static_cast<size_t>(w) * h, 100), w, h);
            Debayer(frame, p, false, work, &c.dark);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (x < w - 4 && y < h - 4) {
                        ASSERT_EQ(At(frame, x, y), c.result) << x << "," << y;
                    } else {  // the mosaic left over is corrected too
                        const int f = FilterAt(p, x, y);
                        const int v = f == 0 ? c.result.r : (f == 1 ? c.result.g : c.result.b);
                        ASSERT_EQ(At(frame, x, y), (Rgb{v, v, v})) << x << "," << y;
                    }
                }
        }
    // A dark plane smaller than the frame corrects only where it reaches.
    T2d_Varray small(6, 6);
    small.fill(50 * 128);
    const RawDark dark{{&small, &small, &small}};
    Bitmap24 frame = Grey(std::vector<int>(static_cast<size_t>(w) * h, 100), w, h);
    Debayer(frame, BayerPattern::GR, false, work, &dark);
    EXPECT_EQ(At(frame, 0, 0), (Rgb{50, 50, 50}));
    EXPECT_EQ(At(frame, w - 1, h - 1), (Rgb{100, 100, 100}));
}

TEST(Debayer, FramesUnderSixBySixStayAsTheyAre) {
    Bitmap24 work;
    // 5 × 8 and 8 × 5 stay unchanged; 6 × 6 yields a 2 × 2 result, so it changes.
    for (auto [w, h, changes] : {std::tuple{5, 8, false}, std::tuple{8, 5, false}, std::tuple{6, 6, true}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const std::vector<int> m = Mosaic(w, h, BayerPattern::GR, [](int, int) { return Rgb{10, 20, 30}; });
        const Bitmap24 before = Grey(m, w, h);
        Bitmap24 frame = before;
        Debayer(frame, BayerPattern::GR, false, work);
        EXPECT_EQ(frame != before, changes);
    }
}

// ---------------------------------------------------------------- the 16-bit pass

TEST(Debayerhi, FollowsTheRulesInPlaceOnSixteenBits) {
    // P: the power of two at or above the largest sample; bytes are round(v / (P / 256)).
    // The mosaic spans the full range, or up to P for the smaller P.
    for (int P : {65536, 4096, 128})
        for (BayerPattern p : kPatterns)
            for (bool coarse : {false, true}) {
                SCOPED_TRACE(testing::Message() << "P " << P << " " << Name(p) << (coarse ? " coarse" : ""));
                const int w = 18, h = 14;
                // With P = 65536 the samples reach only 65535, the largest 16-bit value.
                const std::vector<int> m = Noise(w, h, std::min(P, 65535), 11 + coarse, coarse);
                const std::vector<uint16_t> mosaic(m.begin(), m.end());
                // The reference clamps to 65535 for every P, so the 16-bit result does not depend
                // on P.
                const std::vector<Rgb> ref = Reference(m, w, h, p, 65535);
                Image48 wide(w, h);
                Bitmap24 bitmap(w, h);
                Debayerhi(mosaic.data(), w, h, p, false, wide, bitmap, P);
                // For P = 4096 the divisor is 16: 4095 gives 255.94, which rounds to 256 and is
                // capped at 255.
                auto byte = [P](int v) { return std::min(RoundInt(v / (P / 256.0)), 255); };
                int compared = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const Rgb& want = ref[static_cast<size_t>(y) * w + x];
                        if (want.r < 0) continue;
                        // Image48 keeps red, green, blue in that order and is compared at the same
                        // pixel, with no shift.
                        const uint16_t* q = wide.pixel(x, y);
                        ASSERT_EQ((Rgb{q[0], q[1], q[2]}), want) << x << "," << y;
                        ASSERT_EQ(At(bitmap, x, y), (Rgb{byte(want.r), byte(want.g), byte(want.b)})) << x << "," << y;
                        ++compared;
                    }
                EXPECT_GE(compared, (w - 8) * (h - 8));
            }
}

TEST(Debayerhi, WritesTheVisitedPixelsOnly) {
    const int w = 16, h = 12;
    const std::vector<int> m = Mosaic(w, h, BayerPattern::GR, [](int, int) { return Rgb{3000, 20000, 60000}; });
    const std::vector<uint16_t> mosaic(m.begin(), m.end());
    Image48 wide(w, h);
    Bitmap24 bitmap(w, h);
    // Both outputs are pre-filled with 7, so any pixel the pass did not write still shows 7.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            wide.pixel(x, y)[0] = wide.pixel(x, y)[1] = wide.pixel(x, y)[2] = 7;
            bitmap.setPixel(x, y, 7, 7, 7);
        }
    for (bool greenOnly : {false, true}) {
        SCOPED_TRACE(greenOnly ? "green only" : "all colours");
        Debayerhi(mosaic.data(), w, h, BayerPattern::GR, greenOnly, wide, bitmap, 65536);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t* q = wide.pixel(x, y);
                // For GR with w = 16 and h = 12, the visited pixels are columns 2 to 13 and rows 2
                // to 8.
                const bool visited = x >= 2 && x <= w - 3 && y >= 2 && y <= h - 4;
                if (!visited) {
                    ASSERT_EQ((Rgb{q[0], q[1], q[2]}), (Rgb{7, 7, 7})) << x << "," << y;
                    ASSERT_EQ(At(bitmap, x, y), (Rgb{7, 7, 7}));
                } else if (greenOnly) {
                    ASSERT_EQ((Rgb{q[0], q[1], q[2]}), (Rgb{0, 20000, 0})) << x << "," << y;
                    // Green only: 20000 / 256 = 78.1 rounds to 78, and red and blue are written as
                    // 0.
                    ASSERT_EQ(At(bitmap, x, y), (Rgb{0, 78, 0}));
                } else {
                    // Bytes: value / (65536 / 256), rounded: 11.7, 78.1, 234.4.
                    ASSERT_EQ((Rgb{q[0], q[1], q[2]}), (Rgb{3000, 20000, 60000})) << x << "," << y;
                    ASSERT_EQ(At(bitmap, x, y), (Rgb{12, 78, 234}));
                }
            }
    }
}

}  // namespace
}  // namespace corvane
