// Registered and integrated videos: generated shifted sequences aligned, written, read
// back with our reader and with FFmpeg's probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "input/VideoSource.h"
#include "input/VideoWriter.h"
#include "make-sample/Synth.h"
#include "registration/Alignment.h"
#include "registration/Ranking.h"
#include "stacking/RegisteredVideo.h"
#include "state/Failure.h"
#include "support/CommandShell.h"
#include "support/EngineFixture.h"
#include "support/SampleFiles.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;

// "W,H,FRAMES,CODEC" of the first video stream as FFmpeg's probe counts it.
std::string Probe(const fs::path& video, const fs::path& config) {
    const test::CommandRun r = test::Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                           "stream=width,height,nb_read_frames,codec_name -of csv=p=0 '" +
                                               video.string() + "'",
                                           config, true);
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ',')) out.pop_back();
    return out;
}

std::vector<Bitmap24> ReadAll(const fs::path& video) {
    VideoSource v;
    v.open(video);
    std::vector<Bitmap24> frames;
    Bitmap24 b;
    for (int i = 0; v.read(i, b, nullptr) != VideoFrame::End; ++i) frames.push_back(b);
    return frames;
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bitmap24 ReadImage(const fs::path& p) {
    Bitmap24 b;
    if (p.extension() == ".png") ReadPng(p, b, nullptr);
    else ReadBmp(p, b);
    return b;
}

double MeanAbsDifference(const Bitmap24& a, const Bitmap24& b) {
    double sum = 0;
    for (size_t i = 0; i < a.byteSize(); ++i) sum += std::abs(int(a.data()[i]) - int(b.data()[i]));
    return sum / static_cast<double>(a.byteSize());
}

class RegisteredVideoTest : public test::EngineFixture {
protected:
    // Generates a grey sequence with whole-pixel shifts, selects it, aligns it on the
    // centre with a 64-pixel box and keeps every frame.
    void AlignSequence(int frames, int width, int height, uint64_t seed = 5) {
        sample::SampleOptions o;
        o.width = width;
        o.height = height;
        o.colour = false;
        o.seed = seed;
        o.jitter = 6;
        o.wholePixelShifts = true;
        o.seeingMin = 0.8;
        o.seeingMax = 1.5;
        o.noise = 3;
        seq = std::make_unique<sample::SampleSequence>(o, frames);
        names = test::WriteSamplePngs(dir, *seq, true);
        AlignFiles(names);
        controls().StackSlider.position = controls().StackSlider.tag = frames - 1;
    }

    void AlignFiles(const std::vector<std::string>& files) {
        state().batchMode = true;
        ASSERT_EQ(engine->Select(files), SelectionOutcome::Sequence);
        Change_FFTGroup(ctx(), 1);  // 64 pixels
        ASSERT_TRUE(ChooseFeature(ctx(), state().frameWidth / 2, state().frameHeight / 2));
        ASSERT_TRUE(AlignAll(ctx()));
        ChangePreviewSlider(ctx(), state().frameCount - 1);
        Setlimit(ctx());
        state().batchMode = false;
    }

    std::unique_ptr<sample::SampleSequence> seq;
    std::vector<std::string> names;
};

// The registered video of the area all frames share, read again and aligned again: every
// frame lies within a pixel of the first; FFmpeg counts the frames and the size.
TEST_F(RegisteredVideoTest, RegisteredVideoReadAndAlignedAgainStaysWithinOnePixel) {
    constexpr int kFrames = 16, kW = 200, kH = 150;
    AlignSequence(kFrames, kW, kH);
    int minDx = 100, maxDx = -100, minDy = 100, maxDy = -100;
    for (int k = 0; k < kFrames; ++k) {
        const PointResult& p = state().frames.point(k, 0);
        minDx = std::min(minDx, p.dx), maxDx = std::max(maxDx, p.dx);
        minDy = std::min(minDy, p.dy), maxDy = std::max(maxDy, p.dy);
    }
    const int w = (kW + minDx - maxDx) & ~1, h = (kH + minDy - maxDy) & ~1;
    ASSERT_GT(maxDx - minDx, 3) << "the sequence must move";

    controls().Registeravichoice.itemIndex = 1;  // "Maximum area"
    const fs::path avi = dir / "registered.avi";
    const VideoOutput out = SaveRegisteredAVI(ctx(), avi.string());
    ASSERT_EQ(host.messages.size(), 0u) << host.messages[0].title << ": " << host.messages[0].text;
    ASSERT_EQ(out.files, std::vector<fs::path>{avi});
    EXPECT_EQ(out.frames, kFrames);
    EXPECT_EQ(Probe(avi, dir / "config"), "rawvideo," + std::to_string(w) + "," + std::to_string(h) + "," +
                                              std::to_string(kFrames));
    EXPECT_FALSE(fs::exists(avi.string() + ".part"));

    // Frame 0 of the video is the frame's own pixels, top row first.
    const std::vector<Bitmap24> frames = ReadAll(avi);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    const Bitmap24 first = ReadImage(names[0]);
    const PointResult& p0 = state().frames.point(0, 0);
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5)
            ASSERT_EQ(std::memcmp(frames[0].pixel(x, y), first.pixel(x - minDx + p0.dx, y - minDy + p0.dy), 3), 0)
                << x << "," << y;

    // Aligned again, the content no longer moves.
    AlignFiles({avi.string()});
    for (int k = 0; k < kFrames; ++k) {
        const PointResult& p = state().frames.point(k, 0);
        EXPECT_LE(std::abs(p.dx), 1) << "frame " << k;
        EXPECT_LE(std::abs(p.dy), 1) << "frame " << k;
    }
}

