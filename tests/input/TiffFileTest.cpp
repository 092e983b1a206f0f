#include "input/TiffFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::TempDir;

uint32_t Le(const std::string& f, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f.at(at + i));
    return v;
}

struct Field {
    uint16_t type;
    uint32_t count;
    uint32_t value;
    bool operator==(const Field&) const = default;
};

// A minimal reader of what a baseline TIFF reader needs: the byte order, the first
// directory (entries in ascending tag order) and single-valued fields.
std::map<uint16_t, Field> Directory(const std::string& f) {
    EXPECT_EQ(f.substr(0, 4), std::string("II*\0", 4));
    const size_t ifd = Le(f, 4, 4);
    const uint16_t n = static_cast<uint16_t>(Le(f, ifd, 2));
    std::map<uint16_t, Field> fields;
    uint16_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + i * 12;
        const auto tag = static_cast<uint16_t>(Le(f, e, 2));
        EXPECT_GT(tag, previous) << "tags must ascend";
        previous = tag;
        const auto type = static_cast<uint16_t>(Le(f, e + 2, 2));
        // SHORT values sit left-justified in the 4-byte field, the rest of it zero.
        const uint32_t value = type == 3 ? Le(f, e + 8, 2) : Le(f, e + 8, 4);
        if (type == 3) {
            EXPECT_EQ(Le(f, e + 10, 2), 0u) << tag;
        }
        fields[tag] = {type, Le(f, e + 4, 4), value};
    }
    EXPECT_EQ(Le(f, ifd + 2 + n * 12, 4), 0u) << "a single directory";
    return fields;
}

TEST(TiffWrite, FortyEightBitFileHasTheBaselineDirectoryAndOneStripOfTheTopLeftPixels) {
    struct Case {
        int imageW, imageH, w, h;
    };
    // The 16-bit images carry a spare column and row; callers choose whether to write them.
    for (const Case c : {Case{4, 3, 3, 2}, Case{101, 51, 101, 51}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image48 img(c.imageW, c.imageH);
        for (int y = 0; y < c.imageH; ++y)
            for (int x = 0; x < c.imageW; ++x)
                for (int s = 0; s < 3; ++s) img.pixel(x, y)[s] = static_cast<uint16_t>(x * 1000 + y * 100 + s * 0x101 + 0x8000);
        TempDir dir;
        WriteTiff48(dir / "out.tif", img, c.w, c.h);
        const std::string f = ReadWholeFile(dir / "out.tif");
        const uint32_t strip = static_cast<uint32_t>(c.w * c.h * 6);
        ASSERT_EQ(f.size(), 182u + strip);
        EXPECT_EQ(Le(f, 4, 4), 8u);
        EXPECT_EQ(Le(f, 8, 2), 14u);

        const std::map<uint16_t, Field> expected = {
            {254, {4, 1, 0}},   {256, {3, 1, static_cast<uint32_t>(c.w)}},
            {257, {3, 1, static_cast<uint32_t>(c.h)}}, {258, {3, 1, 16}}, {259, {3, 1, 1}},
            {262, {3, 1, 2}},   {266, {3, 1, 1}},    {273, {4, 1, 182}}, {274, {3, 1, 1}},
            {277, {3, 1, 3}},   {278, {3, 1, static_cast<uint32_t>(c.h)}}, {279, {4, 1, strip}},
            {284, {3, 1, 1}},   {317, {3, 1, 1}},
        };
        const auto fields = Directory(f);
        EXPECT_EQ(fields, expected);

        // Read the pixels back the way a reader would: from the strip offset, rows from
        // the top, samples little-endian in red, green, blue order.
        const uint32_t at = fields.at(273).value;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int s = 0; s < 3; ++s)
                    ASSERT_EQ(Le(f, at + ((static_cast<size_t>(y) * c.w + x) * 3 + s) * 2, 2), img.pixel(x, y)[s])
                        << x << "," << y << " sample " << s;
    }
}

TEST(TiffWrite, SizesBeyondTheImageAreRefusedAndLeaveTheOldFile) {
    TempDir dir;
    const auto path = dir.write("keep.tif", "old");
    const Image48 img(5, 4);
    for (auto [w, h] : {std::pair{6, 4}, {5, 5}, {0, 4}, {5, -1}}) {
        EXPECT_THROW(WriteTiff48(path, img, w, h), Failure) << w << "x" << h;
        EXPECT_EQ(ReadWholeFile(path), "old");
    }
    WriteTiff48(path, img, 5, 4);
    EXPECT_EQ(ReadWholeFile(path).size(), 182u + 5 * 4 * 6);
}

}  // namespace
}  // namespace corvane
