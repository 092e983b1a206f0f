/*
 * Tests for reading and writing SER files and for the engine's SER source, working from hand-built
 * bytes or from files made by SerWriter. HeaderBytes and SampleBytes build raw files; SerReader
 * must then report each frame's layout, samples, maximum and failures, and SerWriter's output must
 * read back unchanged. The SerSource fixture opens files through OpenSer, ReadSerFrame,
 * DecodeFrame and Select, then checks the shared processing state: preview bitmap, sample plane,
 * levels, controls and host messages. Further cases check that a bitmap-only read matches the full
 * read, that reads from two threads agree, that a frame read ahead is taken over like a direct
 * read, and that stacking reads every frame's samples.
 */
#include "input/SerFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "input/Debayer.h"
#include "input/DecodeFrame.h"
#include "input/SourceReaders.h"
#include "registration/Ranking.h"
#include "stacking/Stacking.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Whether `text` contains `part` (with the text shown when it does not).
::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    // Success when `part` occurs anywhere in `text`; otherwise the message quotes both strings, so
    // a failed check shows the whole failure text.
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

// A SER header with the fields the reader uses.
struct Header {
    // Defaults describe one 2 × 1 mono frame of 8-bit samples. Tests brace-initialise this in
    // declaration order: {colourCode, byteOrder, width, height, bits, frames}.
    int32_t colourCode = 0;
    int32_t byteOrder = 0;
    int32_t width = 2;
    int32_t height = 1;
    int32_t bits = 8;
    int32_t frames = 1;
};

// Writes `v` little-endian into four existing bytes from `at`; the string must already reach at +
// 4. Going through uint32_t makes negative values shift cleanly, so -1 becomes FF FF FF FF.
void Le32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

std::string HeaderBytes(const Header& h) {
    // A SER header is 178 bytes; every field not set here stays zero. The 14-byte identifier sits
    // at offset 0, and the six fields follow as 4-byte values at offsets 18 to 38.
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
    // For 8 bits only the low byte is kept, so a word above 255 would silently lose its high byte.
    std::string s;
    for (uint16_t w : words) {
        s += static_cast<char>(w & 0xFF);
        if (bits > 8) s += static_cast<char>(w >> 8);
    }
    return s;
}

// Flattens the plane row by row; the plane is indexed [x][y], so the inner loop runs over columns.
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
    // The alignment the reader is expected to report for the file as a whole.
    bool topAligned;
    std::vector<float> lastFrame;                // samples read from the last frame
};

TEST(SerReader, SampleLayoutFromBitsByteOrderAndData) {
    // Traces: 0xFFF0 top-aligned is shifted down 4 bits to 4095 and 0x0010 to 1, while low-aligned
    // 0x0010 stays 16. A swapped word such as 0xF0FF is read as 0xFFF0. 10-bit 0xFFC0 >> 6 = 1023.
    // In the later-frame case 0x8000 is the only value above 0x0FFF, and it reads as 0x8000 >> 4 =
    // 2048.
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
        // Width 2 and height 1 match the two words per frame; the frame count comes from the case,
        // so every frame stored is a whole one.
        std::string file = HeaderBytes({0, c.byteOrder, 2, 1, c.bits, static_cast<int32_t>(c.frames.size())});
        for (const auto& f : c.frames) file += SampleBytes(f, c.bits);
        SerReader ser;
        ser.open(dir.write("layout.ser", file));
        EXPECT_EQ(ser.topAligned(), c.topAligned);
        ASSERT_EQ(ser.frameCount(), static_cast<int>(c.frames.size()));
        T2d_Varray plane;
        // readFrame returns the frame's largest sample, checked against the largest expected
        // value.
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
        // One 1 × 1 frame of 8-bit samples: three bytes in all.
        ser.open(dir.write("rgb.ser", HeaderBytes({code, 0, 1, 1, 8, 1}) + SampleBytes(stored, 8)));
        EXPECT_EQ(ser.channels(), 3);
        T2d_Varray plane;
        Image48 rgb;
        // The returned maximum spans all three channels: 30 is the blue sample, not the green 20
        // put into the plane.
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
    // Frame 2 is bytes 16 to 23, so its first sample is 16 and its maximum 23.
    EXPECT_EQ(ser.readFrame(2, plane), 23.0f);
    EXPECT_EQ(plane[0][0], 16.0f);
    // Frame 3 is the partial one and lies beyond the frames counted.
    EXPECT_THROW(ser.readFrame(3, plane), Failure);
}

