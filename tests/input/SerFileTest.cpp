#include "input/SerFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/SourceReaders.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Whether `text` contains `part` (with the text shown when it does not).
::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

// A SER header with the fields the reader uses.
struct Header {
    int32_t colourCode = 0;
    int32_t byteOrder = 0;
    int32_t width = 2;
    int32_t height = 1;
    int32_t bits = 8;
    int32_t frames = 1;
};

void Le32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

std::string HeaderBytes(const Header& h) {
    std::string s(178, '\0');
    s.replace(0, 14, "LUCAM-RECORDER");
    Le32(s, 18, h.colourCode);
    Le32(s, 22, h.byteOrder);
    Le32(s, 26, h.width);
    Le32(s, 30, h.height);
    Le32(s, 34, h.bits);
    Le32(s, 38, h.frames);
    return s;
}

// Samples stored as the file holds them: bytes for 8 bits, else little-endian words
// (the words are written as given; byte swapping is the test's business).
std::string SampleBytes(const std::vector<uint16_t>& words, int bits) {
    std::string s;
    for (uint16_t w : words) {
        s += static_cast<char>(w & 0xFF);
        if (bits > 8) s += static_cast<char>(w >> 8);
    }
    return s;
}

std::vector<float> PlaneValues(const T2d_Varray& plane) {
    std::vector<float> v;
    for (int y = 0; y < plane.rows(); ++y)
        for (int x = 0; x < plane.columns(); ++x) v.push_back(plane[x][y]);
    return v;
}

// ---------------------------------------------------------------- sample layout

struct LayoutCase {
    const char* name;
    int bits;
    int byteOrder;
    std::vector<std::vector<uint16_t>> frames;  // stored words (bytes for 8 bits), 2 × 1 each
    bool topAligned;
    std::vector<float> lastFrame;                // samples read from the last frame
};

TEST(SerReader, SampleLayoutFromBitsByteOrderAndData) {
    const LayoutCase cases[] = {
        {"12 bit top-aligned", 12, 0, {{0xFFF0, 0x0010}}, true, {4095, 1}},
        {"12 bit top-aligned, swapped", 12, 1, {{0xF0FF, 0x1000}}, true, {4095, 1}},
        {"12 bit low-aligned", 12, 0, {{0x0FFF, 0x0010}}, false, {4095, 16}},
        {"12 bit low-aligned, swapped", 12, 1, {{0xFF0F, 0x1000}}, false, {4095, 16}},
        // Only the third frame shows a sample beyond 12 bits: the whole file is top-aligned.
        {"top-aligned seen in a later frame", 12, 0, {{0x0100, 0x0010}, {0x0200, 0}, {0x8000, 0x0010}}, true, {2048, 1}},
        {"10 bit top-aligned", 10, 0, {{0xFFC0, 0x0040}}, true, {1023, 1}},
        {"16 bit", 16, 0, {{0xFFF0, 0x0001}}, false, {65520, 1}},
        {"16 bit swapped", 16, 1, {{0xF0FF, 0x0100}}, false, {65520, 1}},
        {"8 bit", 8, 0, {{200, 7}}, false, {200, 7}},
    };
    TempDir dir;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = HeaderBytes({0, c.byteOrder, 2, 1, c.bits, static_cast<int32_t>(c.frames.size())});
        for (const auto& f : c.frames) file += SampleBytes(f, c.bits);
        SerReader ser;
        ser.open(dir.write("layout.ser", file));
        EXPECT_EQ(ser.topAligned(), c.topAligned);
        ASSERT_EQ(ser.frameCount(), static_cast<int>(c.frames.size()));
        T2d_Varray plane;
        const float max = ser.readFrame(ser.frameCount() - 1, plane);
        EXPECT_EQ(PlaneValues(plane), c.lastFrame);
        EXPECT_EQ(max, *std::max_element(c.lastFrame.begin(), c.lastFrame.end()));
    }
}

