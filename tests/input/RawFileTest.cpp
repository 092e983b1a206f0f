/*
 * Exercises RAW decoding on small DNG files that WriteDng builds in a TempDir from a pixel
 * function, so each expected value can be worked out from the same function. The tests cover
 * DecodeRawMosaic across Bayer layouts and orientations, black-level removal, and
 * ReadRaw/DecodeRaw on both the own-debayer and LibRaw paths. They also cover failures on headers
 * patched by TIFF tag number, thumbnails and previews, and whole sequences taken through
 * selection, alignment and stacking by the engine fixture. Files are read back as bytes with Bytes
 * and handed to the decoders through Data, so a test can patch them before decoding.
 */
#include "input/RawFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <filesystem>
#include <string>
#include <vector>

#include "input/DecodeFrame.h"
#include "input/OpenPreview.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/DngWriter.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "support/TiffPatch.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Le;
using test::PatchTag;
using test::DngSiteColour;
using test::DngSpec;
using test::TempDir;
using test::WriteDng;

// A sample that differs at every pixel.
uint16_t Ramp(int x, int y) { return static_cast<uint16_t>(1000 + 37 * x + 101 * y); }

// Reads the whole file into a string, so tests can patch its bytes before decoding them from
// memory.
std::string Bytes(const fs::path& p) { return ReadWholeFile(p); }

// Views the string's bytes as unsigned; the pointer is only good while the string lives and is not
// resized.
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The stored pixel an upright pixel (x, y) shows, for the TIFF orientations written.
void StoredPixel(const DngSpec& s, int x, int y, int& sx, int& sy) {
    // Maps upright coordinates to stored ones. With the default 32 by 24 picture and orientation
    // 6, upright (0, 0) comes from stored (0, 23).
    switch (s.orientation) {
        case 6: sx = y, sy = s.h - 1 - x; break;          // turned 90° clockwise
        case 8: sx = s.w - 1 - y, sy = x; break;          // 270°
        case 3: sx = s.w - 1 - x, sy = s.h - 1 - y; break;
        default: sx = x, sy = y;
    }
}

// Tags 256 and 257 are TIFF ImageWidth and ImageLength, so only the header's claimed size changes
// while the stored samples stay as written.
void PatchSize(std::string& f, uint32_t w, uint32_t h) {
    PatchTag(f, 256, w);
    PatchTag(f, 257, h);
}

// The samples' strip moved to run past the end of the file.
std::string SamplesPastTheEnd(const std::string& good) {
    std::string f = good;
    // Tag 273 is StripOffsets: the strip now starts 64 bytes before the end, and the samples need
    // more bytes than that.
    PatchTag(f, 273, static_cast<uint32_t>(f.size() - 64));
    return f;
}

// A scene of one colour (red, green, blue levels) seen through the mosaic.
std::function<uint16_t(int, int)> Uniform(const DngSpec& s, const int (&rgb)[3]) {
    // Captures both the spec and the levels by reference, so the returned function must be used
    // while they live; the callers pass static levels and write the file at once.
    return [&s, &rgb](int x, int y) { return static_cast<uint16_t>(rgb[DngSiteColour(s, x, y)]); };
}