TEST(SerReader, UnusableFilesFailWithAClearText) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // Four 0x10 bytes are one whole 2 × 2 frame at 8 bits but only half a frame at 16 bits (8
    // bytes).
    const std::string frame(4, '\x10');
    // In the last case, a single RGB 16-bit frame of 65535 × 65535 would need 65535² × 3 × 2
    // bytes, far beyond the 182 present.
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
            // Every failure text also names the file, checked through its name.
            EXPECT_TRUE(Contains(f.text(), "bad.ser"));
        }
        // Each case uses a fresh reader, so a failed open must leave it closed.
        EXPECT_FALSE(ser.isOpen());
    }
    SerReader ser;
    EXPECT_THROW(ser.open(dir / "missing.ser"), Failure);
}

TEST(SerReader, FramesBeyondThePixelLimitAreRefusedThoughTheFileIsLongEnough) {
    // Sparse files: the header, then a hole as long as the frames. Opening sizes
    // nothing, but every later frame buffer would be sized from the header.
    struct Case {
        int width, height, bits;
        bool opens;
    } cases[] = {
        {20000, 20000, 16, false},
        {16385, 16384, 8, false},
        {16384, 16384, 8, true},  // exactly the limit
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const fs::path path = dir.write("sparse.ser", HeaderBytes({0, 0, c.width, c.height, c.bits, 1}));
        // Extends the file with zeros to exactly one frame after the header. The size is computed
        // in 64 bits because 20000 × 20000 × 2 is 800,000,000. 16384² = 268,435,456 is exactly the
        // limit, while 16385 × 16384 = 268,451,840 is just over it.
        fs::resize_file(path, 178 + uint64_t{static_cast<uint32_t>(c.width)} * c.height * (c.bits / 8));
        SerReader ser;
        try {
            ser.open(path);
            EXPECT_TRUE(c.opens);
            EXPECT_EQ(ser.frameCount(), 1);
        } catch (const Failure& f) {
            EXPECT_FALSE(c.opens);
            EXPECT_TRUE(Contains(f.text(), std::to_string(c.width) + " x " + std::to_string(c.height) +
                                                " pixels, more than the 268435456 pixels"));
            EXPECT_FALSE(ser.isOpen());
        }
    }
}