TEST(SerReader, RgbCodesGiveGreenPlaneAndChannelsInRgbOrder) {
    TempDir dir;
    for (int code : {100, 101}) {
        SCOPED_TRACE(code);
        // One pixel, stored as R, G, B (100) or B, G, R (101): red 10, green 20, blue 30.
        const std::vector<uint16_t> stored = code == 100 ? std::vector<uint16_t>{10, 20, 30} : std::vector<uint16_t>{30, 20, 10};
        SerReader ser;
        ser.open(dir.write("rgb.ser", HeaderBytes({code, 0, 1, 1, 8, 1}) + SampleBytes(stored, 8)));
        EXPECT_EQ(ser.channels(), 3);
        T2d_Varray plane;
        Image48 rgb;
        EXPECT_EQ(ser.readFrame(0, plane, &rgb), 30.0f);
        EXPECT_EQ(plane[0][0], 20.0f);
        ASSERT_EQ(rgb.width(), 1);
        EXPECT_EQ(rgb.pixel(0, 0)[0], 10);
        EXPECT_EQ(rgb.pixel(0, 0)[1], 20);
        EXPECT_EQ(rgb.pixel(0, 0)[2], 30);
    }
}

// ---------------------------------------------------------------- damaged files

TEST(SerReader, TruncatedFileKeepsItsWholeFrames) {
    TempDir dir;
    // The header promises 10 frames of 4 × 2 bytes; 3.5 frames are there.
    std::string file = HeaderBytes({0, 0, 4, 2, 8, 10});
    for (int i = 0; i < 28; ++i) file += static_cast<char>(i);
    SerReader ser;
    ser.open(dir.write("cut.ser", file));
    EXPECT_EQ(ser.frameCount(), 3);
    EXPECT_TRUE(ser.truncated());
    T2d_Varray plane;
    EXPECT_EQ(ser.readFrame(2, plane), 23.0f);
    EXPECT_EQ(plane[0][0], 16.0f);
    EXPECT_THROW(ser.readFrame(3, plane), Failure);
}

TEST(SerReader, UnusableFilesFailWithAClearText) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    };
    const std::string frame(4, '\x10');
    const Case cases[] = {
        {"zero bytes", "", "empty"},
        {"177 bytes", std::string(177, '\0'), "shorter than a SER header"},
        {"100000 x 100000", HeaderBytes({0, 0, 100000, 100000, 8, 1}) + frame, "impossible frame size 100000 x 100000"},
        {"zero width", HeaderBytes({0, 0, 0, 4, 8, 1}) + frame, "impossible frame size"},
        {"negative height", HeaderBytes({0, 0, 4, -1, 8, 1}) + frame, "impossible frame size"},
        {"7 bits", HeaderBytes({0, 0, 2, 2, 7, 1}) + frame, "7 bits per sample"},
        {"17 bits", HeaderBytes({0, 0, 2, 2, 17, 1}) + frame, "17 bits per sample"},
        {"header only", HeaderBytes({0, 0, 2, 2, 8, 5}), "SER file holds no complete frame"},
        {"half a frame", HeaderBytes({0, 0, 2, 2, 16, 5}) + frame, "SER file holds no complete frame"},
        {"frame count 0", HeaderBytes({0, 0, 2, 2, 8, 0}) + frame, "SER file holds no complete frame"},
        {"65535 x 65535 in a small file", HeaderBytes({100, 0, 65535, 65535, 16, 1}) + frame,
         "SER file holds no complete frame"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerReader ser;
        try {
            ser.open(dir.write("bad.ser", c.bytes));
            ADD_FAILURE() << "opened";
        } catch (const Failure& f) {
            EXPECT_TRUE(Contains(f.text(), c.text));
            EXPECT_TRUE(Contains(f.text(), "bad.ser"));
        }
        EXPECT_FALSE(ser.isOpen());
    }
    SerReader ser;
    EXPECT_THROW(ser.open(dir / "missing.ser"), Failure);
}

