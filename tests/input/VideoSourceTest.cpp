/*
 * Tests VideoSource, which opens a video file and returns frame i as a Bitmap24 and, for 16-bit
 * sources, also as an Image48, reporting Read, Dropped or End; AviWriter and Unpack12 are tested
 * alongside. Test files come from three places: AviWriter, Build (which writes AVI bytes directly
 * for header fields the writer does not produce) and the ffmpeg tool, whose own decode serves as
 * the reference. Many tests read frames out of order after reading them in order, because a reader
 * that seeks wrongly can still pass sequential reads. Checksum, ReadInOrder and
 * ExpectRandomOrderMatches carry that comparison.
 */
#include "input/VideoSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "state/Failure.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

// A frame whose every pixel differs from its neighbours and from the same pixel of the
// other frames; grey frames have blue = green = red.
Bitmap24 Pattern(int w, int h, int k, bool grey) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cast to uint8_t wraps the sum modulo 256: pixel (1, 2) of frame 3 gets 7 + 62 +
            // 159 = 228.
            const auto v = static_cast<uint8_t>(x * 7 + y * 31 + k * 53);
            // Blue takes the shared value; colour frames give green and red their own formulas, so
            // swapped channels would show.
            if (grey) b.setPixel(x, y, v, v, v);
            else b.setPixel(x, y, v, static_cast<uint8_t>(x * 3 + k), static_cast<uint8_t>(200 - y * 5 - k));
        }
    return b;
}

uint64_t Checksum(const Bitmap24& b) {
    uint64_t h = 1469598103934665603ull;
    // Each byte is xored into the running value before a multiply that wraps at 64 bits, so the
    // result depends on every byte and its position.
    for (size_t i = 0; i < b.byteSize(); ++i) h = (h ^ b.data()[i]) * 1099511628211ull;
    // Width goes into the upper 32 bits and height into the lower, so the same bytes in another
    // shape give another sum.
    return h ^ (static_cast<uint64_t>(b.width()) << 32 | static_cast<uint32_t>(b.height()));
}

// Reads every frame in order; the checksum of each, 0 for a dropped frame.
std::vector<uint64_t> ReadInOrder(VideoSource& v) {
    std::vector<uint64_t> sums;
    Bitmap24 b;
    for (int i = 0; i < v.info().frameCount; ++i)
        sums.push_back(v.read(i, b, nullptr) == VideoFrame::Read ? Checksum(b) : 0);
    return sums;
}

// Reads the frames in a shuffled order (each twice, and every read at once a second time:
// the picture just decoded is given again) and compares with `sums`.
void ExpectRandomOrderMatches(VideoSource& v, const std::vector<uint64_t>& sums) {
    std::vector<int> order;
    // Each index goes in twice, so every frame is also reached from a different previous position.
    for (int i = 0; i < static_cast<int>(sums.size()); ++i) order.insert(order.end(), {i, i});
    // A fixed seed gives the same shuffled order on every run, so a failure repeats.
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    Bitmap24 b;
    for (int i : order)
        for (int again = 0; again < 2; ++again) {
            b.resize(1, 1);  // nothing of the read before may stay
            const VideoFrame r = v.read(i, b, nullptr);
            // A frame recorded as 0 must again come back as something other than Read.
            EXPECT_EQ(r == VideoFrame::Read ? Checksum(b) : 0, sums[i]) << "frame " << i << (again ? ", again" : "");
        }
}

// Returns the Failure's text, or "(opened)" when open succeeds, so a test can compare messages
// without its own try block.
std::string FailureText(const std::filesystem::path& p) {
    try {
        VideoSource v;
        v.open(p);
    } catch (const Failure& f) {
        return f.text();
    }
    return "(opened)";
}

// --- A hand-made AVI, for header fields the writer does not produce -----------------

void Put16(std::string& s, uint32_t v) {
    // Little-endian, low byte first: 0x1234 gives 0x34, then 0x12.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    // A 32-bit value is its low half, then its high half, each little-endian.
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
std::string Words(std::initializer_list<uint16_t> words) {
    std::string s;
    // Each word becomes two little-endian bytes, for 16-bit rows.
    for (uint16_t w : words) Put16(s, w);
    return s;
}
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    // Each int becomes one byte, for rows given byte by byte.
    for (int v : values) s += static_cast<char>(v);
    return s;
}

struct HandMadeAvi {
    // The defaults give a 1x1, 8-bit frame under handler K3CC, which the tests below read on the
    // raw path.
    std::string handler = "K3CC";
    std::string compression = std::string(4, '\0');
    int width = 1;
    int height = 1;  // > 0: rows stored bottom-up
    int bitCount = 8;
    std::vector<std::string> chunks;  // stored as they are; "" is a dropped frame
    bool index = true;
    uint32_t start = 0;               // the stream's first sample number
};

