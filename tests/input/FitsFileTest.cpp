/*
 * Exercises FITS reading, writing and sequence decoding. The builders at the top assemble files in
 * memory the way FITS lays them out: 80-character cards, END, space padding to a 2880-byte block,
 * big-endian samples, then zero padding. DecodeFitsImage and ParseFitsHeader read those bytes
 * directly. Writing tests fill the fixture's stack planes or 16-bit result image, call WriteFits,
 * and check the header card by card, the raw samples and what ReadFitsImage gives back. Sequence
 * tests write frames to disk, select them through the engine and DecodeFrame them into the shared
 * processing state; throughout, the first stored row is the bottom one and images are indexed
 * [column][row] with row 0 at the top.
 */
#include "input/FitsFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "input/DecodeFrame.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- file builders

std::string Card(std::string text) {
    // A card is exactly 80 characters, so short text is padded with spaces; 36 cards fill one
    // 2880-byte block.
    text.resize(80, ' ');
    return text;
}

// "KEY     =" with the value ending in column 30, as the fixed FITS format has it.
std::string ValueCard(const std::string& key, const std::string& value) {
    std::string k = key;
    k.resize(8, ' ');
    k += "=";
    // Key plus '=' is 9 characters, leaving 21 − value length spaces: BITPIX with 16 gets 19
    // spaces and ends in column 30.
    return Card(k + std::string(30 - k.size() - value.size(), ' ') + value);
}

// A FITS file: the cards, END, blank cards to the block end, the data, zero padding.
std::string Fits(const std::vector<std::string>& cards, const std::string& data, bool withEnd = true) {
    std::string f;
    for (const std::string& c : cards) f += Card(c);
    if (withEnd) f += Card("END");
    // The header is padded with spaces to a multiple of 2880: six cards (480 bytes) become 2880,
    // and with no cards and no END the size stays 0.
    f.resize((f.size() + 2879) / 2880 * 2880, ' ');
    f += data;
    // Data are padded with NUL bytes to the next 2880 boundary; empty data add nothing, since the
    // size is already a multiple.
    f.resize((f.size() + 2879) / 2880 * 2880, '\0');
    return f;
}

// The first five cards are always SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2 at indices 0 to 4;
// BZERO is appended only when given.
std::vector<std::string> Keys(int bitpix, int w, int h, const std::string& bzero = {}) {
    std::vector<std::string> k = {ValueCard("SIMPLE", "T"), ValueCard("BITPIX", std::to_string(bitpix)),
                                  ValueCard("NAXIS", "2"), ValueCard("NAXIS1", std::to_string(w)),
                                  ValueCard("NAXIS2", std::to_string(h))};
    if (!bzero.empty()) k.push_back(ValueCard("BZERO", bzero));
    return k;
}

std::string Be(uint32_t v, int bytes) {
    std::string s;
    // Emits the low `bytes` bytes of v, most significant first as FITS stores them: Be(0x1234, 2)
    // gives 0x12 then 0x34.
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// The cast to uint16_t keeps a negative value's two's-complement bits, so −5 becomes 0xFFFB.
std::string Be16(int v) { return Be(static_cast<uint16_t>(v), 2); }
std::string Be32(int32_t v) { return Be(static_cast<uint32_t>(v), 4); }
std::string BeFloat(float f) {
    uint32_t u;
    // memcpy takes the IEEE 754 bit pattern of the float with no numeric conversion.
    std::memcpy(&u, &f, 4);
    return Be(u, 4);
}

// "t.fit" is only the name the decoder puts into its messages, as the broken-file cases expect.
FitsImage Decode(const std::string& bytes, bool allow8 = true) {
    return DecodeFitsImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), allow8, "t.fit");
}

// ---------------------------------------------------------------- reading

