#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/SerFile.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Capture programs disagree on the meaning of the byte-order flag, so the order of the
// 16-bit words is read from the data: the smoother reading wins when it is plainly
// smoother, otherwise the flag is followed (1: words swapped).

constexpr int kW = 40, kH = 30, kFrames = 3;

void Le32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// A whole SER file: the samples of every frame as 16-bit words (bytes for 8 bits), each
// word shifted to the top when `topAligned` and stored big-endian when `bigEndian`,
// whatever the flag says.
std::string SerFileBytes(int flag, bool bigEndian, int bits, bool topAligned, const std::vector<std::vector<uint16_t>>& frames) {
    std::string s(178, '\0');
    s.replace(0, 14, "LUCAM-RECORDER");
    Le32(s, 22, flag);
    Le32(s, 26, kW);
    Le32(s, 30, kH);
    Le32(s, 34, bits);
    Le32(s, 38, static_cast<int32_t>(frames.size()));
    for (const auto& f : frames)
        for (uint16_t v : f) {
            if (bits == 8) {
                s += static_cast<char>(v);
                continue;
            }
            const auto w = static_cast<uint16_t>(topAligned ? v << (16 - bits) : v);
            const char lo = static_cast<char>(w & 0xFF), hi = static_cast<char>(w >> 8);
            s += bigEndian ? hi : lo;
            s += bigEndian ? lo : hi;
        }
    return s;
}

// A planet-like picture: a bright disc with a soft rim on a dark, slightly sloped
// background; neighbouring samples differ little, but both bytes of the words vary.
std::vector<std::vector<uint16_t>> SmoothFrames(int bits) {
    const double top = (1 << bits) - 1;
    std::vector<std::vector<uint16_t>> frames(kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = x - 20 - f, dy = y - 15, r2 = (dx * dx + dy * dy) / 100.0;
                const double v = 0.03 + 0.002 * x + 0.8 / (1 + r2 * r2);
                frames[f].push_back(static_cast<uint16_t>(v * top));
            }
    return frames;
}

// Samples spread evenly over every bit: neither reading is smoother.
std::vector<std::vector<uint16_t>> NoisyFrames() {
    std::vector<std::vector<uint16_t>> frames(kFrames);
    uint32_t state = 12345;
    for (auto& f : frames)
        for (int k = 0; k < kW * kH; ++k) {
            state = state * 1664525u + 1013904223u;
            f.push_back(static_cast<uint16_t>(state >> 16));
        }
    return frames;
}

uint16_t Swapped(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

std::vector<uint16_t> Samples(const T2d_Varray& plane) {
    std::vector<uint16_t> v;
    for (int y = 0; y < plane.rows(); ++y)
        for (int x = 0; x < plane.columns(); ++x) v.push_back(static_cast<uint16_t>(plane[x][y]));
    return v;
}

// The four ways a file may be written: the flag each way, the words each way.
struct Writing {
    const char* name;
    int flag;
    bool bigEndian;
    const char* note;  // what the selection's status line says of the order taken
};
const Writing kWritings[] = {
    {"flag 0, little-endian", 0, false, ""},
    {"flag 1, little-endian", 1, false, " (samples read little-endian)"},
    {"flag 1, big-endian", 1, true, ""},
    {"flag 0, big-endian", 0, true, " (samples read big-endian)"},
};

TEST(SerByteOrder, SmoothFramesReadBackTheSameWhicheverWayTheyWereWritten) {
    struct Depth {
        const char* name;
        int bits;
        bool topAligned;
    };
    const Depth depths[] = {{"12 bit", 12, false}, {"12 bit top-aligned", 12, true}, {"16 bit", 16, false}};
    test::TempDir dir;
    for (const Depth& d : depths) {
        const auto frames = SmoothFrames(d.bits);
        for (const Writing& w : kWritings) {
            SCOPED_TRACE(testing::Message() << d.name << ", " << w.name);
            SerReader ser;
            ser.open(dir.write("order.ser", SerFileBytes(w.flag, w.bigEndian, d.bits, d.topAligned, frames)));
            EXPECT_EQ(ser.layout().swap, w.bigEndian);
            EXPECT_EQ(ser.topAligned(), d.topAligned);
            EXPECT_EQ(SerByteOrderNote(ser), *w.note ? std::string(w.note + 1) : "");
            for (int f = 0; f < kFrames; ++f) {
                T2d_Varray plane;
                ser.readFrame(f, plane);
                EXPECT_EQ(Samples(plane), frames[f]) << "frame " << f;
            }
        }
    }
}

TEST(SerByteOrder, FramesWithoutEvidenceAndEightBitFilesFollowTheFlag) {
    test::TempDir dir;
    // Noise over all 16 bits is as rough either way; 8-bit samples in the high byte read
    // the other way are the same picture, 256 times fainter.
    auto eightInSixteen = SmoothFrames(8);
    for (auto& f : eightInSixteen)
        for (uint16_t& v : f) v = static_cast<uint16_t>(v << 8);
    const struct {
        const char* name;
        std::vector<std::vector<uint16_t>> frames;
    } pictures[] = {{"noise", NoisyFrames()}, {"low bytes 0", eightInSixteen}};
    for (const auto& p : pictures)
        for (const int flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << p.name << ", flag " << flag);
            // The same bytes, whichever flag.
            SerReader ser;
            ser.open(dir.write("doubt.ser", SerFileBytes(flag, false, 16, false, p.frames)));
            EXPECT_EQ(ser.layout().swap, flag == 1);
            EXPECT_EQ(SerByteOrderNote(ser), "");
            T2d_Varray plane;
            ser.readFrame(1, plane);
            std::vector<uint16_t> expected = p.frames[1];
            if (flag == 1)
                for (uint16_t& v : expected) v = Swapped(v);
            EXPECT_EQ(Samples(plane), expected);
        }
    // 8 bits: bytes are samples, the flag means nothing.
    for (const int flag : {0, 1}) {
        const auto smooth = SmoothFrames(8);
        SerReader ser;
        ser.open(dir.write("eight.ser", SerFileBytes(flag, false, 8, false, smooth)));
        EXPECT_EQ(SerByteOrderNote(ser), "");
        T2d_Varray plane;
        ser.readFrame(2, plane);
        EXPECT_EQ(Samples(plane), smooth[2]) << "flag " << flag;
    }
}

// The selection says on its status line when the samples are read against the flag.
class SerByteOrderSelection : public test::EngineFixture {};

TEST_F(SerByteOrderSelection, StatusLineTellsTheOrderTakenAgainstTheFlag) {
    const auto frames = SmoothFrames(16);
    state().samplesWanted = true;
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.name);
        const fs::path path = dir.write(std::string("sel") + (w.bigEndian ? "b" : "l") + std::to_string(w.flag) + ".ser",
                                        SerFileBytes(w.flag, w.bigEndian, 16, false, frames));
        state().batchMode = true;
        ASSERT_EQ(engine->Select({path.string()}), SelectionOutcome::Sequence);
        const std::string base = "Frames : 3 Imagesize : 40x30";
        EXPECT_EQ(controls().StatusBartext2.caption, base + w.note);
        EXPECT_EQ(state().FloatFrame[20][15], frames[0][15 * kW + 20]);
    }
}

}  // namespace
}  // namespace corvane