// Writes the bytes of a one-stream AVI: a RIFF "AVI " form holding the header list, the sample
// list and, when index is set, an idx1 index.
std::string Build(const HandMadeAvi& a) {
    std::string strh, strf, movi, idx;
    // The stream header: type vids and the handler, then its fields in AVI order; rate 10 over
    // scale 1 gives 10 frames per second, and the length is the chunk count.
    strh += "vids" + a.handler;
    Put32(strh, 0);
    Put32(strh, 0);
    Put32(strh, 0);
    Put32(strh, 1);   // scale
    Put32(strh, 10);  // rate
    Put32(strh, a.start);
    Put32(strh, static_cast<uint32_t>(a.chunks.size()));
    Put32(strh, 0);
    Put32(strh, 0xFFFFFFFFu);
    Put32(strh, 0);
    Put32(strh, 0);
    Put32(strh, 0);
    // A 40-byte bitmap info header: its size, width, signed height, one plane, bit count and
    // compression code, then five zero fields.
    Put32(strf, 40);
    Put32(strf, static_cast<uint32_t>(a.width));
    // A negative height keeps its two's-complement bits, so the reader sees it as negative, which
    // is the top-down case.
    Put32(strf, static_cast<uint32_t>(a.height));
    Put16(strf, 1);
    Put16(strf, static_cast<uint32_t>(a.bitCount));
    strf += a.compression;
    for (int k = 0; k < 5; ++k) Put32(strf, 0);
    movi = "movi";
    for (const std::string& c : a.chunks) {
        idx += "00db";
        // Data samples get flag 0x10, the key-frame flag of the AVI index; empty dropped samples
        // get none.
        Put32(idx, c.empty() ? 0 : 0x10);
        // The offset counts from the "movi" tag, so the first sample's entry holds 4.
        Put32(idx, static_cast<uint32_t>(movi.size()));
        Put32(idx, static_cast<uint32_t>(c.size()));
        movi += "00db";
        Put32(movi, static_cast<uint32_t>(c.size()));
        movi += c;
        // RIFF chunks end on even offsets; the pad byte is not counted in the size written above.
        if (c.size() & 1) movi += '\0';
    }
    // A chunk is its four-letter id, a little-endian 32-bit body size, then the body.
    auto chunk = [](const std::string& id, const std::string& body) {
        std::string s = id;
        Put32(s, static_cast<uint32_t>(body.size()));
        return s + body;
    };
    std::string avih;
    // Microseconds per frame, 100000, which matches the 10 frames per second of the stream header.
    Put32(avih, 100000);
    for (int k = 0; k < 3; ++k) Put32(avih, 0);
    Put32(avih, static_cast<uint32_t>(a.chunks.size()));
    Put32(avih, 0);
    Put32(avih, 1);
    Put32(avih, 0);
    Put32(avih, static_cast<uint32_t>(a.width));
    // The main header gets the absolute height, so only the bitmap header carries the row order.
    Put32(avih, static_cast<uint32_t>(std::abs(a.height)));
    for (int k = 0; k < 4; ++k) Put32(avih, 0);
    const std::string strl = chunk("LIST", "strl" + chunk("strh", strh) + chunk("strf", strf));
    const std::string hdrl = chunk("LIST", "hdrl" + chunk("avih", avih) + strl);
    std::string body = "AVI " + hdrl + chunk("LIST", movi);
    // Without idx1 the reader has to find samples by walking the movi list.
    if (a.index) body += chunk("idx1", idx);
    return chunk("RIFF", body);
}

// --- Written by AviWriter ------------------------------------------------------------

struct WriterCase {
    const char* name;
    int width;
    int height;
    bool grey;
    // The handler's four characters followed by "vids".
    const char* codecText;
};

TEST(AviWriterTest, FramesReadBackExactly) {
    const WriterCase cases[] = {
        {"bgr, odd width", 7, 5, false, "DIB vids"},
        {"bgr, even width", 8, 4, false, "DIB vids"},
        {"grey, odd width", 7, 5, true, "Y800vids"},
        {"grey, wide rows", 13, 3, true, "Y800vids"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "out.avi";
        {
            // A rate of 12.5 is not a whole number, so reading it back checks that the fraction is
            // kept.
            AviWriter w(path, c.width, c.height, 12.5, c.grey);
            for (int k = 0; k < 5; ++k) w.add(Pattern(c.width, c.height, k, c.grey));
            w.close();
        }
        // close leaves only the final name, with no out.avi.part beside it.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
        VideoSource v;
        v.open(path);
        EXPECT_EQ(v.info().width, c.width);
        EXPECT_EQ(v.info().height, c.height);
        EXPECT_EQ(v.info().frameCount, 5);
        EXPECT_DOUBLE_EQ(v.info().framesPerSecond, 12.5);
        EXPECT_EQ(v.info().codecText, c.codecText);
        EXPECT_EQ(v.info().rawRead, c.grey);  // "Y800" is read without a decoder
        EXPECT_FALSE(v.info().sixteenBit);
        Bitmap24 b;
        for (int k = 0; k < 5; ++k) {
            ASSERT_EQ(v.read(k, b, nullptr), VideoFrame::Read);
            EXPECT_EQ(b, Pattern(c.width, c.height, k, c.grey)) << "frame " << k;
        }
        // Frame 5 is one past the last of five.
        EXPECT_EQ(v.read(5, b, nullptr), VideoFrame::End);
        EXPECT_EQ(b, Pattern(c.width, c.height, 4, c.grey));  // End leaves the frame
    }
}

TEST(AviWriterTest, NothingAppearsWithoutClose) {
    TempDir dir;
    {
        AviWriter w(dir / "out.avi", 4, 4, 25, false);
        w.add(Pattern(4, 4, 0, false));
    }
    // Destroying the writer without close leaves neither the file nor its .part.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.avi"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.avi.part"));
    AviWriter w(dir / "out.avi", 4, 4, 25, false);
    // A 5x4 frame does not match this writer's 4x4 and throws.
    EXPECT_THROW(w.add(Pattern(5, 4, 0, false)), Failure);
}

TEST(VideoSourceTest, AnEmptyChunkIsADroppedFrame) {
    for (bool grey : {false, true}) {  // through the decoder and on the raw path
        SCOPED_TRACE(grey ? "grey" : "bgr");
        TempDir dir;
        const auto path = dir / "dropped.avi";
        {
            AviWriter w(path, 9, 6, 25, grey);
            for (int k = 0; k < 8; ++k) {
                // Frame 7 is the last, so a dropped frame at the end is covered too.
                if (k == 3 || k == 7) w.addDropped();
                else w.add(Pattern(9, 6, k, grey));
            }
            w.close();
        }
        VideoSource v;
        v.open(path);
        EXPECT_EQ(v.info().frameCount, 8);
        Bitmap24 b;
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            // A copy taken before the read shows that Dropped leaves the bitmap as it was.
            const Bitmap24 before = b;
            if (k == 3 || k == 7) {
                EXPECT_EQ(v.read(k, b, nullptr), VideoFrame::Dropped);
                EXPECT_EQ(b, before);
            } else {
                ASSERT_EQ(v.read(k, b, nullptr), VideoFrame::Read);
                EXPECT_EQ(b, Pattern(9, 6, k, grey));
            }
        }
        // Around the gap in another order.
        for (int k : {4, 2, 3, 4, 6, 1}) {
            const VideoFrame r = v.read(k, b, nullptr);
            if (k == 3) {
                EXPECT_EQ(r, VideoFrame::Dropped);
            } else {
                ASSERT_EQ(r, VideoFrame::Read) << k;
                EXPECT_EQ(b, Pattern(9, 6, k, grey)) << k;
            }
        }
        EXPECT_EQ(v.read(8, b, nullptr), VideoFrame::End);
    }
}