TEST(FitsRead, EachBitpixGivesPhysicalValuesWithTheFirstStoredRowAtTheBottom) {
    struct Case {
        int bitpix;
        std::string bzero;
        std::string data;  // 2 × 2, stored order: bottom row first
        float topLeft, topRight, bottomLeft, bottomRight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For BITPIX 8 the bytes 1, 2 form the bottom row and 3, 255 the top, with 255 read unsigned.
    // With BZERO 32768 the stored −32768 and 32767 become 0 and 65535. The −32 case rounds 2.5 to
    // 2, 3.5 to 4 and −1.6 to −2, and the BZERO 0.5 case turns −0.4 into 0 + 0.5.
    const Case cases[] = {
        {8, "", "\x01\x02\x03\xFF", 3, 255, 1, 2},
        {16, "", Be16(-5) + Be16(7) + Be16(-32768) + Be16(32767), -32768, 32767, -5, 7},
        {16, "32768", Be16(-32768) + Be16(32767) + Be16(0) + Be16(1), 32768, 32769, 0, 65535},
        {32, "", Be32(-2000000) + Be32(5) + Be32(123456) + Be32(-1), 123456, -1, -2000000, 5},
        {32, "100", Be32(-100) + Be32(0) + Be32(1) + Be32(2), 101, 102, 0, 100},
        // Floats are rounded to integers (ties to even) before BZERO; NaN counts as 0.
        {-32, "", BeFloat(2.5f) + BeFloat(3.5f) + BeFloat(-1.6f) + BeFloat(nan), -2, 0, 2, 4},
        {-32, "0.5", BeFloat(1000.4f) + BeFloat(7.0f) + BeFloat(0.0f) + BeFloat(-0.4f), 0.5f, 0.5f, 1000.5f, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BITPIX " + std::to_string(c.bitpix) + " BZERO " + c.bzero);
        const FitsImage img = Decode(Fits(Keys(c.bitpix, 2, 2, c.bzero), c.data));
        ASSERT_EQ(img.width, 2);
        ASSERT_EQ(img.height, 2);
        EXPECT_EQ(img.bitpix, c.bitpix);
        // data[1][0] is column 1 of the top row, the top right; data[0][1] is the bottom left.
        EXPECT_EQ(img.data[0][0], c.topLeft);
        EXPECT_EQ(img.data[1][0], c.topRight);
        EXPECT_EQ(img.data[0][1], c.bottomLeft);
        EXPECT_EQ(img.data[1][1], c.bottomRight);
    }
}

TEST(FitsRead, BzeroTakesPointOrCommaAndIgnoresWhatItCannotParse) {
    struct Case {
        std::string card;
        double bzero;
    };
    // Each card follows the 2 × 1 BITPIX 16 keys. The expected first value is the stored −32768
    // plus the parsed BZERO, with 0 for anything unparsable. In the 12345 card the value starts in
    // column 34, past column 30.
    const Case cases[] = {
        {ValueCard("BZERO", "32768.0"), 32768},
        {ValueCard("BZERO", "32768,0"), 32768},
        {ValueCard("BZERO", "-1,5"), -1.5},
        {"BZERO   = 32768.0", 32768},             // left-justified value
        {ValueCard("BZERO", "1.5,0"), 0},         // both separators
        {ValueCard("BZERO", "nan"), 0},
        {ValueCard("BZERO", "abc"), 0},
        {"BZERO   =                    1 / text after column 30", 1},
        {"BZERO   =                        12345", 0},  // beyond column 30: no value
        {"BZEROX  =                  100", 0},          // not the BZERO keyword
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        std::vector<std::string> k = Keys(16, 2, 1);
        k.push_back(c.card);
        const FitsImage img = Decode(Fits(k, Be16(-32768) + Be16(32767)));
        EXPECT_EQ(img.bzero, c.bzero);
        // With BZERO 32768 this is exactly 0, and with −1,5 it is −32769.5.
        EXPECT_EQ(img.data[0][0], static_cast<float>(-32768 + c.bzero));
    }
}

TEST(FitsRead, WideRowsKeep6216ColumnsAndSkipTheRest) {
    // 7000 × 3, BITPIX 8: a sample's value tells its row, and the first 10 samples of
    // each row count up from the row value.
    std::string data;
    // Columns 10 to 6215 hold the row value and columns from 6216 hold 255. Reading rows with a
    // step of 6216 rather than the stored 7000 bytes would show 255s or shifted counts in the
    // later rows.
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 7000; ++x) data += static_cast<char>(x < 10 ? r * 50 + x : (x < 6216 ? r * 50 : 255));
    const FitsImage img = Decode(Fits(Keys(8, 7000, 3), data));
    EXPECT_EQ(img.width, 6216);
    EXPECT_EQ(img.storedWidth, 7000);
    EXPECT_EQ(img.height, 3);
    for (int y = 0; y < 3; ++y) {
        // Stored row r lands on display row 2 − r, the bottom-up order.
        const int r = 2 - y;
        EXPECT_EQ(img.data[0][y], r * 50) << y;
        EXPECT_EQ(img.data[9][y], r * 50 + 9) << y;
        // The last kept column, 6215, still holds the row value rather than 255.
        EXPECT_EQ(img.data[6215][y], r * 50) << y;
    }
}

TEST(FitsRead, HeaderOf40CardsPutsTheDataAtTheSecondBlockEnd) {
    std::vector<std::string> k = Keys(16, 2, 1);
    // Removing indices 3 and 4, NAXIS1 and NAXIS2, leaves SIMPLE, BITPIX and NAXIS, so the fillers
    // grow the list to 37 before the size cards.
    k.erase(k.begin() + 3, k.begin() + 5);
    while (k.size() < 37) k.push_back("HISTORY filler card");
    // The size cards come in the second block, with a left-justified value.
    k.push_back("NAXIS1  = 2");
    k.push_back(ValueCard("NAXIS2", "1"));
    ASSERT_EQ(k.size(), 39u);  // END is card 40
    const std::string file = Fits(k, Be16(1234) + Be16(-1));
    // 40 cards are 3200 bytes, past the first 2880-byte block, so the header fills two blocks and
    // the 4 data bytes take a third: 8640 bytes.
    ASSERT_EQ(file.size(), 3 * 2880u);
    const FitsHeader h = ParseFitsHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_TRUE(h.hasEnd);
    // The data start at the end of the block holding END, 2 × 2880, and the size cards from the
    // second block are still read.
    EXPECT_EQ(h.dataOffset, 5760u);
    const FitsImage img = Decode(file);
    EXPECT_EQ(img.data[0][0], 1234);
    // Without BZERO, 16-bit samples stay signed: 0xFFFF reads as −1.
    EXPECT_EQ(img.data[1][0], -1);
}

TEST(FitsRead, BrokenFilesFailWithAClearMessage) {
    struct Case {
        const char* what;
        std::string bytes;
        bool allow8;
        std::string text;  // start of the message
    };
    // Only the start of each message is checked. 100000 × 100000 is refused as a size, while 60000
    // × 4000 is reported as a file ending too soon. The one-byte-short case needs 1440 × 2 × 2 =
    // 5760 data bytes, and its substr drops the padding so 5759 remain. Cutting at 440 bytes stops
    // halfway through the sixth card, END.
    const Case cases[] = {
        {"empty file", "", true, "Unsupported fits format"},
        {"no BITPIX", Fits({ValueCard("NAXIS1", "1"), ValueCard("NAXIS2", "1")}, "xx"), true, "Unsupported fits format"},
        {"BITPIX 64", Fits(Keys(64, 1, 1), std::string(8, '\0')), true, "Unsupported fits format"},
        {"BITPIX -64", Fits(Keys(-64, 1, 1), std::string(8, '\0')), true, "Unsupported fits format"},
        {"BITPIX 8 refused", Fits(Keys(8, 1, 1), "x"), false, "Unsupported fits format"},
        {"no size", Fits({ValueCard("BITPIX", "16")}, "xx"), true, "Unsupported image size 0x0"},
        {"negative size", Fits(Keys(16, -4, 2), "xx"), true, "Unsupported image size -4x2"},
        {"huge claim", Fits(Keys(16, 100000, 100000), "xx"), true, "Unsupported image size 100000x100000"},
        {"claim beyond the file", Fits(Keys(16, 60000, 4000), "xx"), true, "The fits file t.fit ends before"},
        {"one byte short", Fits(Keys(16, 1440, 2), std::string(5759, '\1')).substr(0, 2880 + 5759), true,
         "The fits file t.fit ends before"},
        {"no END card", Fits(Keys(16, 2, 2), "", false), true, "The fits file t.fit ends before"},
        {"header cut in a card", Fits(Keys(16, 2, 2), "").substr(0, 5 * 80 + 40), true, "The fits file t.fit ends before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Decode(c.bytes, c.allow8);
            // Reached only if decoding returns; every case must throw Failure.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), "Fits format error");
            // rfind with position 0 can only match at the start, so this is a prefix test.
            EXPECT_EQ(f.text().rfind(c.text, 0), 0u) << f.text();
        }
    }
}

// ---------------------------------------------------------------- writing

std::string ReadBytes(const fs::path& p) { return ReadWholeFile(p); }

std::string Today(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // Gives the local date in the given strftime format via POSIX localtime_r, for comparison with
    // the writer's DATE-OBS card.
    localtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &t);
    return buf;
}