// Every codec of the list writes a video FFmpeg and our reader open, with the frames of
// the uncompressed one: exactly for the lossless codecs, closely for MJPG.
TEST_F(RegisteredVideoTest, EveryCodecOfTheListWritesTheSameFrames) {
    AlignSequence(6, 160, 120);
    const std::vector<std::string> items = VideoCodecItems();
    ASSERT_GE(items.size(), 3u) << "FFV1 and HFYU are in every FFmpeg build of Debian 12";
    controls().FourCCCombo.items = items;
    std::vector<Bitmap24> plain;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        SCOPED_TRACE(items[static_cast<size_t>(i)]);
        controls().FourCCCombo.itemIndex = i;
        const fs::path avi = dir / ("codec" + std::to_string(i) + ".avi");
        const VideoOutput out = SaveRegisteredAVI(ctx(), avi.string());
        ASSERT_EQ(out.frames, 6);
        EXPECT_EQ(out.width, 64);  // "Alignment area": the 64-pixel box
        const std::string probe = Probe(avi, dir / "config");
        EXPECT_TRUE(probe.ends_with(",64,64,6")) << probe;
        const std::vector<Bitmap24> frames = ReadAll(avi);
        ASSERT_EQ(frames.size(), 6u);
        if (i == 0) {
            plain = frames;
            continue;
        }
        if (VideoCodecCode(items, i) == "MJPG") continue;
        for (size_t k = 0; k < frames.size(); ++k) EXPECT_TRUE(frames[k] == plain[k]) << "frame " << k;
    }
    // MJPG follows the quality: the finest is close to the frames, a low one further off.
    const auto mjpg = std::find_if(items.begin(), items.end(), [](const std::string& t) { return t.starts_with("MJPG"); });
    if (mjpg != items.end()) {
        controls().FourCCCombo.itemIndex = static_cast<int>(mjpg - items.begin());
        double error[2];
        for (int q = 0; q < 2; ++q) {
            controls().CompressQual.value = q == 0 ? 10000 : 2000;
            const fs::path avi = dir / ("mjpg" + std::to_string(q) + ".avi");
            ASSERT_EQ(SaveRegisteredAVI(ctx(), avi.string()).frames, 6);
            error[q] = MeanAbsDifference(ReadAll(avi)[3], plain[3]);
        }
        std::printf("MJPG mean difference: %.2f at quality 10000, %.2f at 2000\n", error[0], error[1]);
        EXPECT_LT(error[0], 1.5);
        EXPECT_GT(error[1], error[0] * 1.5);
    }
    EXPECT_TRUE(host.messages.empty());
}