TEST(RawMosaic, SamplesPatternAndSizeForEveryLayoutAndOrientation) {
    TempDir dir;
    struct Layout {
        uint8_t cfa[4];
        const char* name;
    } layouts[] = {{{1, 0, 2, 1}, "GR"}, {{0, 1, 1, 2}, "RG"}, {{2, 1, 1, 0}, "BG"}, {{1, 2, 0, 1}, "GB"}};
    const BayerPattern patterns[] = {BayerPattern::GR, BayerPattern::RG, BayerPattern::BG, BayerPattern::GB};
    // Indexed by the pattern's integer value, so each row must be the cell of the enumerator with
    // that value.
    static constexpr int kCells[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
    const struct {
        uint16_t tag;
        int degrees;
    } orientations[] = {{1, 0}, {6, 90}, {8, 270}, {3, 180}};
    for (const Layout& l : layouts)
        for (const auto& o : orientations) {
            SCOPED_TRACE(std::string(l.name) + " turned " + std::to_string(o.degrees));
            DngSpec s;
            std::copy(l.cfa, l.cfa + 4, s.cfa);
            s.orientation = o.tag;
            // The same path is rewritten on every pass, so each decode sees only the current
            // layout and orientation.
            const fs::path p = dir / "m.dng";
            WriteDng(p, s, Ramp);
            const std::string f = Bytes(p);
            const RawMosaic m = DecodeRawMosaic(Data(f), f.size());
            // A quarter turn swaps the stored width and height; a half turn keeps them.
            const bool turned = o.degrees == 90 || o.degrees == 270;
            ASSERT_EQ(m.width, turned ? s.h : s.w);
            ASSERT_EQ(m.height, turned ? s.w : s.h);
            EXPECT_EQ(m.orientation, o.degrees);
            bool same = true;
            for (int y = 0; y < m.height; ++y)
                for (int x = 0; x < m.width; ++x) {
                    int sx, sy;
                    StoredPixel(s, x, y, sx, sy);
                    // Folding every pixel into one flag gives a single failure instead of one per
                    // pixel.
                    same = same && m.samples[static_cast<size_t>(y) * m.width + x] == Ramp(sx, sy);
                }
            EXPECT_TRUE(same);
            // Ramp grows with x and y, so the stored corner is the largest sample: 1000 + 37 × 31
            // + 101 × 23 = 4470.
            EXPECT_EQ(m.highest, Ramp(s.w - 1, s.h - 1));
            // The pattern names the colours of the upright mosaic's first cell.
            int cell[4];
            // k & 1 gives x and k >> 1 gives y, so k = 0..3 visits (0,0), (1,0), (0,1), (1,1) in
            // cell order.
            for (int k = 0; k < 4; ++k) {
                int sx, sy;
                StoredPixel(s, k & 1, k >> 1, sx, sy);
                cell[k] = DngSiteColour(s, sx, sy);
            }
            // find_if yields 4 when no pattern matches the cell, which the ASSERT_LT below catches
            // before indexing.
            const int expected = static_cast<int>(
                std::find_if(patterns, patterns + 4, [&](BayerPattern b) {
                    return std::equal(cell, cell + 4, kCells[static_cast<int>(b)]);
                }) - patterns);
            ASSERT_LT(expected, 4);
            EXPECT_EQ(m.pattern, patterns[expected]);
        }
}

TEST(RawMosaic, BlackLevelIsTakenOffAndNothingIsScaled) {
    TempDir dir;
    DngSpec s;
    s.black = 512;
    s.white = 4095;
    // Pixel (3, 2) holds 100, below the black level of 512, and every other pixel lies above it.
    WriteDng(dir / "b.dng", s, [](int x, int y) { return static_cast<uint16_t>(x == 3 && y == 2 ? 100 : 500 + x + 40 * y); });
    const std::string f = Bytes(dir / "b.dng");
    const RawMosaic m = DecodeRawMosaic(Data(f), f.size());
    // Subtracting the black level from a smaller sample must clamp to zero, not wrap around.
    EXPECT_EQ(m.samples[2 * s.w + 3], 0) << "below the black level";
    // Pixel (7, 5) holds 500 + 7 + 200 = 707, and 707 − 512 = 195; white 4095 is not used to scale
    // it.
    EXPECT_EQ(m.samples[5 * s.w + 7], 500 + 7 + 200 - 512);
    // The largest sample is at (31, 23): 500 + 31 + 920 − 512 = 939.
    EXPECT_EQ(m.highest, 500 + 31 + 40 * 23 - 512);
}

// Both paths on a scene of one colour: the debayered frame (inside the area Debayerhi
// visits, 3 pixels from every edge) and LibRaw's demosaiced frame keep the scene's
// levels; the display bytes are level / (P / 256) with P = 4096 here.
TEST(RawDecode, AUniformColourSceneKeepsItsLevelsOnBothPaths) {
    TempDir dir;
    // Red, green and blue levels of the scene, kept below the 4096 range that gives the display
    // divisor.
    static constexpr int kScene[3] = {3000, 2000, 1000};
    for (const bool own : {true, false})
        for (const uint8_t first : {0, 1}) {  // RG and GB mosaics
            SCOPED_TRACE(std::string(own ? "own debayer" : "LibRaw") + (first ? " GB" : " RG"));
            DngSpec s;
            if (first) {
                const uint8_t gb[4] = {1, 2, 0, 1};
                std::copy(gb, gb + 4, s.cfa);
            }
            WriteDng(dir / "u.dng", s, Uniform(s, kScene));
            RawOptions o;
            o.ownDebayer = own;
            Bitmap24 bmp;
            Image48 wide;
            // ReadRaw fills the 8-bit display bitmap and the 16-bit wide frame in one call.
            const RawInfo info = ReadRaw(dir / "u.dng", o, bmp, &wide);
            EXPECT_EQ(info.debayered, own);
            if (own) EXPECT_EQ(info.pattern, first ? BayerPattern::GB : BayerPattern::RG);
            // The highest sample is the red level, the largest of the three.
            EXPECT_EQ(info.highest, 3000);
            ASSERT_EQ(bmp.width(), s.w);
            ASSERT_EQ(bmp.height(), s.h);
            // The wide frame has one spare column and one spare row beyond the picture, checked to
            // be zero below.
            ASSERT_EQ(wide.width(), s.w + 1);
            ASSERT_EQ(wide.height(), s.h + 1);
            int wrong = 0;
            // Skips a 3-pixel border, where the debayer does not give the scene's levels.
            for (int y = 3; y < s.h - 3; ++y)
                for (int x = 3; x < s.w - 3; ++x) {
                    const uint16_t* q = wide.pixel(x, y);
                    const uint8_t* b = bmp.pixel(x, y);
                    wrong += q[0] != 3000 || q[1] != 2000 || q[2] != 1000;
                    // The bitmap holds blue, green, red: 3000/16 = 187.5 rounds to 188, 2000/16 =
                    // 125, 1000/16 = 62.5 rounds to 62.
                    wrong += b[2] != 188 || b[1] != 125 || b[0] != 62;  // 187.5 and 62.5 to even
                }
            EXPECT_EQ(wrong, 0);
            bool spareZero = true;
            for (int x = 0; x <= s.w; ++x) spareZero = spareZero && wide.pixel(x, s.h)[0] == 0;
            EXPECT_TRUE(spareZero);
        }
}

TEST(RawDecode, AlignmentGetsGreenOnlyAndPortraitFramesAreTurned) {
    TempDir dir;
    static constexpr int kScene[3] = {3000, 2000, 1000};
    DngSpec s;
    // Orientation 6 is a quarter turn, so the upright frame is 24 wide and 32 high.
    s.orientation = 6;
    WriteDng(dir / "p.dng", s, Uniform(s, kScene));
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own debayer" : "LibRaw");
        RawOptions o;
        o.ownDebayer = own;
        Bitmap24 bmp;
        Image48 wide;
        const RawInfo info = ReadRaw(dir / "p.dng", o, bmp, &wide);
        EXPECT_EQ(info.orientation, 90);
        EXPECT_EQ(info.width, s.h);
        EXPECT_EQ(info.height, s.w);
        EXPECT_EQ(bmp.width(), s.h);
        EXPECT_EQ(bmp.height(), s.w);
        EXPECT_EQ(wide.width(), s.h + 1);
        // (10, 10) lies well inside the border, where the red level survives the turn on both
        // paths.
        EXPECT_EQ(wide.pixel(10, 10)[0], 3000);
    }
    RawOptions green;
    // Green only with the own debayer keeps the green level and leaves red and blue at zero.
    green.ownDebayer = green.greenOnly = true;
    Bitmap24 bmp;
    Image48 wide;
    ReadRaw(dir / "p.dng", green, bmp, &wide);
    EXPECT_EQ(wide.pixel(10, 10)[0], 0);
    EXPECT_EQ(wide.pixel(10, 10)[1], 2000);
    EXPECT_EQ(wide.pixel(10, 10)[2], 0);
}