class FitsWriteTest : public test::EngineFixture {
protected:
    // A frame of w × h whose planes are all 0; the planes are as large as stacking makes them.
    void frame(int w, int h, bool colour) {
        state().workWidth = w;
        state().workHeight = h;
        // Planes are 10 larger and the result image 1 larger than the frame in each direction, so
        // tests can put values outside the work area and check that they are neither written nor
        // counted in the scale.
        for (auto& p : state().stackSum) p.resize(w + 10, h + 10);
        state().resultImage16.resize(w + 1, h + 1);
        // When checked, the writer makes one file per plane with _R, _G and _B suffixes; when
        // unchecked, the mono tests fill only plane 1.
        controls().Colourstack.checked = colour;
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
};

// The header cards (without the date and time values) as the writer must lay them out;
// special data carry the CALSCALE card before END.
void ExpectHeader(const std::string& file, const std::string& bitpix, int w, int h, const std::string& bzero,
                  bool special = false) {
    ASSERT_GE(file.size(), 2880u);
    // card(i) is the i-th 80-byte card of the first block.
    const auto card = [&](int i) { return file.substr(static_cast<size_t>(i) * 80, 80); };
    // Numeric values end in column 30: 9 characters of key and '=', then 21 for the
    // right-justified value.
    std::vector<std::string> expected = {
        "SIMPLE  =                    T",
        "BITPIX  =" + std::string(21 - bitpix.size(), ' ') + bitpix,
        "NAXIS   =                    2",
        "NAXIS1  =" + std::string(21 - std::to_string(w).size(), ' ') + std::to_string(w),
        "NAXIS2  =" + std::string(21 - std::to_string(h).size(), ' ') + std::to_string(h),
        "BSCALE  =                    1",
        "BZERO   =" + std::string(21 - bzero.size(), ' ') + bzero,
        "BYTESWAP=                    T",
        "DATE-OBS= 'dd/mm/yy'",
        "TIME-OBS= 'hh:nn:ss'",
        "OBJECT  = ''",
        "INSTRUME= ''",
        "EXPOSURE= ''",
        "OBSERVER= ''",
        "COMMENT = CORVANE V5.0",
        "COMMENT =",
        "END",
    };
    // CALSCALE goes just before END, the last entry.
    if (special) expected.insert(expected.end() - 1, "CALSCALE=                  128");
    const int cards = static_cast<int>(expected.size());
    for (int i = 0; i < cards; ++i) {
        std::string want = expected[i];
        // Card 8 is compared with the local date in dd/mm/yy form.
        if (i == 8) want = "DATE-OBS= '" + Today("%d/%m/%y") + "'";
        if (i == 9) {
            // The time is checked for its layout only: the clock moves on.
            const std::string t = card(9).substr(11, 8);
            EXPECT_TRUE(std::isdigit(t[0]) && std::isdigit(t[1]) && t[2] == ':' && std::isdigit(t[3]) &&
                        std::isdigit(t[4]) && t[5] == ':' && std::isdigit(t[6]) && std::isdigit(t[7]))
                << t;
            want = "TIME-OBS= '" + t + "'";
        }
        want.resize(80, ' ');
        EXPECT_EQ(card(i), want) << "card " << i;
    }
    // After END the first block holds blank cards up to 36, the count in 2880 bytes.
    EXPECT_EQ(file.substr(cards * 80, 2880 - cards * 80), std::string((36 - cards) * 80, ' '));
}

TEST_F(FitsWriteTest, SixteenBitStackFrameIsOneHeaderBlockThenBottomUpRowsAndZeroPadding) {
    frame(640, 480, false);
    // stackSum is indexed [plane][x][y] with y = 0 at the top; plane 1 is what a mono save reads.
    state().stackSum[1][0][479] = 55;   // bottom left: the first sample of the file
    state().stackSum[1][639][0] = 110;  // top right: the last one
    // The .bmp ending is replaced by .fit, and the returned list holds each file written.
    const auto written = WriteFits(ctx(), path("moon.bmp"), FitsSource::StackPlanes, 16);
    ASSERT_EQ(written, std::vector<fs::path>{dir / "moon.fit"});
    const std::string f = ReadBytes(dir / "moon.fit");
    ExpectHeader(f, "16", 640, 480, "32768");

    const size_t data = 640 * 480 * 2;
    // 2880 + 640 × 480 × 2 = 617280 bytes, rounded up to 215 blocks: 619200.
    EXPECT_EQ(f.size(), (2880 + data + 2879) / 2880 * 2880);
    EXPECT_EQ(f.size() % 2880, 0u);
    // Scale c = 110 × 1.1: 55 → round((55 / 121 − 0.5) × 65535) = −2979, 110 → 26810, 0 → −32768.
    EXPECT_EQ(f.substr(2880, 4), Be16(-2979) + Be16(-32768));
    // The last two data bytes are the top-right sample, since rows go bottom up and left to right.
    EXPECT_EQ(f.substr(2880 + data - 2, 2), Be16(26810));
    // Everything after the data is NUL padding.
    EXPECT_EQ(f.substr(2880 + data), std::string(f.size() - 2880 - data, '\0'));

    const FitsImage img = ReadFitsImage(dir / "moon.fit", false);
    // Read back with BZERO 32768: −2979 + 32768 = 29789 and 26810 + 32768 = 59578, while a 0
    // sample gives −32768 + 32768 = 0.
    EXPECT_EQ(img.data[0][479], 29789);
    EXPECT_EQ(img.data[639][0], 59578);
    EXPECT_EQ(img.data[5][5], 0);
}

TEST_F(FitsWriteTest, ThirtyTwoBitAndFloatStackFramesReadBack) {
    struct Case {
        int bitpix;
        float zero, half, full;  // physical values read back for 0, 55 and 110
        std::string halfStored;
    };
    const Case cases[] = {
        {32, 0, 976128930.0f, 1952257859.0f, Be32(976128930)},  // × 2147483645 / 121
        {-32, 0, 4545454, 9090909, BeFloat(4545454.5f)},  // × 10000000 / 121; 4545454.5 reads as even 4545454
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitpix);
        frame(3, 2, false);
        state().stackSum[1][1][0] = 55;
        state().stackSum[1][2][1] = 110;
        state().stackSum[1][9][9] = 1000;  // outside the frame: not part of the scale
        WriteFits(ctx(), path("m.fit"), FitsSource::StackPlanes, c.bitpix);
        const std::string f = ReadBytes(dir / "m.fit");
        ExpectHeader(f, std::to_string(c.bitpix), 3, 2, "0");
        // The header block plus 6 × 4 = 24 data bytes, padded to a second block.
        EXPECT_EQ(f.size(), 5760u);
        EXPECT_EQ(f.substr(2880, 4), std::string(4, '\0'));     // bottom left, 0
        // At 4 bytes a sample, offset 16 is sample 4. Samples 0–2 are the bottom row, so this is
        // top row x = 1, the 55.
        EXPECT_EQ(f.substr(2880 + 16, 4), c.halfStored);         // top row, second sample
        const FitsImage img = ReadFitsImage(dir / "m.fit", false);
        EXPECT_EQ(img.bitpix, c.bitpix);
        EXPECT_EQ(img.data[0][0], c.zero);
        EXPECT_EQ(img.data[1][0], c.half);
        EXPECT_EQ(img.data[2][1], c.full);
    }
}