TEST(SerReader, FailuresLeaveTheOpenFileAndThePlaneAlone) {
    TempDir dir;
    const fs::path good = dir.write("good.ser", HeaderBytes({0, 0, 2, 1, 8, 2}) + SampleBytes({1, 2, 3, 4}, 8));
    SerReader ser;
    ser.open(good);
    // A failed open must keep the reader on the file it already had.
    EXPECT_THROW(ser.open(dir.write("bad.ser", std::string(100, 'x'))), Failure);
    EXPECT_EQ(ser.path(), good);

    T2d_Varray plane;
    ser.readFrame(1, plane);
    EXPECT_EQ(PlaneValues(plane), (std::vector<float>{3, 4}));
    // The file loses its last frame while it is open: the read fails, the plane keeps frame 1.
    fs::resize_file(good, 178 + 2 + 1);
    // The failed read must not touch the plane, which still holds frame 1's values 3 and 4.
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
    // Code 100 gives three samples per pixel, so the 14-bit case also covers RGB writing.
    const Case cases[] = {{8, false, 0}, {16, false, 8}, {12, true, 9}, {12, false, 0}, {14, false, 100}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, top " << c.topAligned << ", code " << c.colourCode);
        const int w = 5, h = 3, ch = c.colourCode == 100 ? 3 : 1, frames = 4;
        // The largest value the depth can hold, for example 4095 at 12 bits.
        const uint32_t top = (1u << c.bits) - 1;
        // Values stay within the depth by the modulo. Sample 0 gets `top` added, so frame 0 starts
        // at the maximum: a 12-bit file then uses its top bit, which written top-aligned gives
        // 0xFFF0.
        auto sample = [&](int f, int k) { return static_cast<uint16_t>((f * 977u + k * 131u + (k == 0 ? top : 0)) % (top + 1)); };
        const fs::path path = dir / "round.ser";
        // Removed first so that the check below is not fooled by the previous case's file.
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
        // After close the folder holds exactly one entry, the finished file, with no temporary
        // file left over.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

        SerReader ser;
        ser.open(path);
        EXPECT_EQ(ser.header().colourCode, c.colourCode);
        EXPECT_EQ(ser.header().bitsPerSample, c.bits);
        ASSERT_EQ(ser.frameCount(), frames);
        EXPECT_FALSE(ser.truncated());
        // Alignment is only checked between 8 and 16 bits; at those two depths both layouts store
        // the same words.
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
                        // For RGB the plane holds green, sample k + 1; the colour image matches
                        // code 100's stored R, G, B order.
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
        // The writer goes out of scope without close(), so everything it wrote must vanish.
        SerWriter writer(dir / "gone.ser", 2, 2, 8, 0);
        const uint16_t samples[4] = {1, 2, 3, 4};
        writer.add(samples);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Zero width, 17 bits and a missing folder are each refused when the writer is constructed.
    EXPECT_THROW(SerWriter(dir / "x.ser", 0, 2, 8, 0), Failure);
    EXPECT_THROW(SerWriter(dir / "x.ser", 2, 2, 17, 0), Failure);
    EXPECT_THROW(SerWriter(dir / "no-such-folder/x.ser", 2, 2, 8, 0), Failure);
}

// ---------------------------------------------------------------- the SER source

class SerSource : public test::EngineFixture {
protected:
    // Most cases look at the samples too; the bitmap-only read has its own cases.
    SerSource() { state().samplesWanted = true; }

    // Writes a SER file of `frames` frames whose samples are f(frame, x, y) (all three
    // samples of a pixel for the RGB codes).
    template <class F>
    std::string Write(const std::string& name, int w, int h, int bits, int code, int frames, F f) {
        const fs::path path = dir / name;
        SerWriter writer(path, w, h, bits, code);
        // Codes 100 and 101 store three samples per pixel; every other code stores one.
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
        bool colour;  // processed in colour
    };
    const Case cases[] = {
        {0, "", false, "Colour", false},   {8, "RG", true, "Colour(Debayer_Active)", true},
        {9, "GR", true, "Colour(Debayer_Active)", true}, {10, "GB", true, "Colour(Debayer_Active)", true},
        {11, "BG", true, "Colour(Debayer_Active)", true}, {100, "", false, "Colour", true},
        {101, "", false, "Colour", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Reset before each case so that codes which leave the pattern alone must still show "GB".
        controls().debayergroup.selectText("GB");
        const std::string path = Write("code.ser", 8, 6, 8, c.code, 1, [](int, int x, int y) { return x * 10 + y; });
        ASSERT_TRUE(OpenSer(ctx(), path));
        EXPECT_EQ(controls().debayergroup.text(), *c.pattern ? c.pattern : "GB");
        EXPECT_EQ(controls().Avidebay.checked, c.debayer);
        EXPECT_EQ(controls().Colourstack.caption, c.caption);
        EXPECT_EQ(controls().Colourstack.checked, c.colour);
        if (c.colour) EXPECT_TRUE(controls().Colourprocess2.checked);
        // The decoded size is recorded per source kind; this test reads the SER entry.
        const auto size = state().lastDecodedSize[static_cast<size_t>(SourceKind::Ser)];
        EXPECT_EQ(size.width, 8);
        EXPECT_EQ(size.height, 6);
        EXPECT_EQ(state().FloatFrame.columns(), 8);
        EXPECT_EQ(state().FloatFrame.rows(), 6);
        // None of these codes may raise a message to the host.
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(SerSource, PreviewScalesByThePowerOfTwoAboveTheMaximum) {
    // 16 bits, largest sample 3000: P = 4096, byte = round(v / 4097 × 255) (1020 would
    // give 64 over 4096).
    const std::string path = Write("deep.ser", 5, 1, 16, 0, 1, [](int, int x, int) {
        // P = 4096 here. 3000 → 3000 / 4097 × 255 = 186.7 → 187; 1000 → 62.2 → 62; 2049 → 127.5 →
        // 128; 1020 → 63.5 → 63.
        return static_cast<uint16_t>(std::vector<int>{3000, 1000, 0, 2049, 1020}[x]);
    });
    ASSERT_TRUE(OpenSer(ctx(), path));
    const Bitmap24& bmp = state().FrameBitmap;
    ASSERT_EQ(bmp.width(), 5);
    const int expected[5] = {187, 62, 0, 128, 63};
    for (int x = 0; x < 5; ++x) {
        // Mono frames are drawn grey, so byte 0 and byte 2 of each pixel must match.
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
    // 200 frames; in frame i, pixel (x, y) is i + x, so frame 199 at x = 2 gives 201.
    const std::string path = Write("many.ser", 3, 2, 8, 0, 200, [](int i, int x, int) { return static_cast<uint16_t>(i + x); });
    ASSERT_TRUE(OpenSer(ctx(), path));
    ReadSerFrame(ctx(), 199);
    EXPECT_EQ(state().FloatFrame[2][1], 201.0f);
    const Bitmap24 before = state().FrameBitmap;
    // Set to a marker value, to show that the out-of-range reads below leave it alone.
    state().currentChannel = 3;
    // Indices 200 and -1 lie outside 0 to 199. Samples, bitmap and channel must all stay as frame
    // 199 left them.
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

    // While alignment runs, only green is developed; red and blue come out 0.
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
    // The largest sample is 20000, so P = 32768 and each sample is divided by 32769.
    p = state().FrameBitmap.pixel(4, 5);
    EXPECT_EQ(p[2], 31);   // round(4000 / 32769 × 255)
    EXPECT_EQ(p[1], 93);   // round(12000 / 32769 × 255)
    EXPECT_EQ(p[0], 156);  // round(20000 / 32769 × 255)
}

TEST_F(SerSource, RgbFramesArePreviewedInColour) {
    const fs::path path = dir / "rgb.ser";
    {
        SerWriter writer(path, 2, 1, 8, 101);
        // Code 101 stores B, G, R: pixel 0 is red 10, green 20, blue 30. Pixel 1's green of 255
        // raises the maximum, so P = 256.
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
    // WideFrame holds R, G, B order, whatever order the file stored.
    EXPECT_EQ(state().WideFrame.pixel(0, 0)[0], 10);
    EXPECT_EQ(state().WideFrame.pixel(0, 0)[2], 30);
}

TEST_F(SerSource, AFileThatCannotBeUsedIsReportedAndTheOpenOneStays) {
    const std::string good = Write("good.ser", 3, 2, 8, 0, 5, [](int i, int, int) { return static_cast<uint16_t>(i); });
    ASSERT_TRUE(OpenSer(ctx(), good));
    // The header promises 5 frames of a 3 × 2 image, but no sample bytes follow.
    const std::string bad = dir.write("bad.ser", HeaderBytes({0, 0, 3, 2, 8, 5})).string();
    EXPECT_FALSE(OpenSer(ctx(), bad));
    // The failure goes to the host as exactly one message box.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "File error");
    EXPECT_TRUE(Contains(host.messages[0].text, "SER file holds no complete frame"));
    // The earlier file is still open: frame 4 of it holds the value 4 everywhere.
    ReadSerFrame(ctx(), 4);
    EXPECT_EQ(state().FloatFrame[0][0], 4.0f);
    EXPECT_EQ(ctx().sources->ser.path(), good);
}

// ---------------------------------------------------------------- bitmap alone, read ahead

// A file of `frames` frames whose sample k (over all channels) of frame f is
// Sample(f, k, bits): frame 0 spans the whole depth, frames 1 and 2 a half and a quarter
// of it (and so on, three by three), so that neighbouring frames have other preview scales. Stored as the capture programs
// do: shifted to the top of the word when `topAligned`, byte-swapped with byte order 1.
uint16_t Sample(int f, size_t k, int bits) {
    // Frame 0 spans 2^bits values, frame 1 half of that and frame 2 a quarter; for example 12 bits
    // at f = 1 gives range 2048. The pattern repeats every three frames.
    const uint32_t range = (1u << bits) >> (f % 3);
    // Multiplying the index by a large odd constant scatters the values; f × 97 shifts each
    // frame's values.
    return static_cast<uint16_t>((k * 2654435761u + f * 97u) % range);
}
std::string SerBytes(int code, int byteOrder, int w, int h, int bits, bool topAligned, int frames) {
    const int ch = code == 100 || code == 101 ? 3 : 1;
    std::string s = HeaderBytes({code, byteOrder, w, h, bits, frames});
    for (int f = 0; f < frames; ++f)
        for (size_t k = 0; k < static_cast<size_t>(w) * h * ch; ++k) {
            // A top-aligned sample is shifted up by 16 − bits, for example 4 bits at depth 12.
            const uint16_t v = static_cast<uint16_t>(Sample(f, k, bits) << (topAligned ? 16 - bits : 0));
            if (bits == 8) {
                s += static_cast<char>(v);
            } else {
                const char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>(v >> 8);
                // With byte order 1, the high byte is stored first.
                s += byteOrder == 1 ? hi : lo;
                s += byteOrder == 1 ? lo : hi;
            }
        }
    return s;
}

// Each frame is read twice through ReadSerFrame, first as bitmap only and then with samples. Both
// reads must give the same bitmap, levels and info, and the bitmap must equal a preview drawn from
// an independent reader's samples.
TEST_F(SerSource, BitmapAloneGivesTheBytesAndLevelsOfTheFullRead) {
    struct Case {
        const char* name;
        int code, byteOrder, bits;
        bool topAligned;
    };
    const Case cases[] = {
        {"8 bit", 0, 0, 8, false},
        {"12 bit low-aligned", 0, 0, 12, false},
        {"12 bit top-aligned", 0, 0, 12, true},
        {"16 bit", 0, 0, 16, false},
        {"16 bit byte-swapped", 0, 1, 16, false},
        {"10 bit top-aligned, byte-swapped", 0, 1, 10, true},
        {"RGB 8 bit", 100, 0, 8, false},
        {"BGR 14 bit byte-swapped", 101, 1, 14, false},
        {"Bayer GR 12 bit, debayered", 9, 0, 12, false},
    };
    // Odd sizes: the last pixel of the frame is written apart; the vector path (where the
    // processor has one) takes blocks of 32 or 64 samples, a 5 x 5 frame none.
    const int frames = 3;
    // Each case runs at 37 × 23 and at 5 × 5.
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{5, 5}})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << w << " x " << h);
        const fs::path path = dir.write("case.ser", SerBytes(c.code, c.byteOrder, w, h, c.bits, c.topAligned, frames));
        ASSERT_TRUE(OpenSer(ctx(), path.string()));
        SerReader reference;  // the samples first, the preview drawn from them
        reference.open(path);
        const bool colour = reference.channels() == 3;
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE(f);
            state().samplesWanted = false;
            // Fills the plane with -1, a value no sample takes, to show that a bitmap-only read
            // leaves the plane untouched.
            state().FloatFrame.fill(-1);
            ReadSerFrame(ctx(), f);
            const Bitmap24 alone = state().FrameBitmap;
            const int32_t lo = state().sampleMin, hi = state().sampleMax;
            const std::string info = state().sampleInfo;
            EXPECT_EQ(state().FloatFrame[0][0], -1.0f);  // not touched

            state().samplesWanted = true;
            ReadSerFrame(ctx(), f);
            EXPECT_EQ(state().FrameBitmap, alone);
            EXPECT_EQ(state().sampleMin, lo);
            EXPECT_EQ(state().sampleMax, hi);
            EXPECT_EQ(state().sampleInfo, info);

            T2d_Varray plane;
            Image48 rgb;
            const float max = reference.readFrame(f, plane, &rgb);
            Bitmap24 drawn(w, h);
            // DrawSerPreview returns the lowest level, which must equal the one the source
            // reported.
            EXPECT_EQ(DrawSerPreview(plane, colour ? &rgb : nullptr, max, drawn), lo);
            // The GR Bayer case is developed in place on the drawn preview; `work` is only scratch
            // space for Debayer.
            if (controls().Avidebay.checked) {
                Bitmap24 work;
                Debayer(drawn, BayerPattern::GR, false, work);
            }
            EXPECT_EQ(alone, drawn);
            // The high level is the maximum that readFrame returned.
            EXPECT_EQ(hi, static_cast<int32_t>(max));
            EXPECT_EQ(PlaneValues(state().FloatFrame), PlaneValues(plane));
            if (colour) {
                EXPECT_EQ(state().WideFrame, rgb);
            }
            // The samples as generated (green for the RGB codes).
            const int ch = colour ? 3 : 1;
            std::vector<float> expected;
            // For RGB, sample k × 3 + 1 is pixel k's green; (ch − 1) / 2 is 1 for three channels
            // and 0 for one.
            for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k) expected.push_back(Sample(f, k * ch + (ch - 1) / 2, c.bits));
            EXPECT_EQ(PlaneValues(plane), expected);
        }
    }
}