TEST(VideoSourceTest, RandomOrderReadsEqualSequentialReads) {
    TempDir dir;
    const auto path = dir / "many.avi";
    {
        AviWriter w(path, 10, 6, 25, false);
        for (int k = 0; k < 20; ++k) {
            // k % 6 == 5 drops frames 5, 11 and 17, the three zeros counted below.
            if (k % 6 == 5) w.addDropped();
            else w.add(Pattern(10, 6, k, false));
        }
        w.close();
    }
    VideoSource v;
    v.open(path);
    const std::vector<uint64_t> sums = ReadInOrder(v);
    ASSERT_EQ(sums.size(), 20u);
    EXPECT_EQ(std::count(sums.begin(), sums.end(), 0u), 3);
    ExpectRandomOrderMatches(v, sums);
}

TEST(VideoSourceTest, FilesThatCannotBeOpened) {
    TempDir dir;
    // A RIFF header whose body is only the "AVI " form type, with no header list.
    std::string riffOnly = "RIFF";
    Put32(riffOnly, 4);
    riffOnly += "AVI ";
    const struct {
        const char* name;
        std::string bytes;  // none: the file does not exist
        bool exists;
        const char* code;
    } cases[] = {
        {"missing.avi", "", false, "FILEOPEN"},
        {"garbage.avi", std::string(5000, 'x') + "garbage", true, "BADFORMAT"},
        {"text.avi", "this is not a video at all\n", true, "BADFORMAT"},
        {"empty.avi", "", true, "BADFORMAT"},
        {"riff-only.avi", riffOnly, true, "BADFORMAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // dir.write stores the bytes and returns the file's path.
        const auto path = c.exists ? dir.write(c.name, c.bytes) : dir / c.name;
        // Every case yields "Failed to open AVI file: " followed by a code and " ERROR".
        EXPECT_EQ(FailureText(path), std::string("Failed to open AVI file: ") + c.code + " ERROR");
    }
    // A folder is no file either.
    EXPECT_EQ(FailureText(dir.path()), "Failed to open AVI file: FILEOPEN ERROR");
}

TEST(VideoSourceTest, AFailedOpenLeavesTheSourceClosed) {
    TempDir dir;
    AviWriter w(dir / "good.avi", 4, 2, 25, false);
    w.add(Pattern(4, 2, 0, false));
    w.close();
    VideoSource v;
    v.open(dir / "good.avi");
    EXPECT_TRUE(v.isOpen());
    // Opening a missing file after a good one throws and must not leave the old file open.
    EXPECT_THROW(v.open(dir / "missing.avi"), Failure);
    EXPECT_FALSE(v.isOpen());
    // The info is reset too, so frameCount is 0 and a read throws.
    EXPECT_EQ(v.info().frameCount, 0);
    Bitmap24 b;
    EXPECT_THROW(v.read(0, b, nullptr), Failure);
}

TEST(VideoSourceTest, DecoderFailuresNameTheCodec) {
    TempDir dir;
    HandMadeAvi unknown;
    unknown.handler = "ZZZZ";
    unknown.compression = "ZZZZ";
    unknown.width = 4;
    unknown.height = 4;
    unknown.bitCount = 24;
    // 4x4 pixels at 24 bits take 48 bytes, a complete sample, so only the unknown codec can fail.
    unknown.chunks = {std::string(48, 'a')};
    EXPECT_EQ(FailureText(dir.write("unknown.avi", Build(unknown))),
              "Failed to start AVI decompression, codec:ZZZZvids");

    HandMadeAvi rawOdd = unknown;  // a raw-read handler with a bit count it cannot show
    rawOdd.handler = "K3CC";
    rawOdd.bitCount = 4;
    // Although K3CC is read raw, a 4-bit count fails at open with the same message, naming the
    // handler.
    EXPECT_EQ(FailureText(dir.write("raw4.avi", Build(rawOdd))), "Failed to start AVI decompression, codec:K3CCvids");
}

TEST(VideoSourceTest, HeadersDeclaringHugeFramesAreRefusedBeforeAnyFrameIsRead) {
    // A few hundred bytes that declare frames of gigabytes: the stored read (the "Use
    // Debayer" path) would size its bitmap from the header.
    struct Case {
        const char* name;
        const char* handler;
        int width, height, bitCount;
        const char* text;
    } cases[] = {
        {"Y800 beyond the pixel limit", "Y800", 60000, 58000, 8,
         "Failed to get AVI stream info: unsupported frame size 60000x58000"},
        {"K3CC at the largest sides", "K3CC", 65535, 65535, 8,
         "Failed to get AVI stream info: unsupported frame size 65535x65535"},
        {"K3CC within the limit, larger than the file", "K3CC", 16000, 16000, 8,
         "Failed to get AVI stream info: a frame of 16000x16000 needs more bytes than the file holds"},
        {"16-bit Y800 larger than the file", "Y800", 300, 200, 16,
         "Failed to get AVI stream info: a frame of 300x200 needs more bytes than the file holds"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeAvi a;
        a.handler = c.handler;
        a.compression = std::string(4, '\0');
        a.width = c.width;
        a.height = c.height;
        a.bitCount = c.bitCount;
        // Every file holds one four-byte sample, so larger frames exceed the file: 16000x16000 at
        // 8 bits needs 256000000 bytes, and 300x200 at 16 bits needs 120000.
        a.chunks = {Bytes({1, 2, 3, 4})};
        VideoSource v;
        try {
            v.open(dir.write("huge.avi", Build(a)));
            ADD_FAILURE() << "opened";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), "AVI error");
            // Only the prefix is compared, so text after it may vary.
            EXPECT_EQ(f.text().substr(0, std::string(c.text).size()), c.text);
        }
        // A refused header leaves the source closed.
        EXPECT_FALSE(v.isOpen());
    }
    // A raw frame the file can hold opens; its short sample reads with the rest black.
    HandMadeAvi fits;
    fits.width = 20;
    fits.height = 10;
    // 20x10 at 8 bits is 200 bytes; 150 bytes fit in the file but fall short of one frame.
    fits.chunks = {std::string(150, '\x07')};
    VideoSource v;
    v.open(dir.write("fits.avi", Build(fits)));
    Bitmap24 b;
    ASSERT_EQ(v.readStored(0, b), VideoFrame::Read);
    // readStored lays the bytes out 20 to a row from the top, so 150 bytes fill rows 0 to 6 and x
    // 0 to 9 of row 7: (9, 7) holds 7 and (10, 7) is black.
    EXPECT_EQ(b.pixel(9, 7)[1], 7);
    EXPECT_EQ(b.pixel(10, 7)[1], 0);
}