TEST_F(FitsWriteTest, ColourTripleSharesOneScaleAndARefusedOverwriteSkipsOnlyThatChannel) {
    frame(4, 2, true);
    for (int x = 0; x < 4; ++x) {
        state().stackSum[0][x][0] = static_cast<float>(x * 25);  // red 0 .. 75
        state().stackSum[1][x][0] = 50;
        state().stackSum[2][x][0] = 200 + static_cast<float>(x) * 100 / 3;  // blue 200 .. 300
    }
    // All three planes are 0 on row 1, so min = 0, max = 300, c = 330.
    dir.write("moon_G.fit", "older file");
    // Only moon_G.fit exists, so only one question is asked; the No answer leaves that file
    // untouched while R and B are still written.
    host.willAnswer(kNo);
    const auto written = WriteFits(ctx(), path("moon.fit"), FitsSource::StackPlanes, 16);

    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].title, "File exists");
    EXPECT_EQ(host.questions[0].text, " Overwrite existing file ( " + (dir / "moon_G.fit").string() + " ) ?");
    // The list leaves out the channel whose overwrite was refused.
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "moon_R.fit", dir / "moon_B.fit"}));
    EXPECT_EQ(ReadBytes(dir / "moon_G.fit"), "older file");

    const FitsImage red = ReadFitsImage(dir / "moon_R.fit", false);
    const FitsImage blue = ReadFitsImage(dir / "moon_B.fit", false);
    // physical = round((v / 330 − 0.5) × 65535) + 32768
    EXPECT_EQ(red.data[0][0], 0);
    // (75 / 330 − 0.5) × 65535 = −17873.2 → −17873, and + 32768 gives 14895.
    EXPECT_EQ(red.data[3][0], 14895);   // 75
    // (200 / 330 − 0.5) × 65535 = 6950.7 → 6951, and + 32768 gives 39719.
    EXPECT_EQ(blue.data[0][0], 39719);  // 200: with a scale of its own it would be 0
    EXPECT_EQ(blue.data[3][0], 59578);  // 300
    // A refused overwrite raises no message.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(FitsWriteTest, ResultSamplesAreStoredWithoutTheOffsetAndReadBackExactly) {
    frame(2, 1, false);
    uint16_t* p = state().resultImage16.pixel(0, 0);
    // Pixel (0, 0) holds channels 1, 65535 and 2; the read-back of 65535 shows only channel 1 is
    // written.
    p[0] = 1, p[1] = 65535, p[2] = 2;
    state().resultImage16.pixel(1, 0)[1] = 0;
    state().resultImage16.pixel(2, 0)[1] = 777;  // the spare column is not written
    WriteFits(ctx(), path("r.png"), FitsSource::Result16, 16);
    const std::string f = ReadBytes(dir / "r.fit");
    ExpectHeader(f, "16", 2, 1, "32768");
    // Stored values are the sample minus 32768: 65535 → 32767 and 0 → −32768, which BZERO 32768
    // restores exactly.
    EXPECT_EQ(f.substr(2880, 4), Be16(32767) + Be16(-32768));
    const FitsImage img = ReadFitsImage(dir / "r.fit", false);
    EXPECT_EQ(img.data[0][0], 65535);
    EXPECT_EQ(img.data[1][0], 0);
    // The 16-bit result cannot be saved with BITPIX 32; WriteFits throws Failure.
    EXPECT_THROW(WriteFits(ctx(), path("r.fit"), FitsSource::Result16, 32), Failure);
}