TEST(SerReader, FailuresLeaveTheOpenFileAndThePlaneAlone) {
    TempDir dir;
    const fs::path good = dir.write("good.ser", HeaderBytes({0, 0, 2, 1, 8, 2}) + SampleBytes({1, 2, 3, 4}, 8));
    SerReader ser;
    ser.open(good);
    EXPECT_THROW(ser.open(dir.write("bad.ser", std::string(100, 'x'))), Failure);
    EXPECT_EQ(ser.path(), good);

    T2d_Varray plane;
    ser.readFrame(1, plane);
    EXPECT_EQ(PlaneValues(plane), (std::vector<float>{3, 4}));
    // The file loses its last frame while it is open: the read fails, the plane keeps frame 1.
    fs::resize_file(good, 178 + 2 + 1);
    EXPECT_THROW(ser.readFrame(1, plane), Failure);
    EXPECT_EQ(PlaneValues(plane), (std::vector<float>{3, 4}));
    EXPECT_NO_THROW(ser.readFrame(0, plane));
    EXPECT_EQ(PlaneValues(plane), (std::vector<float>{1, 2}));
}

// ---------------------------------------------------------------- writing

TEST(SerWriter, RoundTripsFramesOfEveryDepth) {
    struct Case {
        int bits;
        bool topAligned;
        int colourCode;
    };
    const Case cases[] = {{8, false, 0}, {16, false, 8}, {12, true, 9}, {12, false, 0}, {14, false, 100}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, top " << c.topAligned << ", code " << c.colourCode);
        const int w = 5, h = 3, ch = c.colourCode == 100 ? 3 : 1, frames = 4;
        const uint32_t top = (1u << c.bits) - 1;
        auto sample = [&](int f, int k) { return static_cast<uint16_t>((f * 977u + k * 131u + (k == 0 ? top : 0)) % (top + 1)); };
        const fs::path path = dir / "round.ser";
        fs::remove(path);
        {
            SerWriter writer(path, w, h, c.bits, c.colourCode, c.topAligned);
            std::vector<uint16_t> samples(static_cast<size_t>(w) * h * ch);
            for (int f = 0; f < frames; ++f) {
                for (size_t k = 0; k < samples.size(); ++k) samples[k] = sample(f, static_cast<int>(k));
                writer.add(samples.data());
            }
            EXPECT_FALSE(fs::exists(path));  // only the temporary file exists until close()
            writer.close();
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

        SerReader ser;
        ser.open(path);
        EXPECT_EQ(ser.header().colourCode, c.colourCode);
        EXPECT_EQ(ser.header().bitsPerSample, c.bits);
        ASSERT_EQ(ser.frameCount(), frames);
        EXPECT_FALSE(ser.truncated());
        if (c.bits > 8 && c.bits < 16) {
            EXPECT_EQ(ser.topAligned(), c.topAligned);
        }
        T2d_Varray plane;
        Image48 rgb;
        for (int f = 0; f < frames; ++f) {
            ser.readFrame(f, plane, &rgb);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int k = (y * w + x) * ch;
                    if (ch == 1) {
                        ASSERT_EQ(plane[x][y], sample(f, k)) << "frame " << f << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(plane[x][y], sample(f, k + 1));
                        for (int i = 0; i < 3; ++i) ASSERT_EQ(rgb.pixel(x, y)[i], sample(f, k + i));
                    }
                }
        }
    }
}