TEST(VideoSourceTest, MessagesAboutOtherContainersAreNotTitledAvi) {
    TempDir dir;
    const std::string garbage = "this is not a video at all\n";
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"clip.mpg", "Video error"},
        {"clip.MPEG", "Video error"},
        {"clip.avi", "AVI error"},
    };
    // The title follows the extension, whatever its case: .mpg and .MPEG give "Video error", .avi
    // gives "AVI error".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VideoSource v;
            v.open(dir.write(c.name, garbage));
            ADD_FAILURE() << "opened";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), c.title);
            EXPECT_NE(f.text().find("Failed to"), std::string::npos) << f.text();
        }
    }
    // An AVI under another name is still an AVI: a raw frame too short to read.
    HandMadeAvi shortRaw;
    shortRaw.width = 4;
    shortRaw.height = 3;
    // 4x3 at 8 bits, with rows padded to four bytes, needs 12 bytes; only six are given.
    shortRaw.chunks = {Bytes({1, 2, 3, 4, 5, 6})};
    VideoSource v;
    v.open(dir.write("short.dat", Build(shortRaw)));
    Bitmap24 b;
    try {
        v.read(0, b, nullptr);
        ADD_FAILURE() << "read";
    } catch (const Failure& f) {
        // The title is still "AVI error" under the .dat name, so the contents decide it.
        EXPECT_EQ(f.title(), "AVI error");
        EXPECT_EQ(f.text(), "Failed to read AVI frame");
    }
}

TEST(VideoSourceTest, AFrameThatCannotBeDecodedLeavesThePreviousFrame) {
    TempDir dir;
    HandMadeAvi mjpeg;
    mjpeg.handler = "MJPG";
    mjpeg.compression = "MJPG";
    mjpeg.width = 16;
    mjpeg.height = 16;
    mjpeg.bitCount = 24;
    // Bytes of one repeated value are no valid frame data, so every read has to fail.
    mjpeg.chunks = {std::string(300, '\x17'), std::string(300, '\x55')};
    VideoSource v;
    v.open(dir.write("bad.avi", Build(mjpeg)));
    EXPECT_EQ(v.info().codecText, "MJPGvids");
    Bitmap24 b = Pattern(3, 3, 0, false);
    const Bitmap24 before = b;
    // Frame 0 is tried again after frame 1, so failed decodes in any order must leave the bitmap
    // unchanged.
    for (int i : {0, 1, 0}) {
        try {
            v.read(i, b, nullptr);
            ADD_FAILURE() << "frame " << i << " was read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.text(), "Failed to decompress AVI frame");
        }
        EXPECT_EQ(b, before);
    }

    HandMadeAvi shortRaw;  // a raw frame shorter than its rows
    shortRaw.width = 8;
    shortRaw.height = 8;
    // 8x8 at 8 bits needs 64 bytes; the second sample has 20.
    shortRaw.chunks = {std::string(64, 'a'), std::string(20, 'b')};
    v.open(dir.write("short.avi", Build(shortRaw)));
    ASSERT_EQ(v.read(0, b, nullptr), VideoFrame::Read);
    const Bitmap24 first = b;
    try {
        v.read(1, b, nullptr);
        ADD_FAILURE() << "the short frame was read";
    } catch (const Failure& f) {
        EXPECT_EQ(f.text(), "Failed to read AVI frame");
    }
    // The failed read leaves the last good frame in the bitmap.
    EXPECT_EQ(b, first);
    EXPECT_EQ(v.read(0, b, nullptr), VideoFrame::Read);  // and the source still works
}

// --- The raw path ----------------------------------------------------------------------