TEST_F(FitsWriteTest, SpecialAndDarkFramesStoreValuesTimes128WithBzero0) {
    frame(3, 1, false);
    state().stackSum[1][0][0] = 1.5f;   // 192
    state().stackSum[1][1][0] = -2.0f;  // −256
    state().stackSum[1][2][0] = 300;    // 38400 does not fit: the largest 16-bit value
    // Special data go to cal.fitc instead of the given cal.fit, while dark frames keep the given
    // name, .fts included.
    WriteFits(ctx(), path("cal.fit"), FitsSource::Special, 16);
    WriteFits(ctx(), path("dark.fit"), FitsSource::StackPlanes, 16, {.darkFrame = true});
    WriteFits(ctx(), path("dark32.fts"), FitsSource::StackPlanes, 32, {.darkFrame = true});
    EXPECT_FALSE(fs::exists(dir / "cal.fit"));
    for (const char* name : {"cal.fitc", "dark.fit", "dark32.fts"}) {
        SCOPED_TRACE(name);
        const std::string f = ReadBytes(dir / name);
        // All three carry BZERO 0 and the CALSCALE card, in 16 bits or, for dark32.fts, 32.
        ExpectHeader(f, name == std::string("dark32.fts") ? "32" : "16", 3, 1, "0", true);
        const FitsImage img = ReadFitsImage(dir / name, false);
        EXPECT_EQ(img.data[0][0], 192);
        EXPECT_EQ(img.data[1][0], -256);
        // 300 × 128 = 38400 fits only in 32 bits; in 16 bits it is clipped to 32767.
        EXPECT_EQ(img.data[2][0], name == std::string("dark32.fts") ? 38400 : 32767);
    }
}

