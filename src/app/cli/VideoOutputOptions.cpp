/*
 * Parses, checks and carries out the stack command's video options. ParseVideoOutputOption takes
 * one option and its value per call and advances the caller's index. CheckVideoOutputOptions then
 * rejects options given without the output they belong to. WriteVideoOutputs runs after stacking:
 * it copies the options into the shared Controls, then writes the registered video and then the
 * integrated one. Codec codes are matched against the items VideoCodecItems returns from index 1
 * on; index 0 is what an empty code selects.
 */
#include "VideoOutputOptions.h"

#include <filesystem>

#include "input/VideoWriter.h"
#include "stacking/RegisteredVideo.h"
#include "state/Context.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

// The codes this FFmpeg can write, for the messages.
std::string KnownCodes() {
    const std::vector<std::string> items = VideoCodecItems();
    std::string codes;
    // Joins every code from index 1 on with ", "; a list of one item or none gives an empty
    // string.
    for (int i = 1; i < static_cast<int>(items.size()); ++i) codes += (codes.empty() ? "" : ", ") + VideoCodecCode(items, i);
    return codes;
}

}  // namespace

bool ParseVideoOutputOption(const std::vector<std::string>& args, size_t& i, VideoOutputOptions& o, bool& ok,
                            std::FILE* err) {
    const std::string& a = args[i];
    if (a != "--registered-video" && a != "--registered-size" && a != "--codec" && a != "--integrated-video" &&
        a != "--integrate" && a != "--integrate-method")
        return false;
    // ok turns false before the value is checked, so each error return below leaves it false while
    // still returning true to say the option was consumed; only the end sets it back.
    ok = false;
    if (i + 1 >= args.size()) {
        std::fprintf(err, "corvane-cli stack: %s needs a value\n", a.c_str());
        return true;
    }
    // The pre-increment makes the caller's loop skip the value along with the option; a missing
    // value was already caught above.
    const std::string& v = args[++i];
    if (a == "--registered-video" || a == "--integrated-video") {
        // The extension is compared lowercased, so FILE.AVI passes too; .bmp is allowed only for
        // the registered video.
        const std::string ext = ToLower(std::filesystem::path(v).extension().string());
        const bool registered = a == "--registered-video";
        if (ext != ".avi" && !(registered && ext == ".bmp")) {
            std::fprintf(err, "corvane-cli stack: %s takes FILE.avi%s\n", a.c_str(),
                         registered ? " (or FILE.bmp: the numbered bitmap sequence FILE00000.bmp, ...)" : "");
            return true;
        }
        (registered ? o.registered : o.integrated) = v;
    } else if (a == "--registered-size") {
        if (v != "box" && v != "max") {
            std::fprintf(err, "corvane-cli stack: --registered-size takes box (the align box) or max (the area all frames share)\n");
            return true;
        }
        o.registeredSize = v == "max" ? 1 : 0;
    } else if (a == "--codec") {
        const std::vector<std::string> items = VideoCodecItems();
        std::string code;
        // Uppercases the value so the match against the listed codes and against NONE ignores
        // case.
        for (char ch : v) code += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        bool found = code == "NONE";
        for (int k = 1; k < static_cast<int>(items.size()) && !found; ++k) found = VideoCodecCode(items, k) == code;
        if (!found) {
            std::fprintf(err, "corvane-cli stack: --codec takes none (uncompressed) or one of %s\n", KnownCodes().c_str());
            return true;
        }
        o.codec = code == "NONE" ? "" : code;
    } else if (a == "--integrate") {
        // 0 stays the "not given" value, since only 3..50 is accepted; CheckVideoOutputOptions
        // relies on that.
        if (!ParseInt(v, o.integrate) || o.integrate < 3 || o.integrate > 50) {
            std::fprintf(err, "corvane-cli stack: --integrate takes a number of frames 3..50\n");
            return true;
        }
    } else {
        if (v != "average" && v != "compressed") {
            std::fprintf(err, "corvane-cli stack: --integrate-method takes average or compressed\n");
            return true;
        }
        o.method = v == "compressed" ? 1 : 0;
    }
    ok = true;
    return true;
}

bool CheckVideoOutputOptions(const VideoOutputOptions& o, std::FILE* err) {
    if (!o.integrated.empty() && o.integrate == 0) {
        std::fprintf(err, "corvane-cli stack: --integrated-video needs --integrate N (frames per stack, 3..50)\n");
        return false;
    }
    if (o.integrated.empty() && (o.integrate > 0 || o.method != 0)) {
        std::fprintf(err, "corvane-cli stack: --integrate and --integrate-method go with --integrated-video FILE.avi\n");
        return false;
    }
    if (o.registered.empty() && o.registeredSize != 0) {
        std::fprintf(err, "corvane-cli stack: --registered-size goes with --registered-video FILE.avi\n");
        return false;
    }
    // Codec alone is rejected, since with no video to write it would have no effect.
    if (!o.any() && !o.codec.empty()) {
        std::fprintf(err, "corvane-cli stack: --codec goes with --registered-video or --integrated-video\n");
        return false;
    }
    return true;
}

int WriteVideoOutputs(Context& ctx, const VideoOutputOptions& o, std::FILE* out, std::FILE* err) {
    Controls& c = ctx.controls;
    c.FourCCCombo.items = VideoCodecItems();
    c.FourCCCombo.itemIndex = 0;
    // Leaves index 0, uncompressed, when the code is empty; a non-empty code was already checked
    // against this same list while parsing.
    for (int k = 1; k < static_cast<int>(c.FourCCCombo.items.size()); ++k)
        if (VideoCodecCode(c.FourCCCombo.items, k) == o.codec) c.FourCCCombo.itemIndex = k;
    auto report = [&](const char* what, const VideoOutput& v) {
        for (const auto& p : v.files) std::fprintf(out, "%s\n", p.string().c_str());
        std::fprintf(err, "%s: %d frames (%dx%d)\n", what, v.frames, v.width, v.height);
    };
    if (!o.registered.empty()) {
        c.Registeravichoice.itemIndex = o.registeredSize;
        c.SaveasBMP.checked = ToLower(std::filesystem::path(o.registered).extension().string()) == ".bmp";
        const VideoOutput v = SaveRegisteredAVI(ctx, std::filesystem::absolute(o.registered).string());
        // An empty file list counts as failure, and a failed registered video returns before the
        // integrated one is tried.
        if (v.files.empty()) return 1;
        report("registered video", v);
    }
    if (!o.integrated.empty()) {
        c.Integratestep.setValue(o.integrate);
        c.MethodIntegratedAVI.itemIndex = o.method;
        const VideoOutput v = IntegratedClick(ctx, std::filesystem::absolute(o.integrated).string());
        if (v.files.empty()) return 1;
        report("integrated video", v);
    }
    return 0;
}

}  // namespace corvane