TEST(VideoSourceTest, RawFramesFollowTheBitmapHeader) {
    // Y800 rows are stored top row first and K3CC rows bottom row first: a gradient of
    // stored rows 0, 10, 20 comes out 0, 10, 20 from the top for Y800 and the other way
    // round for K3CC. Rows are padded to four bytes, or packed when the sample is too
    // short for padding.
    struct Case {
        const char* name;
        const char* handler;
        int height;
        bool padded;
        bool topFirst;  // stored row 0 is the top row
    } cases[] = {
        {"Y800", "Y800", 3, true, true},
        {"Y800 packed rows", "Y800", 3, false, true},
        {"K3CC", "K3CC", 3, true, false},
        {"K3CC top-down", "K3CC", -3, true, true},
        {"Y800 top-down header", "Y800", -3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeAvi a;
        a.handler = c.handler;
        a.compression = c.handler;
        a.width = 3;
        a.height = c.height;
        std::string frame;
        for (int r = 0; r < 3; ++r) {
            // Stored row r holds 10r + x at column x.
            for (int x = 0; x < 3; ++x) frame += static_cast<char>(10 * r + x);
            if (c.padded) frame += '\0';
        }
        a.chunks = {frame};
        TempDir dir;
        VideoSource v;
        v.open(dir.write("raw.avi", Build(a)));
        EXPECT_TRUE(v.info().rawRead);
        EXPECT_EQ(v.info().codecText, std::string(c.handler) + "vids");
        // The reported height is positive even when the header height is negative.
        EXPECT_EQ(v.info().height, 3);
        Bitmap24 b;
        ASSERT_EQ(v.read(0, b, nullptr), VideoFrame::Read);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                // Maps an output row back to its stored row; bottom-first storage reverses the
                // three rows.
                const int stored = c.topFirst ? y : 2 - y;
                const uint8_t* p = b.pixel(x, y);
                EXPECT_EQ(p[0], 10 * stored + x) << x << "," << y;
                // Grey samples appear in all three channels.
                EXPECT_EQ(p[1], p[0]);
                EXPECT_EQ(p[2], p[0]);
            }
    }
}

TEST(VideoSourceTest, SixteenBitRawFramesFillTheWideFrame) {
    // Stored bottom row first; every case is 2 rows. `wide` lists the expected wide
    // frame from the top row, three samples a pixel; the bitmap holds their high bytes,
    // grey for one-sample pixels.
    struct Case {
        const char* name;
        int bitCount;
        int width;
        std::string rows[2];  // stored rows, padded
        std::vector<uint16_t> wide;
    } cases[] = {
        {"16-bit grey", 16, 3,
         {Words({0x0102, 0x0304, 0x0506, 0}), Words({0xA1A2, 0xB1B2, 0xC1C2, 0})},
         {0, 0xA1A2, 0, 0, 0xB1B2, 0, 0, 0xC1C2, 0, 0, 0x0102, 0, 0, 0x0304, 0, 0, 0x0506, 0}},
        {"packed 12-bit grey, odd width", 12, 3,
         {Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0}), Bytes({0xAB, 0xCD, 0xEF, 0x01, 0x23, 0, 0, 0})},
         {0, 0xABC0, 0, 0, 0xEFD0, 0, 0, 0x2300, 0, 0, 0x1230, 0, 0, 0x5640, 0, 0, 0x9A70, 0}},
        {"48-bit, words in stored order", 48, 1,
         {Words({0x1111, 0x2222, 0x3333, 0}), Words({0xF0F1, 0xE0E1, 0xD0D1, 0})},
         {0xF0F1, 0xE0E1, 0xD0D1, 0x1111, 0x2222, 0x3333}},
        {"packed 36-bit", 36, 1,
         {Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0}), Bytes({0xAB, 0xCD, 0xEF, 0x01, 0x23, 0, 0, 0})},
         {0xABC0, 0xEFD0, 0x2300, 0x1230, 0x5640, 0x9A70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeAvi a;
        a.width = c.width;
        a.height = 2;
        // In the packed 12-bit case each row holds three samples in 4.5 bytes, padded to 8: bytes
        // 0x12 0x34 0x56 give 0x1230 and 0x5640, and the odd last sample comes from 0x78 0x9A as
        // 0x9A70.
        a.bitCount = c.bitCount;
        // Both stored rows form one sample; rows[0] is the bottom row, so the expected wide frame
        // starts with rows[1].
        a.chunks = {c.rows[0] + c.rows[1]};
        TempDir dir;
        VideoSource v;
        v.open(dir.write("raw16.avi", Build(a)));
        EXPECT_TRUE(v.info().sixteenBit);
        Bitmap24 b;
        Image48 wide;
        ASSERT_EQ(v.read(0, b, &wide), VideoFrame::Read);
        ASSERT_EQ(wide.width(), c.width);
        ASSERT_EQ(wide.height(), 2);
        // Grey pixels keep the sample in the middle slot, with zero on both sides.
        EXPECT_EQ(std::vector<uint16_t>(wide.data(), wide.data() + c.wide.size()), c.wide);
        for (size_t k = 0; k < c.wide.size(); ++k) {
            const bool grey = c.bitCount == 12 || c.bitCount == 16;
            // For grey, the bitmap shows the middle sample's high byte in all three channels, and
            // k / 3 * 3 + 1 is that slot: k = 4 in the 16-bit case picks 0xB1B2, so the byte is
            // 0xB1.
            const uint16_t sample = grey ? c.wide[k / 3 * 3 + 1] : c.wide[k];
            EXPECT_EQ(b.data()[k], sample >> 8) << k;
        }
        // Without a wide frame only the bitmap is filled.
        Bitmap24 b2;
        ASSERT_EQ(v.read(0, b2, nullptr), VideoFrame::Read);
        // Passing nullptr skips the wide frame and must not change the bitmap.
        EXPECT_EQ(b2, b);
    }
}