TEST_F(FitsWriteTest, RegionOfInterestIsWrittenWithTheScaleOfTheWholeFrame) {
    frame(6, 5, false);
    state().stackSum[1][0][0] = 110;  // outside the region, sets the maximum
    state().stackSum[1][2][3] = 55;   // bottom left of the region
    state().roiActive = true;
    // Right and bottom are exclusive: the region covers x 2..4 and y 1..3, the 3 × 3 size in the
    // header.
    state().roiLeft = 2, state().roiTop = 1, state().roiRight = 5, state().roiBottom = 4;
    WriteFits(ctx(), path("roi.fit"), FitsSource::StackPlanes, 16);
    const std::string f = ReadBytes(dir / "roi.fit");
    ExpectHeader(f, "16", 3, 3, "32768");
    // Region sample (2, 3) comes first as its bottom left. Its 55, scaled against the frame's
    // maximum 110 (c = 121), gives −2979, the same value as in the full-frame test.
    EXPECT_EQ(f.substr(2880, 2), Be16(-2979));

    state().roiRight = 99, state().roiBottom = 99;  // cut to the frame
    WriteFits(ctx(), path("roi.fit"), FitsSource::StackPlanes, 16);
    // Right and bottom are cut to the 6 × 5 frame, so the width is 6 − 2 = 4.
    EXPECT_EQ(ReadFitsImage(dir / "roi.fit", false).width, 4);
    state().roiLeft = state().roiRight = 3;
    // Left equal to right leaves an empty region, which throws Failure.
    EXPECT_THROW(WriteFits(ctx(), path("roi.fit"), FitsSource::StackPlanes, 16), Failure);
}

TEST_F(FitsWriteTest, AFileThatCannotBeCreatedStopsTheSave) {
    frame(2, 2, true);
    // The folder does not exist, so creating the first channel's file fails.
    const auto written = WriteFits(ctx(), (dir / "no/such/folder/m.fit").string(), FitsSource::StackPlanes, 16);
    EXPECT_TRUE(written.empty());
    ASSERT_EQ(host.messages.size(), 1u);  // not once per channel
    EXPECT_EQ(host.messages[0].title, "FIT not SAVED");
    // With the system's reason.
    EXPECT_EQ(host.messages[0].text.rfind("An error occured during fitsave: ", 0), 0u) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find("No such file or directory"), std::string::npos) << host.messages[0].text;

    // With the blue plane emptied the colour save throws Failure, and no red file appears.
    state().stackSum[2].clear();
    EXPECT_THROW(WriteFits(ctx(), path("m.fit"), FitsSource::StackPlanes, 16), Failure);
    EXPECT_FALSE(fs::exists(dir / "m_R.fit"));  // checked before anything is written
}

// ---------------------------------------------------------------- frames of a sequence