// Broken input: a clear Failure, the output left as it was, nothing on stderr.
TEST(RawDecode, BrokenFilesFailClearlyQuietlyAndChangeNothing) {
    TempDir dir;
    DngSpec s;
    WriteDng(dir / "good.dng", s, Ramp);
    const std::string good = Bytes(dir / "good.dng");
    // Headers claiming a picture beyond the pixel limit, and one beyond the processing
    // limit's area that a file of 1.6 KB cannot hold.
    std::string huge = good, large = good, dense = good;
    // 20000 by 20000 claims 400 million pixels; 8000 by 8000 claims 64 million, and 2000 by 2000
    // claims 4 million in a file of about 1.6 KB.
    PatchSize(huge, 20000, 20000);
    PatchSize(large, 8000, 8000);
    PatchSize(dense, 2000, 2000);  // more than 512 samples a byte
    // The title is that of the Failure each case must throw; samples past the end carry LibRaw's
    // data-file message under "Information".
    struct Case {
        const char* what;
        std::string bytes;
        const char* title;
    } cases[] = {
        {"empty", "", "File error"},
        {"not a RAW file", "This is not a camera file at all, just some text.", "File error"},
        {"cut before its directory", good.substr(0, good.size() / 2), "File error"},
        {"samples past the end", SamplesPastTheEnd(good), "Information"},
        {"header only", good.substr(0, 16), "File error"},
        {"beyond the pixel limit", huge, "File error"},
        {"too large for the file", large, "File error"},
        {"too dense for the file", dense, "File error"},
        // Found by fuzzing: LibRaw overflows a buffer on its camera model and the
        // fortified library ends the process.
        {"an overlong camera model", Bytes(fs::path(CORVANE_TEST_DATA) / "raw-overlong-model.dng"), "File error"},
    };
    // Every broken file is tried on both the own-debayer path and the LibRaw path.
    for (const Case& c : cases)
        for (const bool own : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (own ? ", own debayer" : ", LibRaw"));
            // The outputs start with known non-default content, so the copies below show whether a
            // failed decode touched them.
            Bitmap24 bmp(2, 1);
            bmp.setPixel(1, 0, 1, 2, 3);
            Image48 wide(1, 2);
            wide.row(1)[2] = 77;
            const Bitmap24 bmpBefore = bmp;
            const Image48 wideBefore = wide;
            RawOptions o;
            o.ownDebayer = own;
            // Captures stderr over the decode so the test can check that a failure prints nothing
            // there.
            testing::internal::CaptureStderr();
            try {
                DecodeRaw(Data(c.bytes), c.bytes.size(), o, bmp, &wide, "x.dng");
                ADD_FAILURE() << "decoded";
            } catch (const Failure& f) {
                EXPECT_EQ(f.title(), c.title) << f.text();
                EXPECT_FALSE(f.text().empty());
                // rfind with position 0 only matches at the start, so this checks that the text
                // begins with the message.
                if (std::string(c.title) == "Information")
                    EXPECT_EQ(f.text().rfind("Error in data file for RAW image. Error code=", 0), 0u) << f.text();
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_TRUE(bmp == bmpBefore);
            EXPECT_TRUE(wide == wideBefore);
        }

    // A cancel while LibRaw works ends the decoding with the abort message.
    RawOptions o;
    // The cancel callback says yes on its first call, so decoding stops at the first point it
    // asks.
    o.cancelled = [] { return true; };
    Bitmap24 bmp;
    try {
        DecodeRaw(Data(good), good.size(), o, bmp, nullptr);
        ADD_FAILURE() << "decoded";
    } catch (const Failure& f) {
        EXPECT_EQ(f.text(), "LOADING WAS ABORTED!");
    }
    // A cancelled decode leaves the default, empty bitmap empty.
    EXPECT_TRUE(bmp.empty());
}

