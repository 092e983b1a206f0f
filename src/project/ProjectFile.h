#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/AlignmentPoints.h"
#include "state/PointResult.h"

namespace corvane {

struct Context;

// A project keeps the registration of a source so that a later run continues at the
// limit and optimise stage without aligning again. It does not name the source: the
// source is selected first, then the project is loaded onto it.
//   <base>.C5P  ini text: [Version], [Data] file / "Frames " / Activeimage / AlignImage
//               (and FeatureX, FeatureY, BoxSize: where the align box was), [Datafile],
//               [Points] Number and X<n>, Y<n>, FFT<n>, ZP<n>, [Filter] FFT
//   <base>.C5D  36-byte records: a header (last frame index, points − 1, zeros), then
//               for each frame its PointResult of each point in turn

// The text file is a few kilobytes even with 500 points.
inline constexpr std::size_t kMaxProjectTextBytes = 1 << 20;

// Everything a project holds, read and checked, before any of it touches the open work.
struct ProjectContent {
    std::filesystem::path dataFile;      // [Data] file, as written
    int activeImage = 1;                 // [Data] Activeimage
    int alignImage = 1;                  // [Data] AlignImage
    bool haveFeature = false;            // [Data] FeatureX, FeatureY and BoxSize were there
    int featureX = 0, featureY = 0, boxSize = 0;
    int filter = 10;                     // [Filter] FFT
    std::vector<AlignmentPoint> points;  // the grid rows that hold a point
    int lastFrame = 0;                   // the data file's header
    int pointsPerFrame = 1;              // records a frame (1 for the align box alone)
    std::vector<PointResult> records;    // (lastFrame + 1) × pointsPerFrame
};

// Parses the text file for a source of the given size; false with the reason in `error`
// when it is no project text. Pure.
bool ParseProjectText(std::string_view text, int workWidth, int workHeight, ProjectContent& out, std::string& error);

// Checks the data file's bytes against the parsed text and the source (its last frame
// index and frame size) and fills out.records. `foreign` tells a project of another
// source from a damaged one. Pure.
bool ParseProjectData(std::string_view bytes, int lastFrameIndex, int frameWidth, int frameHeight,
                      ProjectContent& out, std::string& error, bool& foreign);

// Writes <base>.C5D and then <base>.C5P, each replaced atomically. A failure is told
// through the host; returns whether both were written.
bool ProjectSaving(Context& ctx, const std::filesystem::path& base);

// Reads <base>.C5P and the data file it names, checks both against the open source and
// only then makes them the open work's registration (points, shifts, qualities, ranking;
// stage "aligned"). A missing, damaged or foreign project is told through the host and
// changes nothing. Returns whether it was loaded.
bool Projectloading(Context& ctx, const std::filesystem::path& base);

// The points a project restores become the alignment points (two or more switch to
// multipoint alignment, fewer leave the align box alone), with the grid, the point list
// and the point count following.
void InstallProjectPoints(Context& ctx, const std::vector<AlignmentPoint>& points);

// The base a project path names: "x/jup.C5P", "x/jup.c5p" and "x/jup" all give "x/jup".
std::filesystem::path ProjectBase(const std::filesystem::path& path);

}  // namespace corvane