class FitsFrameTest : public test::EngineFixture {
protected:
    // Writes the bytes under the test folder and returns the full path.
    std::string file(const std::string& name, const std::string& bytes) { return dir.write(name, bytes).string(); }
    // A 3 × 2 16-bit frame with BZERO 32768; `base` shifts every physical value.
    std::string frame16(const std::string& name, int base) {
        std::string data;
        // Physical values are shifted by base, capped at 65535, then stored less 32768 so that
        // BZERO 32768 restores them; with base 20, 0 becomes 20 and 65535 stays 65535.
        for (int v : {0, 1000, 32768, 65535, 40000, 5}) data += Be16(std::min(v + base, 65535) - 32768);
        return file(name, Fits(Keys(16, 3, 2, "32768.0"), data));
    }
};

TEST_F(FitsFrameTest, SelectingAFitsSequenceDecodesValuesPreviewAndSampleRange) {
    const std::vector<std::string> names = {frame16("m1.fit", 0), frame16("m2.fit", 10), frame16("m3.fit", 20)};
    state().batchMode = true;
    // In batch mode Select answers its own questions, and the selection decodes the first frame,
    // m1.fit, into state.
    ASSERT_EQ(engine->Select(names), SelectionOutcome::Sequence);
    ProcessingState& s = state();
    EXPECT_TRUE(s.isFits);
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_EQ(s.frameWidth, 3);
    EXPECT_EQ(s.frameHeight, 2);
    EXPECT_EQ(s.lastDecodedSize[static_cast<size_t>(SourceKind::Fits)].width, 3);
    // The stored bottom row is 0, 1000, 32768.
    EXPECT_EQ(s.FloatFrame.columns(), 3);
    EXPECT_EQ(s.FloatFrame[0][1], 0);
    EXPECT_EQ(s.FloatFrame[2][1], 32768);
    EXPECT_EQ(s.FloatFrame[0][0], 65535);
    EXPECT_EQ(s.sampleMin, 0);
    EXPECT_EQ(s.sampleMax, 65535);
    // lo and hi are the smallest and largest physical values of the decoded frame.
    EXPECT_EQ(s.sampleInfo, "16bits, lo:0 hi:65535");
    EXPECT_EQ(s.fitsBitpix, 16);
    // preview = round((v − min) / (max − min + 1) × 255): 32768 → 127.5 → 128, 65535 → 255.
    const uint8_t* mid = s.FrameBitmap.pixel(2, 1);
    // A single-plane frame gives the same grey in all three preview channels.
    EXPECT_EQ(mid[0], 128);
    EXPECT_EQ(mid[1], 128);
    EXPECT_EQ(mid[2], 128);
    EXPECT_EQ(s.FrameBitmap.pixel(0, 0)[1], 255);
    EXPECT_EQ(s.FrameBitmap.pixel(1, 1)[1], 4);  // 1000 / 65536 × 255 = 3.9
    EXPECT_EQ(s.currentChannel, 1);               // no name ending: green
    EXPECT_FALSE(s.channelKnown);

    // Frame 2 is m3.fit with base 20; its capped 65535 keeps hi at 65535.
    DecodeFrame(ctx(), 2);
    EXPECT_EQ(s.FloatFrame[0][1], 20);
    EXPECT_EQ(s.sampleInfo, "16bits, lo:20 hi:65535");
}