// "as BMP": the name without its extension is the prefix of five-digit numbers.
TEST_F(RegisteredVideoTest, AsBmpWritesANumberedSequence) {
    AlignSequence(4, 120, 90);
    controls().SaveasBMP.checked = true;
    const VideoOutput out = SaveRegisteredAVI(ctx(), (dir / "jup.avi").string());
    const std::vector<fs::path> expected{dir / "jup00000.bmp", dir / "jup00001.bmp", dir / "jup00002.bmp",
                                         dir / "jup00003.bmp"};
    EXPECT_EQ(out.files, expected);
    for (const fs::path& p : expected) EXPECT_EQ(ReadImage(p).width(), 64) << p;
    EXPECT_FALSE(fs::exists(dir / "jup.avi"));
    EXPECT_FALSE(fs::exists(dir / "jup00004.bmp"));
}

// The choice of frames: excluded frames are left out, the rest go in frame order, or in
// rank order with "Sort On Quality"; none left gives the message.
TEST_F(RegisteredVideoTest, FramesAreChosenInFrameOrUnlessSortedOnQuality) {
    AlignSequence(6, 120, 90);
    state().frames[2].excluded = 1;
    EXPECT_EQ(RegisteredFrames(ctx()), (std::vector<int>{0, 1, 3, 4, 5}));
    controls().SortOnQuality.checked = true;
    std::vector<int> ranked;
    for (int r = 0; r < 6; ++r)
        if (state().rankList[r].frameIndex != 2) ranked.push_back(state().rankList[r].frameIndex);
    EXPECT_EQ(RegisteredFrames(ctx()), ranked);

    for (int f = 0; f < 6; ++f) state().frames[f].excluded = 1;
    const VideoOutput out = SaveRegisteredAVI(ctx(), (dir / "none.avi").string());
    EXPECT_TRUE(out.files.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "Empty file");
    EXPECT_EQ(host.messages[0].text, "No data written, zero frames to stack");
    EXPECT_FALSE(fs::exists(dir / "none.avi"));
}

// Moving average over 20 frames with a step of 5: 20 video frames, the first three the
// same stack and so the last three; "Compressed " writes one frame per five. The frames'
// exclusion marks and the stack slider are as before afterwards.
TEST_F(RegisteredVideoTest, IntegratedVideoHasAFramePerFrameOrPerGroup) {
    AlignSequence(20, 96, 72, 11);
    state().frames[7].excluded = 1;
    controls().StackSlider.position = 12;
    controls().StackSlider.tag = 19;
    struct Case {
        int method;
        int frames;
    };
    for (const Case c : {Case{0, 20}, Case{1, 4}}) {
        SCOPED_TRACE(c.method);
        controls().MethodIntegratedAVI.itemIndex = c.method;
        const fs::path avi = dir / ("integrated" + std::to_string(c.method) + ".avi");
        const VideoOutput out = IntegratedClick(ctx(), avi.string());
        ASSERT_EQ(out.files, std::vector<fs::path>{avi});
        EXPECT_EQ(out.frames, c.frames);
        const std::vector<Bitmap24> frames = ReadAll(avi);
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
        EXPECT_EQ(Probe(avi, dir / "config"), "rawvideo,96,72," + std::to_string(c.frames));
        if (c.method == 0) {
            EXPECT_TRUE(frames[0] == frames[1] && frames[1] == frames[2]);
            EXPECT_FALSE(frames[2] == frames[3]);
            EXPECT_TRUE(frames[17] == frames[18] && frames[18] == frames[19]);
            EXPECT_FALSE(frames[16] == frames[17]);
        } else {
            EXPECT_FALSE(frames[0] == frames[1]);
        }
        for (int f = 0; f < 20; ++f) EXPECT_EQ(state().frames[f].excluded, f == 7) << f;
        EXPECT_EQ(controls().StackSlider.position, 12);
        EXPECT_EQ(controls().StackSlider.tag, 19);
        EXPECT_FALSE(state().quietStacking);
        EXPECT_EQ(controls().StatusBartext2.caption, "Avi written");
    }
    EXPECT_TRUE(host.messages.empty());
}