TEST(VideoSourceTest, AviWithoutIndexIsCountedByItsChunks) {
    // K3CC is read raw and "DIB " through the decoder.
    for (const char* handler : {"K3CC", "DIB "}) {  // raw path and decoder
        SCOPED_TRACE(handler);
        HandMadeAvi a;
        a.handler = handler;
        a.width = 4;
        a.height = 2;
        a.bitCount = 24;
        a.index = false;
        // 4x2 at 24 bits is 24 bytes, with rows of 12 that are already a multiple of four; sample
        // 2 is empty, so it is a dropped frame, and sample k fills every byte with k * 40.
        for (int k = 0; k < 6; ++k) a.chunks.push_back(k == 2 ? "" : std::string(24, static_cast<char>(k * 40)));
        TempDir dir;
        VideoSource v;
        v.open(dir.write("noindex.avi", Build(a)));
        EXPECT_EQ(v.info().frameCount, 6);
        Bitmap24 b;
        // Going back and forth requires finding sample positions without idx1, not only walking
        // forward.
        for (int k : {0, 1, 2, 3, 4, 5, 4, 1, 5, 0, 3}) {
            SCOPED_TRACE(k);
            if (k == 2) {
                EXPECT_EQ(v.read(k, b, nullptr), VideoFrame::Dropped);
                continue;
            }
            ASSERT_EQ(v.read(k, b, nullptr), VideoFrame::Read);
            EXPECT_EQ(b.pixel(1, 1)[0], k * 40);
        }
        EXPECT_EQ(v.read(6, b, nullptr), VideoFrame::End);
    }
}

TEST(VideoSourceTest, StoredSamplesAsGreyMosaic) {
    // A BGR file: the stored bytes are bottom-up BGR rows, taken width bytes a row.
    TempDir dir;
    const auto path = dir / "mosaic.avi";
    {
        AviWriter w(path, 4, 3, 25, false);
        for (int k = 0; k < 4; ++k) {
            if (k == 2) w.addDropped();
            else w.add(Pattern(4, 3, k, false));
        }
        w.close();
    }
    auto storedGrey = [](int k) {
        const Bitmap24 f = Pattern(4, 3, k, false);
        std::string bytes;
        // Whole bitmap rows, bottom row first, as a bottom-up BGR file stores them.
        for (int y = 2; y >= 0; --y) bytes.append(reinterpret_cast<const char*>(f.row(y)), f.stride());
        Bitmap24 g(4, 3);
        // Only the first width * height bytes are used, laid out one row of width bytes at a time
        // from the top.
        for (int p = 0; p < 12; ++p) {
            const auto v = static_cast<uint8_t>(bytes[p]);
            g.setPixel(p % 4, p / 4, v, v, v);
        }
        return g;
    };
    VideoSource v;
    v.open(path);
    Bitmap24 b;
    // Stored and decoded reads in turn leave each other's position right.
    for (int k : {1, 0, 3, 1, 0}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(v.readStored(k, b), VideoFrame::Read);
        EXPECT_EQ(b, storedGrey(k));
        ASSERT_EQ(v.read(k, b, nullptr), VideoFrame::Read);
        EXPECT_EQ(b, Pattern(4, 3, k, false));
    }
    EXPECT_EQ(v.readStored(2, b), VideoFrame::Dropped);
    // readStored reports Dropped and End just as read does.
    EXPECT_EQ(v.readStored(4, b), VideoFrame::End);

    HandMadeAvi shortRaw;  // a sample shorter than the frame: the rest is black
    shortRaw.width = 4;
    shortRaw.height = 3;
    shortRaw.chunks = {Bytes({1, 2, 3, 4, 5, 6})};
    v.open(dir.write("short.avi", Build(shortRaw)));
    ASSERT_EQ(v.readStored(0, b), VideoFrame::Read);
    // Six stored bytes, then black for the other six pixels.
    const int expected[12] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    for (int p = 0; p < 12; ++p) EXPECT_EQ(b.pixel(p % 4, p / 4)[1], expected[p]) << p;

    // Opening the BGR file again after the raw one: nothing of the raw file is left.
    v.open(path);
    EXPECT_FALSE(v.info().rawRead);
    // Uncompressed BGR is not lossy.
    EXPECT_FALSE(v.info().lossy);
    ASSERT_EQ(v.read(1, b, nullptr), VideoFrame::Read);
    EXPECT_EQ(b, Pattern(4, 3, 1, false));
}

TEST(VideoSourceTest, FramesAreNumberedFromTheStartSample) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        HandMadeAvi a;
        a.start = 3;
        a.index = index;
        // One-byte samples of 10 and 20 for a 1x1 frame.
        a.chunks = {"\x0A", "\x14"};
        TempDir dir;
        VideoSource v;
        v.open(dir.write("start.avi", Build(a)));
        // Three numbers before the start plus two samples give 5.
        EXPECT_EQ(v.info().frameCount, 5);
        Bitmap24 b;
        // Numbers below the start read the first frame.
        for (auto [i, value] : {std::pair{4, 20}, {0, 10}, {3, 10}, {2, 10}, {4, 20}}) {
            ASSERT_EQ(v.read(i, b, nullptr), VideoFrame::Read) << i;
            EXPECT_EQ(b.pixel(0, 0)[0], value) << i;
        }
        EXPECT_EQ(v.read(5, b, nullptr), VideoFrame::End);
    }
    // A stream of no length still has its first frame, which holds no data.
    HandMadeAvi empty;
    empty.start = 2;
    TempDir dir;
    VideoSource v;
    v.open(dir.write("empty.avi", Build(empty)));
    // With no samples, the count is the start plus one, here 3.
    EXPECT_EQ(v.info().frameCount, 3);
    Bitmap24 b;
    // That one frame has no data, so it reads as Dropped.
    EXPECT_EQ(v.read(0, b, nullptr), VideoFrame::Dropped);
    EXPECT_EQ(v.read(3, b, nullptr), VideoFrame::End);
}

// --- Unpacking 12-bit rows --------------------------------------------------------------