TEST_F(FitsFrameTest, ChannelComesFromNameTagsAndEndings) {
    struct Case {
        const char* name;
        int channel;
        bool luminance;
    };
    // Tags .Red, .green and .BLUE match in any case, _B and _l endings work for .fit and .fits,
    // and channel 3 is luminance.
    const Case cases[] = {
        {"jup.Red.fit", 0, false}, {"jup.green.fit", 1, false}, {"jup.BLUE.fit", 2, false},
        {"jup.luminance.fit", 3, true}, {"jup_B.fit", 2, false}, {"jup_l.fits", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state().batchMode = true;
        // A second file, named with an x in front, makes the selection a sequence.
        ASSERT_EQ(engine->Select({frame16(c.name, 0), frame16(std::string("x") + c.name, 0)}),
                  SelectionOutcome::Sequence);
        // The luminance controls are reset before each decode, so the checks see what decoding
        // sets.
        controls().LumiChannelUse.visible = false;
        controls().LRGB.checked = false;
        DecodeFrame(ctx(), 0);
        EXPECT_EQ(state().currentChannel, c.channel);
        EXPECT_TRUE(state().channelKnown);
        EXPECT_TRUE(controls().Colourstack.checked);
        EXPECT_EQ(controls().LumiChannelUse.visible, c.luminance);
        EXPECT_EQ(controls().LRGB.checked, c.luminance);
    }
}

TEST_F(FitsFrameTest, StretchFlagFollowsADefaultSettingAfterEveryFrame) {
    state().batchMode = true;
    ASSERT_EQ(engine->Select({frame16("a.fit", 0), frame16("b.fit", 1)}), SelectionOutcome::Sequence);
    EXPECT_TRUE(state().stretchIntensity);  // the batch answer to the selection's question
    // Index 2 turns stretching off after each decoded frame.
    controls().Fittifstretch.itemIndex = 2;
    DecodeFrame(ctx(), 1);
    EXPECT_FALSE(state().stretchIntensity);
    controls().Fittifstretch.itemIndex = 0;  // "Always Ask" leaves the flag as it is
    state().stretchIntensity = true;
    DecodeFrame(ctx(), 0);
    EXPECT_TRUE(state().stretchIntensity);
    controls().Fittifstretch.itemIndex = 2;
    state().stretchIntensity = true;
    // Index 2 clears the flag again even after it was set by hand.
    DecodeFrame(ctx(), 0);
    EXPECT_FALSE(state().stretchIntensity);
}

TEST_F(FitsFrameTest, BrokenOrMissingFramesLeaveThePreviousFrame) {
    state().batchMode = true;
    const std::string b = frame16("b.fit", 0);
    ASSERT_EQ(engine->Select({frame16("a.fit", 7), b}), SelectionOutcome::Sequence);
    // Frame 0 is a.fit with base 7; its values, preview and info are the reference every failure
    // must leave in place.
    DecodeFrame(ctx(), 0);
    const ProcessingState& s = state();
    const std::vector<float> values(s.FloatFrame.data(), s.FloatFrame.data() + 6);
    const Bitmap24 preview = s.FrameBitmap;
    const std::string info = s.sampleInfo;

    struct Case {
        const char* what;
        std::string bytes;  // empty name: the file is removed
        std::string title;
    };
    // Truncated keeps 5 of the 12 data bytes (2885 − 2880), and hostile size claims 100000 ×
    // 100000. Missing runs last, because it deletes b.fit.
    const Case cases[] = {
        {"zero bytes", "", "Fits format error"},
        {"truncated", Fits(Keys(16, 3, 2), Be16(1)).substr(0, 2885), "Fits format error"},
        {"hostile size", Fits(Keys(16, 100000, 100000), Be16(1)), "Fits format error"},
        {"BITPIX 64", Fits(Keys(64, 3, 2), std::string(48, '\0')), "Fits format error"},
        // Every sample a NaN or an infinity: nothing but black to stack.
        {"no number", Fits(Keys(-32, 3, 2), BeFloat(std::nanf("")) + BeFloat(INFINITY) + BeFloat(-INFINITY) +
                                                BeFloat(std::nanf("")) + BeFloat(std::nanf("")) + BeFloat(INFINITY)),
         "Fits format error"},
        {"missing", "", "Missing file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every other case overwrites b.fit with the broken bytes; the missing case deletes it
        // instead.
        if (c.title == "Missing file") fs::remove(b);
        else file("b.fit", c.bytes);
        try {
            DecodeFrame(ctx(), 1);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.title(), c.title);
            if (c.what == std::string("BITPIX 64")) {
                EXPECT_EQ(f.text(), "Unsupported fits format");
            }
        }
        // Only the first 6 floats, the 3 × 2 frame, are compared.
        EXPECT_EQ(std::vector<float>(s.FloatFrame.data(), s.FloatFrame.data() + 6), values);
        EXPECT_EQ(s.FloatFrame.columns(), 3);
        EXPECT_EQ(s.FrameBitmap, preview);
        EXPECT_EQ(s.sampleInfo, info);
    }
}

TEST_F(FitsFrameTest, FramesTallerThan6216RowsKeepTheTopRowsInBothBuffers) {
    // 2 × 7000, BITPIX 8: the stored (bottom) rows are 1, the top 6216 rows 200 and 100.
    std::string data(2 * (7000 - 6216), '\1');
    // The first 784 stored rows (7000 − 6216) are the bottom ones and hold 1. The rest run from
    // display row 6215 up to row 0, the top, which alone holds 200.
    for (int y = 6215; y >= 0; --y) data += std::string(2, static_cast<char>(y == 0 ? 200 : 100));
    state().batchMode = true;
    ASSERT_EQ(engine->Select({file("tall.fit", Fits(Keys(8, 2, 7000), data)), file("tall2.fit", Fits(Keys(8, 2, 7000), data))}),
              SelectionOutcome::Sequence);
    const ProcessingState& s = state();
    // sourceHeight keeps the file's 7000 rows while frameHeight is the kept 6216.
    EXPECT_EQ(s.sourceHeight, 7000);
    EXPECT_EQ(s.frameHeight, 6216);
    EXPECT_EQ(s.FrameBitmap.height(), 6216);
    EXPECT_EQ(s.FloatFrame.rows(), 6216);
    EXPECT_EQ(s.FloatFrame[1][0], 200);
    EXPECT_EQ(s.FloatFrame[1][6215], 100);
    EXPECT_EQ(s.sampleMin, 100);  // the rows cut away do not count
    EXPECT_EQ(s.sampleInfo, "8bits, lo:100 hi:200");
}

}  // namespace
}  // namespace corvane
