#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/AlignmentPoints.h"

namespace corvane {

struct Context;

// The alignment points file (".CAP"): a small INI text that keeps a set of points for
// other videos and batch runs.
//   [Frame]  Number = the frame shown when it was written
//   [Points] Number = N, then X<i>, Y<i>, FFT<i> (box side), ZP<i> (zero padding), i = 1..
//   [Filter] FFT    = the FFT filter radius (not in the temporary file)
// A saved file gives N = points + 1 (stored files have always had that count); the
// temporary "temp.cap" gives N = points.

// A points file is a few kilobytes; anything larger is refused before it is read.
inline constexpr std::size_t kMaxPointsFileBytes = 1 << 20;
// A Number beyond this is not a count of point entries.
inline constexpr int kMaxPointsFileEntries = 100000;

// What a points file holds, checked and ready to apply.
struct PointsFileContent {
    int frame = 0;    // [Frame] Number (not yet clamped to the frames that exist)
    int filter = 10;  // [Filter] FFT
    std::vector<AlignmentPoint> points;
};

// Parses the text of a points file for a work area of workWidth × workHeight. Entries
// without an X (or a Y) and those beyond the work area are left out, the later ones
// move up. Returns false with the reason in `error` when the text is not a points file:
// no [Points] section, a count that is negative or absurd, a value that is not a whole
// number, a box side other than 32, 64, 128, 256, 512, a negative position or padding,
// or more points than a point list holds. Pure: touches nothing but `out` and `error`.
bool ParsePointsFile(std::string_view text, int workWidth, int workHeight, PointsFileContent& out,
                     std::string& error);

// The text SavePointsFile writes for the current points.
std::string PointsFileText(const Context& ctx, bool temporary);

// Writes the current points to `path`, replacing it atomically; `temporary` writes the
// layout of "temp.cap". A failure is told through the host; returns whether it was written.
bool SavePointsFile(Context& ctx, const std::filesystem::path& path, bool temporary);

// "Save Points": ".CAP" added to a name without it, the question before an existing file
// is replaced. False when nothing was written (no points, refused, failed).
bool SavePoints(Context& ctx, const std::filesystem::path& chosenPath);

// Reads and checks a points file; a file that cannot be read or is no points file is
// told through the host ("Alignment points") and gives false, with nothing changed.
bool ReadPointsFile(Context& ctx, const std::filesystem::path& path, PointsFileContent& out);

// Makes checked content the current points: filter, frame shown and reference frame,
// the point table and its grid, the align box size of point 1 (the transform set up for
// it). With `record` the batch line "LOADCAP <file name>" is recorded.
void ApplyPointsFile(Context& ctx, const PointsFileContent& content, const std::filesystem::path& path,
                     bool record = true);

// "Load Points" and the batch step: ReadPointsFile, then ApplyPointsFile. Returns false
// (nothing changed) when the file was refused.
bool LOADCAP(Context& ctx, const std::filesystem::path& path);

// Where the points wait while single-point alignment is used: "temp.cap" in the working folder.
std::filesystem::path TempPointsPath(const Context& ctx);

}  // namespace corvane