TEST(SerReader, TwoThreadsReadingDifferentFramesGetTheBytesOfOne) {
    TempDir dir;
    const int frames = 24;
    SerReader ser;
    // 61 × 47 12-bit top-aligned frames, read by one thread and then by two sharing one reader.
    ser.open(dir.write("threads.ser", SerBytes(0, 0, 61, 47, 12, true, frames)));
    // Frame f of every run is kept as: stored bytes, preview, levels, samples.
    struct Kept {
        std::vector<uint8_t> raw;
        Bitmap24 bitmap;
        int32_t lo = 0, hi = 0;
        std::vector<float> samples;
        bool operator==(const Kept&) const = default;
    };
    // Keeps each frame's raw bytes, bitmap, levels and plane values, so that whole reads can be
    // compared with ==.
    auto keep = [](const SerFrame& f) { return Kept{f.raw, f.bitmap, f.levels.lo, f.levels.hi, PlaneValues(f.plane)}; };
    std::vector<Kept> one(frames), two(frames);
    SerFrame frame;
    for (int f = 0; f < frames; ++f) {
        // The reference pass runs alone, frame by frame, and each result carries the frame number
        // it came from.
        ReadSerAhead(ser, f, true, frame);
        EXPECT_EQ(frame.frame, f);
        one[f] = keep(frame);
    }
    auto worker = [&](int first) {
        SerFrame own;
        // One worker takes the even frames, the other the odd ones. Each has its own SerFrame, so
        // only the reader is shared.
        for (int f = first; f < frames; f += 2) {
            ReadSerAhead(ser, f, true, own);
            two[f] = keep(own);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (int f = 0; f < frames; ++f) EXPECT_EQ(two[f], one[f]) << "frame " << f;

    std::vector<uint8_t> raw;
    // readRaw on frame 24, one past the last, throws.
    EXPECT_THROW(ser.readRaw(frames, raw), Failure);
    EXPECT_THROW(ReadSerAhead(ser, -1, false, frame), Failure);
    // The failed read leaves the frame marked -1, no longer holding frame 23.
    EXPECT_EQ(frame.frame, -1);
}

TEST_F(SerSource, AFrameReadAheadIsTakenOverAsIfReadThen) {
    const std::string path = Write("ahead.ser", 9, 7, 16, 0, 4, [](int i, int x, int y) {
        return static_cast<uint16_t>(1000 * i + 37 * x + y);
    });
    state().batchMode = true;
    ASSERT_EQ(engine->Select({path}), SelectionOutcome::Sequence);
    for (bool wanted : {false, true})
        for (bool aheadSamples : {false, true}) {
            SCOPED_TRACE(testing::Message() << "samples wanted " << wanted << ", read ahead " << aheadSamples);
            state().samplesWanted = true;
            // Decoding frame 0 first makes sure frame 2 is not already in the state when the
            // comparison starts.
            DecodeFrame(ctx(), 0);  // a frame other than the one compared
            state().samplesWanted = wanted;
            ReadAhead ahead;
            // Reads ahead with or without samples, independent of whether samples are wanted at
            // decode time.
            ReadSerAhead(ctx().sources->ser, 2, aheadSamples, ahead.ser);
            DecodeFrame(ctx(), 2, &ahead);
            // Taking over the frame read ahead marks it as used with frame -1.
            EXPECT_EQ(ahead.ser.frame, -1);
            const Bitmap24 taken = state().FrameBitmap;
            const std::string info = state().sampleInfo;
            const std::vector<float> samples = PlaneValues(state().FloatFrame);

            // The direct decode of the same frame must give the same bitmap, info and plane as the
            // frame taken over.
            DecodeFrame(ctx(), 2);
            EXPECT_EQ(state().FrameBitmap, taken);
            EXPECT_EQ(state().sampleInfo, info);
            EXPECT_EQ(PlaneValues(state().FloatFrame), samples);
            if (wanted) {
                // Frame 2 at x = 3, y = 4: 1000 × 2 + 37 × 3 + 4.
                EXPECT_EQ(state().FloatFrame[3][4], 2000.0f + 37 * 3 + 4);
            }
        }
}

TEST_F(SerSource, StackingReadsTheSamplesOfEveryFrame) {
    // Flat frames: the stack of 1000, 2000 and 3000 is the stack of three frames of 2000,
    // and twice the stack of three frames of 1000.
    auto stack = [&](std::vector<int> levels) {
        const std::string path = Write("flat.ser", 16, 12, 12, 0, static_cast<int>(levels.size()),
                                       [&](int i, int, int) { return static_cast<uint16_t>(levels[i]); });
        state().batchMode = true;
        EXPECT_EQ(engine->Select({path}), SelectionOutcome::Sequence);
        // Stacking must read the samples even though none are wanted here.
        state().samplesWanted = false;  // as alignment leaves it
        ProcessingState& s = state();
        for (size_t i = 0; i < levels.size(); ++i) {
            // A zero shift and an equal rank for each frame, so every frame is stacked as it is.
            s.frames.point(static_cast<int>(i), 0) = PointResult{};
            s.rankList[i] = {static_cast<int>(i), 1.0f, 0, 0, 0};
        }
        s.WorkflowStage = 4;
        RankAfterAlignment(ctx(), 0);
        controls().StackSlider.position = controls().StackSlider.tag = static_cast<int>(levels.size()) - 1;
        EXPECT_TRUE(Stacking(ctx()));
        // Stacking must leave the samples-wanted setting as it found it.
        EXPECT_FALSE(s.samplesWanted);
        return s.stackSum[1][8][6];  // the mean of the frames after FinishStack
    };
    // Means: (1000 + 2000 + 3000) / 3 = 2000, the same as three frames of 2000, and twice three
    // frames of 1000.
    const float mixed = stack({1000, 2000, 3000}), even = stack({2000, 2000, 2000}), low = stack({1000, 1000, 1000});
    // A positive value rules out a stack built from a plane that was never filled.
    EXPECT_GT(low, 0.0f);
    EXPECT_FLOAT_EQ(mixed, even);
    EXPECT_FLOAT_EQ(even, 2 * low);
}

}  // namespace
}  // namespace corvane