TEST(RawPreview, ThumbnailScaleAndPreviewOfFilesWithAndWithoutThumbnail) {
    const struct {
        int width, scale;
    } scales[] = {{6000, 8}, {5120, 8}, {5119, 4}, {2560, 4}, {2559, 2}, {1280, 2}, {1279, 1}, {160, 1}};
    for (const auto& c : scales) EXPECT_EQ(RawThumbnailScale(c.width), c.scale) << c.width;
    // A 6000-pixel frame at scale 8 gives a 750-pixel thumbnail.
    EXPECT_EQ(6000 / RawThumbnailScale(6000), 750);

    TempDir dir;
    DngSpec s;
    static constexpr int kScene[3] = {3000, 2000, 1000};
    WriteDng(dir / "plain.dng", s, Uniform(s, kScene));
    // Without a thumbnail the preview falls back to LibRaw's half-size picture, 16 of the 32
    // pixels wide.
    const FilePreview plain = PreviewFile(dir / "plain.dng");
    EXPECT_EQ(plain.info, "Image :32x24 RAW");
    EXPECT_EQ(plain.bitmap.width(), 16) << "LibRaw's half-size picture";
    ASSERT_FALSE(plain.bitmap.empty());
    // Byte 2 is red and byte 0 is blue, so a scene of red 3000 and blue 1000 keeps red above blue.
    EXPECT_GT(plain.bitmap.pixel(8, 6)[2], plain.bitmap.pixel(8, 6)[0]) << "red above blue";

    s.thumbnail = true;
    s.orientation = 6;
    WriteDng(dir / "thumb.dng", s, Uniform(s, kScene));
    // The thumbnail's reported size is turned by orientation 6, 24 by 32.
    const RawPreview t = ReadRawThumbnail(dir / "thumb.dng");
    EXPECT_EQ(t.width, 24);
    EXPECT_EQ(t.height, 32);
    const FilePreview withThumb = PreviewFile(dir / "thumb.dng");
    EXPECT_EQ(withThumb.info, "Image :24x32 RAW");
    // The preview bitmap keeps the thumbnail's stored size, while the info line gives the turned
    // picture size.
    ASSERT_EQ(withThumb.bitmap.width(), s.thumbW);
    ASSERT_EQ(withThumb.bitmap.height(), s.thumbH);
    EXPECT_EQ(withThumb.bitmap.pixel(3, 5)[2], 200);
    EXPECT_EQ(withThumb.bitmap.pixel(3, 5)[1], 100);
    EXPECT_EQ(withThumb.bitmap.pixel(3, 5)[0], 5);

    // An unreadable file gives a fixed info text and a detail that is not empty.
    dir.write("broken.nef", "whatever");
    const FilePreview broken = PreviewFile(dir / "broken.nef");
    EXPECT_EQ(broken.info, "FILE CANNOT BE LOADED !");
    EXPECT_NE(broken.detail, "");
}

