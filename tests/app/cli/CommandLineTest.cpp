/*
 * Runs the command-line tool end to end through a shell, mostly on sequences written by the sample
 * maker: info on sequences, a raw file and a TIFF; align and rank checked against the maker's
 * truth.csv; then stack, wavelets, process and batch runs. Nearly every test also passes arguments
 * that must fail and checks the status, 1 for an input that cannot be read and 2 for bad usage in
 * the cases shown, and that no output file is left. CsvRows parses the tool's CSV output, while
 * GreenDifference and CentreColour compare the pictures written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <cstdio>
#include <string>

#include "input/PngFile.h"
#include "input/TiffFile.h"
#include "support/CommandShell.h"
#include "support/DngWriter.h"
#include "support/TempDir.h"

namespace corvane {
namespace {

using test::CommandRun;
using test::kCli;
using test::kMakeSample;
using test::Shell;

TEST(CorvaneCliInfo, DescribesAGeneratedSequence) {
    test::TempDir dir;
    const CommandRun made = Shell(kMakeSample + " --out '" + (dir / "seq").string() +
                               "' --format png --frames 6 --width 96 --height 64 --colour --seed 3",
                           dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // The closing quote comes before /frame_*.png, so the shell expands the pattern into the six
    // frame names.
    const CommandRun info = Shell(kCli + " info '" + (dir / "seq").string() + "'/frame_*.png", dir.path());
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("kind: PNG"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("frames: 6"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("size: 96x64"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("colour: colour"), std::string::npos) << info.output;
    // The last folder is remembered in the user's store.
    EXPECT_TRUE(std::filesystem::exists(dir / "corvane/registry.ini"));
}

TEST(CorvaneCliInfo, DescribesAPortraitRawFileAndATiff) {
    test::TempDir dir;
    test::DngSpec s;
    // The tool is expected to report the turned size, 24 x 32.
    s.orientation = 6;  // turned 90°: 24 wide, 32 high
    // A ramp of raw values, so the file holds real data rather than a flat level.
    test::WriteDng(dir / "x.dng", s, [](int x, int y) { return static_cast<uint16_t>(500 + 10 * x + 7 * y); });
    // An all-default 40 x 30 picture is enough, since only its kind and size are checked.
    WriteTiff48(dir / "x.tif", Image48(40, 30), 40, 30);
    struct Case {
        const char* file;
        const char* kind;
        const char* size;
    } cases[] = {{"x.dng", "kind: RAW (16 bit)", "size: 24x32"}, {"x.tif", "kind: TIF", "size: 40x30"}};
    for (const Case& c : cases) {
        const CommandRun info = Shell(kCli + " info '" + (dir / c.file).string() + "'", dir.path());
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find(c.kind), std::string::npos) << info.output;
        EXPECT_NE(info.output.find(c.size), std::string::npos) << info.output;
    }
}

TEST(CorvaneCliInfo, SettingsThatCannotBeStoredOnlyWarn) {
    test::TempDir dir;
    const CommandRun made = Shell(kMakeSample + " --out '" + (dir / "seq").string() +
                                      "' --format png --frames 3 --width 64 --height 48 --seed 2",
                                  dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // The configuration folder would have to be made inside a file.
    dir.write("blocked", "a file");
    // The directory argument is the file just written, so no configuration folder can be made
    // under it; info must still succeed and only warn.
    const CommandRun info = Shell(kCli + " info '" + (dir / "seq").string() + "'/frame_*.png", dir / "blocked");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("frames: 3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("without storing its settings"), std::string::npos) << info.output;
}

TEST(CorvaneCliInfo, FailuresGiveTheMessageAndANonZeroStatus) {
    test::TempDir dir;
    // A few bytes that begin like a bitmap but hold no image.
    const auto bad = dir.write("broken.bmp", "BM\x10\x00");
    struct Case { std::string args; int status; const char* text; };
    const Case cases[] = {
        {"info '" + (dir / "none.png").string() + "'", 1, "Missing file: non existing file :"},
        {"info '" + bad.string() + "' '" + bad.string() + "'", 1, "File error"},
        {"info", 2, "name at least one file"},
        {"frobnicate", 2, "unknown command"},
    };
    for (const Case& c : cases) {
        const CommandRun r = Shell(kCli + " " + c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    }
}

// Splits text at each newline and keeps only lines holding a comma, each split at every comma:
// "a,,b" gives {"a", "", "b"}. A last line without a newline is still read, and no quoting is
// understood.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find(',') == std::string::npos) continue;  // not a CSV line (stderr notes)
        std::vector<std::string> cells;
        size_t p = 0;
        while (true) {
            const size_t q = line.find(',', p);
            // For the last cell q is npos, so the rest of the line is taken.
            cells.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(CorvaneCliAlign, RecoversTheGeneratedShiftsAndRanksTheFrames) {
    test::TempDir dir;
    const std::string seq = (dir / "seq").string();
    // Whole-pixel shifts with no seeing and no noise, so the found shifts should equal the true
    // ones once rounded.
    ASSERT_EQ(Shell(kMakeSample + " --out '" + seq + "' --frames 12 --width 240 --height 180 --grey --whole-pixels "
                        "--seeing-min 0 --seeing-max 0 --noise 0 --seed 4",
                    dir.path()).status,
              0);
    const CommandRun aligned =
        Shell(kCli + " align '" + seq + "'/frame_*.png --feature 120,90 --box 64", dir.path(), true);
    ASSERT_EQ(aligned.status, 0) << aligned.output;
    const auto rows = CsvRows(aligned.output);
    const CommandRun truthFile = Shell("cat '" + seq + "/truth.csv'", dir.path());
    const auto truth = CsvRows(truthFile.output);
    // A header plus twelve frames; row k of both tables belongs to frame k − 1.
    ASSERT_EQ(rows.size(), 13u) << aligned.output;
    ASSERT_EQ(truth.size(), 13u);
    EXPECT_EQ(rows[0][0], "frame");
    // Ten columns, with the whole shifts dx, dy in columns 1 and 2 and sx, sy in 8 and 9.
    ASSERT_EQ(rows[0].size(), 10u);
    EXPECT_EQ(rows[0][8], "sx");
    EXPECT_EQ(rows[0][9], "sy");
    for (size_t k = 1; k < rows.size(); ++k) {
        // The true shifts are stored as decimals and rounded before they are compared.
        EXPECT_EQ(std::stoi(rows[k][1]), std::lround(std::stod(truth[k][1]))) << "frame " << k - 1;
        EXPECT_EQ(std::stoi(rows[k][2]), std::lround(std::stod(truth[k][2]))) << "frame " << k - 1;
        // Without --subpixel sx, sy are the whole shifts.
        EXPECT_EQ(std::stod(rows[k][8]), std::stoi(rows[k][1]));
        EXPECT_EQ(std::stod(rows[k][9]), std::stoi(rows[k][2]));
    }

    // With --subpixel, sx and sy follow fractional true shifts on frames with seeing and
    // noise; dx and dy stay the whole shifts of a run without it.
    const std::string fine = (dir / "fine").string();
    ASSERT_EQ(Shell(kMakeSample + " --out '" + fine + "' --frames 8 --width 240 --height 180 --grey "
                        "--seeing-min 1.5 --seeing-max 2 --noise 3 --seed 6",
                    dir.path()).status,
              0);
    const std::string fineArgs = " align '" + fine + "'/frame_*.png --feature 120,90 --box 64";
    // The same alignment without --subpixel, as a baseline for the whole shifts.
    const auto wholeRows = CsvRows(Shell(kCli + fineArgs, dir.path(), true).output);
    const CommandRun subpixel = Shell(kCli + fineArgs + " --subpixel", dir.path(), true);
    ASSERT_EQ(subpixel.status, 0) << subpixel.output;
    const auto fineRows = CsvRows(subpixel.output);
    const auto fineTruth = CsvRows(Shell("cat '" + fine + "/truth.csv'", dir.path()).output);
    ASSERT_EQ(fineRows.size(), 9u);
    ASSERT_EQ(wholeRows.size(), 9u);
    ASSERT_EQ(fineTruth.size(), 9u);
    double sq = 0;
    for (size_t k = 1; k < fineRows.size(); ++k) {
        // dx and dy are compared as text, so the two runs must print exactly the same.
        EXPECT_EQ(fineRows[k][1], wholeRows[k][1]) << "frame " << k - 1;
        EXPECT_EQ(fineRows[k][2], wholeRows[k][2]) << "frame " << k - 1;
        for (int axis = 0; axis < 2; ++axis) {
            const double e = std::stod(fineRows[k][8 + axis]) - std::stod(fineTruth[k][1 + axis]);
            // Every axis of every frame must be within half a pixel of the truth.
            EXPECT_LT(std::abs(e), 0.5) << "frame " << k - 1 << " axis " << axis;
            sq += e * e;
        }
    }
    // Root-mean-square error over 8 frames × 2 axes = 16 values.
    EXPECT_LT(std::sqrt(sq / 16), 0.25);

    const std::string rankArgs = " rank '" + seq + "'/frame_*.png --feature 120,90 --box 64 --quality deviation "
                                 "--lowest-quality 50";
    const CommandRun ranked = Shell(kCli + rankArgs, dir.path());
    ASSERT_EQ(ranked.status, 0) << ranked.output;
    EXPECT_NE(ranked.output.find("quality Deviation"), std::string::npos) << ranked.output;
    EXPECT_NE(ranked.output.find("limit: rank"), std::string::npos) << ranked.output;
    // The third column must not rise from one row to the next.
    const auto rankRows = CsvRows(Shell(kCli + rankArgs, dir.path(), true).output);
    ASSERT_EQ(rankRows.size(), 13u);
    for (size_t r = 2; r < rankRows.size(); ++r) EXPECT_GE(std::stod(rankRows[r - 1][2]), std::stod(rankRows[r][2]));

    // An unknown quality name is a usage error, status 2.
    const CommandRun bad = Shell(kCli + " align '" + seq + "'/frame_*.png --feature 120,90 --quality sharpest", dir.path());
    EXPECT_EQ(bad.status, 2);
    // A feature at (5, 5) leaves no room for the box, so the run fails with status 1.
    const CommandRun border = Shell(kCli + " align '" + seq + "'/frame_*.png --feature 5,5", dir.path());
    EXPECT_EQ(border.status, 1);
    EXPECT_NE(border.output.find("too close to the border"), std::string::npos);
}

TEST(CorvaneCliStack, WritesTheStackOrNothing) {
    test::TempDir dir;
    const std::string seq = (dir / "seq").string();
    ASSERT_EQ(Shell(kMakeSample + " --out '" + seq + "' --frames 16 --width 200 --height 150 --seed 8", dir.path()).status, 0);
    // The output's folder is made when missing, as process does.
    const std::string out = (dir / "results/night 1/result.tif").string();
    const CommandRun run = Shell(kCli + " stack '" + seq + "'/frame_*.png --feature 100,75 --box 64 --keep-percent 25 -o '" +
                                     out + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    // 25 % of 16 frames is 4.
    EXPECT_NE(run.output.find("stacked 4 of 16 frames (200x150)"), std::string::npos) << run.output;
    // Larger than 200 × 150 × 6 bytes, the size of the bare 16-bit RGB samples.
    EXPECT_GT(std::filesystem::file_size(out), 200u * 150 * 6);

    struct Case { std::string args; int status; };
    const Case cases[] = {
        {"stack '" + (dir / "none.png").string() + "' --feature 1,1 --keep 1 -o '" + (dir / "x.png").string() + "'", 1},
        {"stack '" + seq + "'/frame_*.png --feature 100,75 --keep 2 -o '" + (dir / "x.gif").string() + "'", 2},
        {"stack '" + seq + "'/frame_*.png --feature 100,75 -o '" + (dir / "x.png").string() + "'", 2},
    };
    for (const Case& c : cases) {
        const CommandRun r = Shell(kCli + " " + c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    }
    // None of the failing cases may leave a picture.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
}

// Sum of |difference| of the green samples of two 16-bit pictures of the same size.
double GreenDifference(const std::string& a, const std::string& b) {
    Bitmap24 ba, bb;
    Image48 wa, wb;
    ReadPng(a, ba, &wa);
    ReadPng(b, bb, &wb);
    // Pictures of different sizes return −1 rather than a sum.
    if (wa.width() != wb.width() || wa.height() != wb.height()) return -1;
    double sum = 0;
    for (int y = 0; y < wa.height(); ++y)
        for (int x = 0; x < wa.width(); ++x) sum += std::abs(wa.row(y)[x * 3 + 1] - wb.row(y)[x * 3 + 1]);
    return sum;
}

TEST(CorvaneCliWavelets, SharpensAStackWithWeightsOrAScheme) {
    test::TempDir dir;
    const std::string seq = (dir / "seq").string();
    ASSERT_EQ(Shell(kMakeSample + " --out '" + seq + "' --frames 12 --width 200 --height 150 --seed 4", dir.path()).status, 0);
    const std::string stack = (dir / "stack.png").string();
    const std::string align = kCli + " stack '" + seq + "'/frame_*.png --feature 100,75 --box 64 --keep 6";
    ASSERT_EQ(Shell(align + " -o '" + stack + "'", dir.path()).status, 0);

    // Weights on the fine layers, then the same through a scheme file: the same picture;
    // in one go from the frames: the same but for the stack's rounding to 16 bits on saving.
    const std::string byWeights = (dir / "w.png").string(), byScheme = (dir / "s.png").string(),
                      direct = (dir / "d.png").string();
    CommandRun run = Shell(kCli + " wavelets '" + stack + "' --weights 3,2,1.5,1,1,1 -o '" + byWeights + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("sharpened 200x150"), std::string::npos) << run.output;
    // Over 200 × 150 pixels this means more than one 16-bit level of change per pixel on average.
    EXPECT_GT(GreenDifference(stack, byWeights), 200.0 * 150);  // on average over 1 in 65535 per pixel

    std::FILE* f = std::fopen((dir / "fine.cwv").c_str(), "w");
    // The test expects this scheme to equal the weights 3, 2, 1.5, 1, 1, 1: sliders 30, 20 and 15
    // for layers 1..3, and layers 4..6 left at their defaults.
    std::fputs("[scheme]\nitemindex=1\ninitial=1\nstep=0\n[method]\nitemindex=0\n[checkbox]\nlayer1=1\nlayer2=1\n"
               "layer3=1\nlayer4=1\nlayer5=1\nlayer6=1\n[slider]\nlayer1=30\nlayer2=20\nlayer3=15\n", f);
    std::fclose(f);
    run = Shell(kCli + " wavelets '" + stack + "' --scheme '" + (dir / "fine.cwv").string() + "' -o '" + byScheme + "'",
                dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    // Weights and scheme must give identical pictures.
    EXPECT_EQ(GreenDifference(byWeights, byScheme), 0.0);
    run = Shell(align + " --weights 3,2,1.5,1,1,1 -o '" + direct + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    // Mean difference per pixel under 0.002 × 65535, about 131 levels.
    EXPECT_LT(GreenDifference(byWeights, direct) / (200.0 * 150), 0.002 * 65535);

    struct Case { std::string args; int status; };
    const Case cases[] = {
        {"wavelets '" + stack + "' --weights 3,2,1 -o '" + (dir / "x.png").string() + "'", 2},
        {"wavelets '" + stack + "' --weights 3,2,1,1,1,1 -o '" + (dir / "x.gif").string() + "'", 2},
        {"wavelets '" + stack + "' --weights 3,2,1,1,1,1 --scheme '" + (dir / "fine.cwv").string() + "' -o '" +
             (dir / "x.png").string() + "'", 2},
        {"wavelets '" + stack + "' --scheme '" + (dir / "none.cwv").string() + "' -o '" + (dir / "x.png").string() + "'", 1},
        {"wavelets '" + (dir / "none.png").string() + "' --weights 1,1,1,1,1,1 -o '" + (dir / "x.png").string() + "'", 1},
        {"wavelets '" + stack + "' --linear 0,1 -o '" + (dir / "x.png").string() + "'", 2},
    };
    for (const Case& c : cases) {
        const CommandRun r = Shell(kCli + " " + c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

TEST(CorvaneCliProcess, RunsTheWholeJobOrWritesNothing) {
    test::TempDir dir;
    const std::string ser = (dir / "in").string();
    // Forty grey frames in one SER file named after the prefix, night.ser.
    ASSERT_EQ(Shell(kMakeSample + " --out '" + ser + "' --format ser --grey --frames 40 --width 240 --height 180 "
                        "--seed 6 --prefix night",
                    dir.path()).status,
              0);
    const std::string out = (dir / "out").string();
    const std::string table = (dir / "frames.csv").string();
    const CommandRun run =
        Shell(kCli + " process '" + ser + "/night.ser' -o '" + out + "' --frames-csv '" + table + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"night_stack.png", "night_sharpened.png"})
        EXPECT_GT(std::filesystem::file_size(dir / "out" / name), 240u * 180 * 2) << name;
    EXPECT_NE(run.output.find("summary: 40 frames read, 4 kept, 4 stacked"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("feature      planet disc at"), std::string::npos) << run.output;
    // The frame table: a header, one line per frame, the four stacked frames marked.
    std::FILE* csv = std::fopen(table.c_str(), "r");
    ASSERT_NE(csv, nullptr);
    char line[256];
    int lines = 0, stacked = 0;
    while (std::fgets(line, sizeof line, csv)) {
        // The first line must be the exact header; a later line counts as stacked when its last
        // field, kept, is 1.
        if (lines++ == 0) EXPECT_STREQ(line, "frame,dx,dy,sx,sy,quality,rank,kept\n");
        else stacked += std::string(line).ends_with(",1\n");
    }
    std::fclose(csv);
    // The header plus one line for each of the 40 frames.
    EXPECT_EQ(lines, 41);
    EXPECT_EQ(stacked, 4);

    // A missing input, a file that is no SER: a message, a failing status and no outputs.
    std::FILE* f = std::fopen((dir / "broken.ser").c_str(), "wb");
    std::fputs("not a SER file at all", f);
    std::fclose(f);
    const std::string empty = (dir / "empty").string();
    // Each bad input must fail with a message and leave the output folder absent or empty.
    for (const std::string& input : {(dir / "missing.ser").string(), (dir / "broken.ser").string()}) {
        const CommandRun r = Shell(kCli + " process '" + input + "' -o '" + empty + "'", dir.path());
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_FALSE(r.output.empty());
        EXPECT_TRUE(!std::filesystem::exists(empty) || std::filesystem::is_empty(empty)) << input;
    }
    // --box 100 is rejected as bad usage.
    EXPECT_EQ(Shell(kCli + " process '" + ser + "/night.ser' --box 100", dir.path()).status, 2);
}

// Mean red/green and blue/green of the central square of a picture.
std::pair<double, double> CentreColour(const Bitmap24& b) {
    double r = 0, g = 0, bl = 0;
    // A 60 x 60 square around the centre.
    for (int y = b.height() / 2 - 30; y < b.height() / 2 + 30; ++y)
        for (int x = b.width() / 2 - 30; x < b.width() / 2 + 30; ++x) {
            bl += b.pixel(x, y)[0];
            g += b.pixel(x, y)[1];
            // Bitmap24 bytes are read in blue, green, red order.
            r += b.pixel(x, y)[2];
        }
    return {r / g, bl / g};
}

TEST(CorvaneCliStack, ABayerSerStacksToTheTrueColours) {
    test::TempDir dir;
    const std::string ser = (dir / "ser").string(), png = (dir / "png").string();
    const std::string common = " --frames 24 --width 240 --height 180 --seed 12";
    // Same seed, size and frame count for both, so the PNG frames give the true colours to compare
    // against the debayered SER stack.
    ASSERT_EQ(Shell(kMakeSample + " --out '" + ser + "' --format ser --bayer GB" + common, dir.path()).status, 0);
    ASSERT_EQ(Shell(kMakeSample + " --out '" + png + "' --format png" + common, dir.path()).status, 0);
    const std::string out = (dir / "stack.png").string();
    const CommandRun run = Shell(kCli + " stack '" + ser + "/frame.ser' --feature 120,90 --box 64 --keep 8 -o '" + out + "'",
                                 dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    Bitmap24 stacked, truth;
    ReadPng(out, stacked, nullptr);
    ReadPng(png + "/frame_0000.png", truth, nullptr);
    const auto [sr, sb] = CentreColour(stacked);
    const auto [tr, tb] = CentreColour(truth);
    // The stack's colour ratios must be within 5 % of the truth's.
    EXPECT_NEAR(sr, tr, 0.05 * tr) << "red/green";
    EXPECT_NEAR(sb, tb, 0.05 * tb) << "blue/green";
    EXPECT_GT(tr, 1.05);  // the planet really is coloured
}

TEST(CorvaneCliRun, ReplaysABatchFileOrStopsWithoutOutput) {
    test::TempDir dir;
    const std::string seq = (dir / "seq").string();
    ASSERT_EQ(Shell(kMakeSample + " --out '" + seq + "' --format ser --frames 12 --width 160 --height 120 --seed 5",
                    dir.path()).status, 0);
    // Lower-case names as typed; the runner upper-cases them and finds the files.
    dir.write("run.c5b", "select " + seq + "/frame.ser\r\nALIGN\r\nLIMIT 0\r\nSTACK 8\r\nsavestack jup.png\r\n");
    const CommandRun run = Shell(kCli + " run '" + (dir / "run.c5b").string() + "'", dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    Bitmap24 stacked;
    ReadPng((dir / "seq/JUP.PNG").string(), stacked, nullptr);
    EXPECT_EQ(stacked.width(), 160);
    EXPECT_EQ(stacked.height(), 120);

    dir.write("missing.c5b", "SELECT " + (dir / "none.ser").string() + "\r\nALIGN\r\nSTACK\r\nSAVESTACK " +
                             (dir / "OUT.PNG").string() + "\r\n");
    // Even with --quiet the missing-file message must be printed, and nothing may be saved.
    const CommandRun missing = Shell(kCli + " run --quiet '" + (dir / "missing.c5b").string() + "'", dir.path());
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("Missing file: non existing file :"), std::string::npos) << missing.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.PNG"));
    // run without a file is a usage error.
    EXPECT_EQ(Shell(kCli + " run", dir.path()).status, 2);

    // Binary junk runs nothing, which is no success; a terminal escape in a path is not
    // passed on to the terminal.
    dir.write("junk.c5b", std::string("\x01\x7f\xfe\xffjunk\r\n\x1b]0;title\x07\r\n") + std::string(200, '\x02'));
    // A file with no readable command must fail with status 1.
    const CommandRun junk = Shell(kCli + " run '" + (dir / "junk.c5b").string() + "'", dir.path());
    EXPECT_EQ(junk.status, 1) << junk.output;
    EXPECT_NE(junk.output.find("holds no batch command"), std::string::npos) << junk.output;
    dir.write("escape.c5b", "SELECT " + (dir / "x\x1b[2Jy.ser").string() + "\r\n");
    const CommandRun escape = Shell(kCli + " run '" + (dir / "escape.c5b").string() + "'", dir.path());
    EXPECT_EQ(escape.status, 1) << escape.output;
    // The escape byte must not reach the output; the path is expected to show it as '?'.
    EXPECT_EQ(escape.output.find('\x1b'), std::string::npos) << escape.output;
    EXPECT_NE(escape.output.find("x?[2Jy.ser"), std::string::npos) << escape.output;
}

}  // namespace
}  // namespace corvane
