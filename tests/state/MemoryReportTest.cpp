/*
 * Tests the memory report: parsing of meminfo text, the megabyte label, live process memory, and
 * the label on the about page. `ParseMemInfo` must be valid only with a usable total, it takes the
 * available figure with a fallback, and it yields a load percentage. `MemoryReportText` rounds
 * bytes to whole megabytes with ties to even.
 */
#include <gtest/gtest.h>

#include <vector>

#include "state/MemoryReport.h"
#include "support/EngineFixture.h"

namespace corvane {
namespace {

TEST(MemoryReportTest, MemInfoTextGivesTotalAvailableAndLoad) {
    struct Case {
        const char* name;
        const char* text;
        bool valid;
        uint64_t availableKb;
        int load;
    };
    const Case cases[] = {
        {"current kernel", "MemTotal:        8000000 kB\nMemFree:  100 kB\nMemAvailable:    2000000 kB\n", true,
         2000000, 75},
        {"no MemAvailable: free + buffers + cached",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n", true, 400, 60},
        {"no final newline, tabs", "MemAvailable:\t512 kB\nMemTotal:\t1024", true, 512, 50},
        {"more available than total", "MemTotal: 100 kB\nMemAvailable: 200 kB\n", true, 100, 0},
        {"longer key is not the key", "MemTotalX: 5 kB\nMemAvailable: 1 kB\n", false, 0, 0},
        {"no total", "MemFree: 100 kB\nMemAvailable: 100 kB\n", false, 0, 0},
        {"not a number", "MemTotal: lots kB\nMemAvailable: 100 kB\n", false, 0, 0},
        {"key at the end", "MemAvailable: 100 kB\nMemTotal:", false, 0, 0},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"overflow", "MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryStatus m = ParseMemInfo(c.text);
        EXPECT_EQ(m.valid, c.valid);
        EXPECT_EQ(m.availableKb, c.availableKb);
        EXPECT_EQ(m.loadPercent(), c.load);
    }
    // Binary rubbish with embedded zeros.
    const char raw[] = "\0MemTotal\0:\xff\n:::\n\n";
    // The explicit length keeps the embedded zeros that a plain string conversion would cut off.
    const std::string junk(raw, sizeof raw - 1);
    EXPECT_FALSE(ParseMemInfo(junk).valid);
}

TEST(MemoryReportTest, ReportTextRoundsToWholeMegabytesTiesToEven) {
    EXPECT_EQ(MemoryReportText(0), " Memory Used: 0MB ");
    // 1572864 bytes is 1.5 MB, which rounds to 2.
    EXPECT_EQ(MemoryReportText(1572864), " Memory Used: 2MB ");  // 1.5
    // 2621440 bytes is 2.5 MB, which ties to the even 2.
    EXPECT_EQ(MemoryReportText(2621440), " Memory Used: 2MB ");  // 2.5
    EXPECT_EQ(MemoryReportText(3 * 1048576 + 600000), " Memory Used: 4MB ");
}

TEST(MemoryReportTest, ImageBuffersCountAsMemoryInUse) {
    const uint64_t before = ProcessMemoryInUse();
    // Filling 64 MB with ones touches every page, so the memory is really in use.
    std::vector<uint8_t> buffer(64u << 20, 1);
    const uint64_t during = ProcessMemoryInUse();
    // A 4 MB margin allows for other changes in the process's memory between the two readings.
    EXPECT_GE(during, before + (60u << 20));
    // Reading the buffer after the measurement keeps it in use until then.
    EXPECT_EQ(buffer[12345], 1);
}

class ReportMemoryTest : public test::EngineFixture {};

TEST_F(ReportMemoryTest, WritesTheAboutPageLabel) {
    ReportMemory(ctx());
    const std::string& caption = controls().MemoryReport.caption;
    // The caption must start with the report prefix and end with "MB ".
    EXPECT_EQ(caption.rfind(" Memory Used: ", 0), 0u) << caption;
    EXPECT_EQ(caption.substr(caption.size() - 3), "MB ");
}

}  // namespace
}  // namespace corvane