// ---------------------------------------------------------------- RAW sequences

class RawSequenceTest : public test::EngineFixture {
protected:
    // kW and kH are the size of every generated frame, and kFrames is how many are written.
    static constexpr int kFrames = 6, kW = 160, kH = 120;

    // A bright disc on a dark sky, moved a few pixels per frame, seen in a warm colour
    // (red 3, green 2, blue 1 times the brightness) through an RGGB mosaic.
    std::vector<std::string> writeSequence() {
        std::vector<std::string> names;
        for (int k = 0; k < kFrames; ++k) {
            // The offsets wander over −3..3; frames 0 to 5 centre at x 77, 80, 83, 79, 82, 78 and
            // y 57, 62, 60, 58, 63, 61.
            const int cx = 80 + (k * 3) % 7 - 3, cy = 60 + (k * 5) % 7 - 3;
            DngSpec s;
            s.w = kW;
            s.h = kH;
            // Names r1000.dng to r1005.dng, so the frames sort in the order written.
            names.push_back((dir / ("r" + std::to_string(1000 + k) + ".dng")).string());
            WriteDng(names.back(), s, [&](int x, int y) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // A background of 100, a Gaussian disc peaking at 1000 above it, and a blocky 300
                // step over 9 by 11 tiles.
                const double level = 100 + 1000 * std::exp(-d2 / 400.0) + 300 * ((x / 9 + y / 11) % 2);
                // Indexed by DngSiteColour, so each site gets the brightness times its colour's
                // weight.
                const int weight[3] = {3, 2, 1};
                return static_cast<uint16_t>(level * weight[DngSiteColour(s, x, y)]);
            });
        }
        return names;
    }

    // Takes the selected names through selection, feature choice, alignment and stacking,
    // asserting the state each step must leave.
    void run(const std::vector<std::string>& names) {
        // Batch mode keeps Select from asking questions while autodetect switches colour on.
        state().batchMode = true;
        controls().AutoDetectColour.checked = true;
        ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
        state().batchMode = false;
        EXPECT_EQ(state().frameWidth, kW);
        EXPECT_EQ(state().frameHeight, kH);
        EXPECT_TRUE(state().wide16);
        EXPECT_TRUE(controls().Colourstack.checked);
        Change_FFTGroup(ctx(), 1);
        // The feature box is placed at the frame centre, where the disc lies in every frame.
        ASSERT_TRUE(ChooseFeature(ctx(), kW / 2, kH / 2));
        ASSERT_TRUE(AlignAll(ctx()));
        ChangePreviewSlider(ctx(), kFrames - 1);
        Setlimit(ctx());
        // The slider's position and tag are both set to the last frame, so the stack takes all
        // kFrames frames.
        controls().StackSlider.position = controls().StackSlider.tag = kFrames - 1;
        ASSERT_TRUE(Stacking(ctx()));
    }
};