TEST(Unpack12Test, PairsAndAnOddLastSample) {
    const struct {
        std::vector<uint8_t> packed;
        std::vector<uint16_t> samples;
    } cases[] = {
        {{0x12, 0x34, 0x56}, {0x1230, 0x5640}},
        {{0xFF, 0xFF, 0xFF}, {0xFFF0, 0xFFF0}},
        {{0x00, 0x0F, 0x00}, {0x0000, 0x00F0}},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x1230, 0x5640, 0x7890, 0xBCA0}},
        // The odd last sample is the little-endian word of its two bytes, low bits cleared.
        {{0x12, 0x34, 0x56, 0xAB, 0xCD}, {0x1230, 0x5640, 0xCDA0}},
        {{0xAB, 0xCD}, {0xCDA0}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // One spare slot holds 0x7777 to catch any write past the count.
        std::vector<uint16_t> out(c.samples.size() + 1, 0x7777);
        // The count is in samples: bytes 0x12 0x34 0x56 become 0x123 and 0x564, each shifted left
        // by four, giving 0x1230 and 0x5640.
        Unpack12(c.packed.data(), static_cast<int>(c.samples.size()), out.data());
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end() - 1), c.samples);
        EXPECT_EQ(out.back(), 0x7777);  // nothing written past the row
    }
}

// --- A real recording ------------------------------------------------------------------

TEST(VideoSourceTest, RealDivxRecording) {
    const std::filesystem::path path = std::filesystem::path(CORVANE_SHARED_DATA) / "lunar-divx-1280x960.avi";
    // Skipped when the recording is not in the data folder.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    VideoSource v;
    v.open(path);
    EXPECT_EQ(v.info().frameCount, 45);
    EXPECT_EQ(v.info().width, 1280);
    EXPECT_EQ(v.info().height, 960);
    EXPECT_EQ(v.info().codecText, "DIVXvids");
    EXPECT_FALSE(v.info().rawRead);
    EXPECT_FALSE(v.info().sixteenBit);
    EXPECT_NEAR(v.info().framesPerSecond, 59, 0.01);
    const std::vector<uint64_t> sums = ReadInOrder(v);
    ASSERT_EQ(sums.size(), 45u);
    EXPECT_EQ(std::count(sums.begin(), sums.end(), 0u), 0);  // nothing dropped
    // Every frame of a recording differs from the one before.
    for (size_t k = 1; k < sums.size(); ++k) EXPECT_NE(sums[k], sums[k - 1]) << k;
    // The moon is grey: the three samples of a pixel agree within rounding.
    Bitmap24 b;
    ASSERT_EQ(v.read(20, b, nullptr), VideoFrame::Read);
    // Counts sampled points whose green is over 60; taking every 7th row and column of 1280x960
    // visits 183 x 138 = 25254 points.
    int bright = 0;
    for (int y = 0; y < b.height(); y += 7)
        for (int x = 0; x < b.width(); x += 7) {
            const uint8_t* p = b.pixel(x, y);
            EXPECT_LE(std::abs(p[0] - p[2]), 3);
            bright += p[1] > 60;
        }
    EXPECT_GT(bright, 1000);
    ExpectRandomOrderMatches(v, sums);
}

// --- Files made by the ffmpeg tool --------------------------------------------------

bool HaveFfmpegTool() {
    // The static runs the command once per process; exit status 0 means the tool is there.
    static const bool have = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    return have;
}

class VideoSourceFfmpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpegTool()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    // Runs ffmpeg with the given arguments in the temp folder.
    void Ffmpeg(const std::string& args) {
        // Runs in the temp folder so file names stay relative; -y overwrites files, and -nostdin
        // keeps ffmpeg from reading standard input.
        const std::string cmd = "cd '" + dir.path().string() + "' && ffmpeg -v error -nostdin -y " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // What ffmpeg itself decodes: the frames of `file` as raw samples in `pixFmt`.
    std::string Decoded(const std::string& file, const std::string& pixFmt) {
        // reference.raw is overwritten on each call, so it holds only the latest file's frames.
        Ffmpeg("-i " + file + " -f rawvideo -pix_fmt " + pixFmt + " reference.raw");
        std::ifstream in(dir / "reference.raw", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDir dir;
};

// Compares our frames with ffmpeg's own decode: each frame must be closest to the
// reference frame of the same number (the numbering is right) and close in value.
void ExpectFramesLike(VideoSource& v, const std::string& reference, double tolerance) {
    const int n = v.info().frameCount;
    // A bgr24 frame has 3 bytes a pixel, so the reference must hold exactly n frames.
    const size_t size = static_cast<size_t>(v.info().width) * v.info().height * 3;
    ASSERT_EQ(reference.size(), size * n);
    Bitmap24 b;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(v.read(i, b, nullptr), VideoFrame::Read) << i;
        // The mean absolute byte difference between our frame and reference frame j.
        auto distance = [&](int j) {
            double sum = 0;
            for (size_t k = 0; k < size; ++k)
                sum += std::abs(b.data()[k] - static_cast<uint8_t>(reference[size * j + k]));
            return sum / static_cast<double>(size);
        };
        const double d = distance(i);
        EXPECT_LE(d, tolerance) << "frame " << i;
        for (int j : {i - 1, i + 1})
            if (j >= 0 && j < n) {
                // Being closer to a neighbour than to frame i would mean the numbering is off by
                // one.
                EXPECT_LT(d, distance(j)) << "frame " << i << " looks like frame " << j;
            }
    }
}

TEST_F(VideoSourceFfmpegTest, WidthsThatAreNoMultipleOfSixteenDecodeWhole) {
    // The converter writes rows in blocks of 16 pixels: these widths go through a padded
    // buffer (a frame sized exactly was written past its end).
    for (const char* size : {"26x8", "40x6", "2x4"}) {
        SCOPED_TRACE(size);
        const std::string file = std::string("narrow") + size + ".avi";
        // Raw 4:2:0 frames at these sizes; a tolerance of 1 allows for rounding in the colour
        // conversion.
        Ffmpeg(std::string("-f lavfi -i testsrc=size=") + size + ":rate=5 -frames:v 3 -c:v rawvideo -pix_fmt yuv420p " +
               file);
        VideoSource v;
        v.open(dir / file);
        ExpectFramesLike(v, Decoded(file, "bgr24"), 1.0);
    }
}

TEST_F(VideoSourceFfmpegTest, MjpegAvi) {
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 12 -c:v mjpeg mjpeg.avi");
    VideoSource v;
    v.open(dir / "mjpeg.avi");
    EXPECT_EQ(v.info().frameCount, 12);
    EXPECT_EQ(v.info().width, 64);
    EXPECT_EQ(v.info().height, 48);
    // Only the stream type is checked; the handler is whatever the tool writes.
    EXPECT_EQ(v.info().codecText.substr(4), "vids");
    EXPECT_FALSE(v.info().rawRead);
    EXPECT_TRUE(v.info().lossy);  // block artefacts are to be expected
    ExpectFramesLike(v, Decoded("mjpeg.avi", "bgr24"), 2.0);
    ExpectRandomOrderMatches(v, ReadInOrder(v));
}

TEST_F(VideoSourceFfmpegTest, Mpeg4AviWithKeyFramesEveryFiveFrames) {
    // A key frame every five frames over 23 frames, so random reads land inside groups that each
    // start at a key frame.
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 23 -c:v mpeg4 -g 5 -vtag DIVX gop.avi");
    VideoSource v;
    v.open(dir / "gop.avi");
    EXPECT_EQ(v.info().frameCount, 23);
    EXPECT_EQ(v.info().codecText.substr(4), "vids");
    ExpectFramesLike(v, Decoded("gop.avi", "bgr24"), 2.0);
    ExpectRandomOrderMatches(v, ReadInOrder(v));
}

TEST_F(VideoSourceFfmpegTest, SixteenBitGreyAvi) {
    // FFmpeg's AVI muxer cannot store 16-bit grey uncompressed; FFV1 keeps it lossless.
    Ffmpeg("-f lavfi -i testsrc=size=33x20:rate=10 -frames:v 4 -pix_fmt gray16le -c:v ffv1 grey16.avi");
    const std::string reference = Decoded("grey16.avi", "gray16le");
    VideoSource v;
    v.open(dir / "grey16.avi");
    EXPECT_TRUE(v.info().sixteenBit);
    EXPECT_EQ(v.info().frameCount, 4);
    // 33 x 20 pixels, 2 bytes each, 4 frames.
    ASSERT_EQ(reference.size(), 33u * 20 * 2 * 4);
    Bitmap24 b;
    Image48 wide;
    for (int i : {0, 3, 1, 2}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(v.read(i, b, &wide), VideoFrame::Read);
        ASSERT_EQ(wide.width(), 33);
        ASSERT_EQ(wide.height(), 20);
        int mismatches = 0;
        for (int p = 0; p < 33 * 20; ++p) {
            // The byte offset of pixel p of frame i in the reference.
            const size_t at = (static_cast<size_t>(i) * 33 * 20 + p) * 2;
            // Little-endian: low byte first.
            const uint16_t s = static_cast<uint8_t>(reference[at]) | static_cast<uint8_t>(reference[at + 1]) << 8;
            const uint16_t* w = wide.data() + 3 * p;
            const uint8_t* g = b.data() + 3 * p;
            // The wide frame keeps the sample in the middle slot, and all three bitmap bytes hold
            // its high byte.
            mismatches += w[0] != 0 || w[1] != s || w[2] != 0 || g[0] != s >> 8 || g[1] != s >> 8 || g[2] != s >> 8;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(VideoSourceFfmpegTest, FortyEightBitAvi) {
    Ffmpeg("-f lavfi -i testsrc=size=20x10:rate=10 -frames:v 3 -pix_fmt rgb48le -c:v ffv1 -level 3 rgb48.avi");
    const std::string reference = Decoded("rgb48.avi", "rgb48le");
    VideoSource v;
    v.open(dir / "rgb48.avi");
    EXPECT_TRUE(v.info().sixteenBit);
    // 20 x 10 pixels, 6 bytes each, 3 frames.
    ASSERT_EQ(reference.size(), 20u * 10 * 6 * 3);
    Bitmap24 b;
    Image48 wide;
    ASSERT_EQ(v.read(2, b, &wide), VideoFrame::Read);
    int mismatches = 0;
    for (int k = 0; k < 20 * 10 * 3; ++k) {
        const size_t at = (static_cast<size_t>(2) * 20 * 10 * 3 + k) * 2;
        const uint16_t s = static_cast<uint8_t>(reference[at]) | static_cast<uint8_t>(reference[at + 1]) << 8;
        // The wide frame keeps the reference's red, green, blue order.
        mismatches += wide.data()[k] != s;
        // The bitmap is blue, green, red: the high bytes in the other order.
        mismatches += b.data()[k / 3 * 3 + 2 - k % 3] != s >> 8;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(VideoSourceFfmpegTest, MpegProgramStreamIsCountedAndSeekable) {
    // Two B-frames between references separate decode order from display order, so counting and
    // seeking must follow display numbers.
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 30 -c:v mpeg2video -g 6 -bf 2 clip.mpg");
    VideoSource v;
    v.open(dir / "clip.mpg");
    EXPECT_EQ(v.info().frameCount, 30);
    // The frame rate must come out at exactly 25.
    EXPECT_NEAR(v.info().framesPerSecond, 25, 1e-9);
    ExpectFramesLike(v, Decoded("clip.mpg", "bgr24"), 2.0);
    ExpectRandomOrderMatches(v, ReadInOrder(v));
    Bitmap24 b;
    // One past the 30th frame.
    EXPECT_EQ(v.read(30, b, nullptr), VideoFrame::End);
}

}  // namespace
}  // namespace corvane