// A write cancelled half-way leaves the earlier file of that name as it was and no
// temporary file; the exclusion marks come back after a cancelled integration too.
TEST_F(RegisteredVideoTest, CancelledWriteKeepsTheEarlierFile) {
    AlignSequence(20, 96, 72, 13);
    for (const bool integrated : {false, true}) {
        SCOPED_TRACE(integrated);
        const fs::path avi = dir / "kept.avi";
        { std::ofstream(avi) << "earlier"; }
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps == 4) state().cancelRequested = true;
        };
        host.willAnswer(kYes);  // replace it
        const VideoOutput out = integrated ? IntegratedClick(ctx(), avi.string()) : SaveRegisteredAVI(ctx(), avi.string());
        host.onPump = nullptr;
        EXPECT_TRUE(out.files.empty());
        EXPECT_EQ(ReadText(avi), "earlier");
        EXPECT_FALSE(fs::exists(avi.string() + ".part"));
        EXPECT_FALSE(state().cancelRequested);
        for (int f = 0; f < 20; ++f) EXPECT_EQ(state().frames[f].excluded, 0) << f;
    }
    // Declining the question writes nothing either.
    host.willAnswer(kNo);
    EXPECT_TRUE(SaveRegisteredAVI(ctx(), (dir / "kept.avi").string()).files.empty());
    EXPECT_EQ(ReadText(dir / "kept.avi"), "earlier");
}

// A folder that cannot take the file: the message names the failure and FFmpeg's reason.
TEST_F(RegisteredVideoTest, UnwritableFolderGivesTheMessage) {
    AlignSequence(4, 96, 72);
    const fs::path blocker = dir.write("blocker", "a file, not a folder");
    const VideoOutput out = SaveRegisteredAVI(ctx(), (blocker / "out.avi").string());
    EXPECT_TRUE(out.files.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].title, "AVI error");
    EXPECT_TRUE(host.messages[0].text.starts_with("Failed to create AVI file: ")) << host.messages[0].text;
    EXPECT_GT(host.messages[0].text.size(), std::string("Failed to create AVI file: ").size() + 10);
}

// Uncompressed rows of a width whose bytes are no multiple of four are padded and read
// back exactly, top row first.
TEST(VideoWriter, UncompressedFramesOfAnyWidthReadBackExactly) {
    test::TempDir dir;
    const fs::path avi = dir / "odd.avi";
    std::vector<Bitmap24> written;
    {
        VideoWriter w(avi, 70, 31, 300, "", 7500);
        for (int k = 0; k < 3; ++k) {
            Bitmap24 b(70, 31);
            for (int y = 0; y < 31; ++y)
                for (int x = 0; x < 70; ++x)
                    b.setPixel(x, y, static_cast<uint8_t>(x * 3 + k), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(k * 50));
            w.add(b);
            written.push_back(b);
        }
        w.close();
    }
    const std::vector<Bitmap24> frames = ReadAll(avi);
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(frames[k] == written[k]) << "frame " << k;
    EXPECT_EQ(Probe(avi, dir.path()), "rawvideo,70,31,3");
}

// The writer refuses what it cannot store, with the video messages.
TEST(VideoWriter, RefusesUnknownCodecsAndWrongFrames) {
    test::TempDir dir;
    const fs::path avi = dir / "w.avi";
    try {
        VideoWriter w(avi, 64, 64, 30, "XYZW", 7500);
        FAIL() << "an unknown code was taken";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.text().starts_with("Cannot make compressed stream. ")) << f.text();
    }
    VideoWriter w(avi, 64, 64, 30, "", 7500);
    w.add(Bitmap24(64, 64));
    try {
        w.add(Bitmap24(32, 64));
        FAIL() << "a frame of another size was taken";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.text().starts_with("Failed to add frame to AVI: ")) << f.text();
    }
    EXPECT_FALSE(fs::exists(avi));
    EXPECT_FALSE(fs::exists(avi.string() + ".part"));
}

}  // namespace
}  // namespace corvane