TEST_F(RawSequenceTest, GeneratedDngSequenceStacksInColour) {
    const std::vector<std::string> names = writeSequence();
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own debayer" : "LibRaw");
        // Pure_RAWDSLR chooses the own debayer; the same fixture and names are used for both
        // passes.
        controls().Pure_RAWDSLR.checked = own;
        run(names);
        EXPECT_EQ(state().StackFrameList.size(), static_cast<size_t>(kFrames));
        // The frames moved and were aligned back.
        int moved = 0;
        // A nonzero offset shows that alignment found the disc shifted in that frame.
        for (int k = 0; k < kFrames; ++k) moved += state().frames.point(k, 0).dx != 0;
        EXPECT_GT(moved, 0);
        // The stack keeps the scene's colour: red 3 : green 2 : blue 1 at the centre.
        const float r = state().stackSum[0][kW / 2][kH / 2], g = state().stackSum[1][kW / 2][kH / 2],
                    b = state().stackSum[2][kW / 2][kH / 2];
        // Weights 3 : 2 : 1 give red/green 1.5 and blue/green 0.5.
        EXPECT_NEAR(r / g, 1.5, 0.05);
        EXPECT_NEAR(b / g, 0.5, 0.05);
        // The generated files use the default mosaic, which the own debayer reports as RG.
        if (own) EXPECT_EQ(controls().debayergroup.text(), "RG");
    }
}

TEST_F(RawSequenceTest, BrokenFrameLeavesThePreviousOneAndReadAheadDecodesAlike) {
    std::vector<std::string> names = writeSequence();
    controls().Pure_RAWDSLR.checked = true;
    state().batchMode = true;
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    state().batchMode = false;

    // Decoding frame 2 directly gives the reference picture that the read-ahead path must match.
    DecodeFrame(ctx(), 2);
    EXPECT_EQ(controls().StatusBartext2.caption, "Loading RAW: " + names[2]);
    const Bitmap24 shown = state().FrameBitmap;
    const Image48 wide = state().WideFrame;
    const int highest = state().sampleMax;
    // The disc centre is at least 1100 before weighting, so the red sites there reach at least
    // 3300.
    EXPECT_GT(highest, 3000);
    ASSERT_TRUE(CanReadAhead(state()));
    ReadAhead ahead;
    // Reads frame 2 ahead into a separate holder; frame 0 is then decoded, so matching frame 2
    // afterwards must come from the holder.
    ReadFrameAhead(ctx(), 2, ahead);
    DecodeFrame(ctx(), 0);
    DecodeFrame(ctx(), 2, &ahead);
    // Taking over the read-ahead marks the holder empty with frame −1.
    EXPECT_EQ(ahead.frame, -1) << "taken over";
    EXPECT_TRUE(state().FrameBitmap == shown);
    EXPECT_TRUE(state().WideFrame == wide);
    EXPECT_EQ(state().sampleMax, highest);

    const std::string f = SamplesPastTheEnd(ReadWholeFile(names[3]));
    // Frame 3 is replaced on disk with a copy whose samples run past the end of the file.
    WriteFileAtomically(names[3], std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
    host.messages.clear();
    // TryDecodeFrame reports the failure through one host message and returns false instead of
    // throwing.
    EXPECT_FALSE(TryDecodeFrame(ctx(), 3));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("Error in data file for RAW image. Error code=", 0), 0u)
        << host.messages[0].text;
    // The failed frame leaves the previously decoded frame shown.
    EXPECT_TRUE(state().FrameBitmap == shown);
    EXPECT_TRUE(state().WideFrame == wide);
}

}  // namespace
}  // namespace corvane