TEST(SerWriter, AbandonedWriterLeavesNothingBehind) {
    TempDir dir;
    {
        SerWriter writer(dir / "gone.ser", 2, 2, 8, 0);
        const uint16_t samples[4] = {1, 2, 3, 4};
        writer.add(samples);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_THROW(SerWriter(dir / "x.ser", 0, 2, 8, 0), Failure);
    EXPECT_THROW(SerWriter(dir / "x.ser", 2, 2, 17, 0), Failure);
    EXPECT_THROW(SerWriter(dir / "no-such-folder/x.ser", 2, 2, 8, 0), Failure);
}

// ---------------------------------------------------------------- the SER source

class SerSource : public test::EngineFixture {
protected:
    // Writes a SER file of `frames` frames whose samples are f(frame, x, y) (all three
    // samples of a pixel for the RGB codes).
    template <class F>
    std::string Write(const std::string& name, int w, int h, int bits, int code, int frames, F f) {
        const fs::path path = dir / name;
        SerWriter writer(path, w, h, bits, code);
        const int ch = code == 100 || code == 101 ? 3 : 1;
        std::vector<uint16_t> samples(static_cast<size_t>(w) * h * ch);
        for (int i = 0; i < frames; ++i) {
            for (size_t k = 0; k < samples.size(); ++k)
                samples[k] = f(i, static_cast<int>(k / ch % w), static_cast<int>(k / ch / w));
            writer.add(samples.data());
        }
        writer.close();
        return path.string();
    }
};

TEST_F(SerSource, ColourCodeSetsPatternAndUseDebayer) {
    struct Case {
        int code;
        const char* pattern;  // "" : unchanged
        bool debayer;
        const char* caption;
    };
    const Case cases[] = {
        {0, "", false, "Colour"},   {8, "RG", true, "Colour(Debayer_Active)"},
        {9, "GR", true, "Colour(Debayer_Active)"}, {10, "GB", true, "Colour(Debayer_Active)"},
        {11, "BG", true, "Colour(Debayer_Active)"}, {100, "", false, "Colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        controls().debayergroup.selectText("GB");
        const std::string path = Write("code.ser", 8, 6, 8, c.code, 1, [](int, int x, int y) { return x * 10 + y; });
        ASSERT_TRUE(OpenSer(ctx(), path));
        EXPECT_EQ(controls().debayergroup.text(), *c.pattern ? c.pattern : "GB");
        EXPECT_EQ(controls().Avidebay.checked, c.debayer);
        EXPECT_EQ(controls().Colourstack.caption, c.caption);
        EXPECT_EQ(controls().Colourstack.checked, c.debayer);
        const auto size = state().lastDecodedSize[static_cast<size_t>(SourceKind::Ser)];
        EXPECT_EQ(size.width, 8);
        EXPECT_EQ(size.height, 6);
        EXPECT_EQ(state().FloatFrame.columns(), 8);
        EXPECT_EQ(state().FloatFrame.rows(), 6);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(SerSource, PreviewScalesByThePowerOfTwoAboveTheMaximum) {
    // 16 bits, largest sample 3000: P = 4096, byte = round(v / 4097 × 255) (1020 would
    // give 64 over 4096).
    const std::string path = Write("deep.ser", 5, 1, 16, 0, 1, [](int, int x, int) {
        return static_cast<uint16_t>(std::vector<int>{3000, 1000, 0, 2049, 1020}[x]);
    });
    ASSERT_TRUE(OpenSer(ctx(), path));
    const Bitmap24& bmp = state().FrameBitmap;
    ASSERT_EQ(bmp.width(), 5);
    const int expected[5] = {187, 62, 0, 128, 63};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(bmp.pixel(x, 0)[0], expected[x]) << x;
        EXPECT_EQ(bmp.pixel(x, 0)[2], expected[x]) << x;
    }
    EXPECT_EQ(state().FloatFrame[0][0], 3000.0f);
    EXPECT_EQ(state().sampleMax, 3000);
    EXPECT_EQ(state().sampleMin, 0);
    EXPECT_EQ(state().currentChannel, 1);

    // A frame of zeros: P = 1, every byte 0.
    ASSERT_TRUE(OpenSer(ctx(), Write("dark.ser", 2, 1, 8, 0, 1, [](int, int, int) { return uint16_t{0}; })));
    EXPECT_EQ(state().FrameBitmap.pixel(0, 0)[1], 0);
}

TEST_F(SerSource, FramesBeyondTheLastAreIgnored) {
    const std::string path = Write("many.ser", 3, 2, 8, 0, 200, [](int i, int x, int) { return static_cast<uint16_t>(i + x); });
    ASSERT_TRUE(OpenSer(ctx(), path));
    ReadSerFrame(ctx(), 199);
    EXPECT_EQ(state().FloatFrame[2][1], 201.0f);
    const Bitmap24 before = state().FrameBitmap;
    state().currentChannel = 3;
    ReadSerFrame(ctx(), 200);
    ReadSerFrame(ctx(), -1);
    EXPECT_EQ(state().FloatFrame[2][1], 201.0f);
    EXPECT_EQ(state().FrameBitmap, before);
    EXPECT_EQ(state().currentChannel, 3);
}

TEST_F(SerSource, BayerFramesAreDebayeredGreenOnlyDuringAlignment) {
    // RGGB (code 8), 8 bits: red 40, green 120, blue 200 everywhere.
    const std::string path = Write("bayer.ser", 12, 10, 8, 8, 2, [](int, int x, int y) {
        return static_cast<uint16_t>((y % 2 == 0) ? (x % 2 == 0 ? 40 : 120) : (x % 2 == 0 ? 120 : 200));
    });
    ASSERT_TRUE(OpenSer(ctx(), path));
    // Samples up to 200: P = 256, byte = round(v / 257 × 255).
    const uint8_t r = 40, g = 119, b = 198;
    const uint8_t* p = state().FrameBitmap.pixel(3, 3);
    EXPECT_EQ(p[0], b);
    EXPECT_EQ(p[1], g);
    EXPECT_EQ(p[2], r);
    EXPECT_EQ(state().FloatFrame[0][0], 40.0f);  // the samples stay the mosaic

    state().alignRunActive = true;
    ReadSerFrame(ctx(), 1);
    p = state().FrameBitmap.pixel(3, 3);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], g);
    EXPECT_EQ(p[2], 0);

    // 16-bit Bayer data is debayered from the 8-bit preview.
    state().alignRunActive = false;
    ASSERT_TRUE(OpenSer(ctx(), Write("bayer16.ser", 12, 10, 16, 8, 1, [](int, int x, int y) {
        return static_cast<uint16_t>((y % 2 == 0) ? (x % 2 == 0 ? 4000 : 12000) : (x % 2 == 0 ? 12000 : 20000));
    })));
    p = state().FrameBitmap.pixel(4, 5);
    EXPECT_EQ(p[2], 31);   // round(4000 / 32769 × 255)
    EXPECT_EQ(p[1], 93);   // round(12000 / 32769 × 255)
    EXPECT_EQ(p[0], 156);  // round(20000 / 32769 × 255)
}

TEST_F(SerSource, RgbFramesArePreviewedInColour) {
    const fs::path path = dir / "rgb.ser";
    {
        SerWriter writer(path, 2, 1, 8, 101);
        const uint16_t bgr[6] = {30, 20, 10, 0, 255, 0};
        writer.add(bgr);
        writer.close();
    }
    ASSERT_TRUE(OpenSer(ctx(), path.string()));
    EXPECT_FALSE(controls().Avidebay.checked);
    const uint8_t* p = state().FrameBitmap.pixel(0, 0);
    EXPECT_EQ(p[0], 30);  // blue; P = 256, round(30 / 257 × 255) = 30
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(state().FloatFrame[0][0], 20.0f);
    EXPECT_EQ(state().WideFrame.pixel(0, 0)[0], 10);
    EXPECT_EQ(state().WideFrame.pixel(0, 0)[2], 30);
}

TEST_F(SerSource, AFileThatCannotBeUsedIsReportedAndTheOpenOneStays) {
    const std::string good = Write("good.ser", 3, 2, 8, 0, 5, [](int i, int, int) { return static_cast<uint16_t>(i); });
    ASSERT_TRUE(OpenSer(ctx(), good));
    const std::string bad = dir.write("bad.ser", HeaderBytes({0, 0, 3, 2, 8, 5})).string();
    EXPECT_FALSE(OpenSer(ctx(), bad));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "File error");
    EXPECT_TRUE(Contains(host.messages[0].text, "SER file holds no complete frame"));
    ReadSerFrame(ctx(), 4);
    EXPECT_EQ(state().FloatFrame[0][0], 4.0f);
    EXPECT_EQ(ctx().sources->ser.path(), good);
}

}  // namespace
}  // namespace corvane
