#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/SourceTypes.h"
#include "state/AlignmentPoints.h"

namespace corvane {

struct Context;

// The project of the previous program generation (".csp", ini text, read only). Unlike
// a ".C5P" it names its source: loading it opens that source and then restores the
// registration onto it.
//   [Input]    filetype, filedir, avicount, filename, aviname<n>/avistart<n>/avistop<n>,
//              darkfiletype/darkfile, flatfiletype/flatfile, progstatus, sequencelength,
//              usedframes, refframe, alignpoints, hotx<p>/hoty<p>/hotfft<p>, hotx/hoty,
//              stackx/stacky, resampled/resamplevalue, Ex<n>, stackslider,
//              stackdifslider, activepage
//   [Shifts] or [Shifts<p>]  X<n>, Y<n>       [Info] or [Info<p>]  D<n>, Q<n>
//   [Ishifts]  Xa<n>, Ya<n>                   [IInfo]  Da<n>, Qa<n>
//   [Ranking]  Rank<n>                        [Form]   stored control settings
// Frames n count from 0; points p from 1.

// 50 000 frames with shifts, qualities and a ranking stay well below this.
inline constexpr std::size_t kMaxOlderProjectBytes = 16u << 20;

// Points × frames: far beyond what a session aligns, yet a bounded amount of memory.
inline constexpr int64_t kMaxOlderPointResults = 8'000'000;

struct OlderProjectVideo {
    std::string name;
    int start = 0, stop = 0;  // first and last global frame index
};

// One frame's registration at one point as the older project gives it.
struct OlderFrameResult {
    double x = 0, y = 0;              // shift
    double difference = 0, quality = 0;
};

// Everything a ".csp" holds, read and checked on its own, before any source is opened.
struct OlderProject {
    std::string fileType = "xxx";       // as written
    SourceType type = kTypeBmp;         // what fileType names: anything unknown is a BMP sequence
    std::string fileDir;                // the folder the project was made in
    std::string fileName = "xxxx";      // the video or the first image
    std::vector<OlderProjectVideo> videos;  // video projects: one or more
    std::string darkFileType, darkFile;     // read only when the dark is in use
    std::string flatFileType, flatFile;     // read only when the flat is in use
    int progStatus = 0;                 // the saved workflow position (the load always ends aligned)
    int sequenceLength = 0;             // frames
    int usedFrames = 1;                 // frames kept by the limit
    int refFrame = 0;
    int alignPoints = -1;               // −1: single point
    std::vector<AlignmentPoint> points; // hotx<p>, hoty<p>, hotfft<p> (multipoint only)
    bool haveHot = false;
    int hotX = 0, hotY = 0;             // the align box
    bool haveStack = false;
    int stackX = 0, stackY = 0;         // where the processing area lies
    bool resampled = false;
    double resampleValue = 1;
    std::vector<uint8_t> excluded;      // sequenceLength entries
    // results[p][n]: point p's result of frame n; one list (the align box) without multipoint.
    std::vector<std::vector<OlderFrameResult>> results;
    std::vector<OlderFrameResult> secondField;  // interlaced frames; empty when absent
    std::vector<int> ranking;           // rank → frame; empty unless it orders every frame once
    int stackSlider = -1, stackDifSlider = -1;  // −1: not given
    int activePage = 0;
    std::vector<std::pair<std::string, std::string>> form;  // the [Form] lines
};

// Parses the project text; false with the reason in `error` when it is no such project
// or damaged (binary, oversized, a value that is no number, a frame index beyond the
// sequence). The dark and flat keys are read only when their use is on. Pure.
bool ParseOlderProject(std::string_view text, bool readDark, bool readFlat, OlderProject& out, std::string& error);

// Checks the parsed project against the opened source (its frames and frame size).
bool CheckOlderProjectSource(const OlderProject& project, int frameCount, int width, int height, std::string& error);

// The image sequence an older project names: the files of its kind in `folder`, in name
// order (without regard to case), from `first` on, at most `count`. Empty when `first`
// is not there.
std::vector<std::string> OlderSequenceNames(const std::filesystem::path& folder, const std::string& first,
                                            SourceType type, int count);

// What the command line's loader did.
struct ProjectOpened {
    bool loaded = false;
    int activePage = 0;  // the tab the project asks for (the window falls back where it cannot go)
};

inline constexpr int kOlderProjectType = 1;  // ".csp"
inline constexpr int kFrameListType = 2;     // ".cfl"

// Type 1: the older project: warns once, opens its source and restores its registration
// (stage "aligned", ranking rebuilt, Limit available). A project refused before its
// source opened changes nothing; one refused after leaves that source opened, not aligned.
// Type 2: the frame list, opened as the frame list's "Load" does.
ProjectOpened LoadProjectClick(Context& ctx, const std::filesystem::path& path, int type);

}  // namespace corvane
