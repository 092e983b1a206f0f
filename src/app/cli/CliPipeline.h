#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "CalibrationOptions.h"
#include "EnlargeOptions.h"
#include "VideoOutputOptions.h"
#include "WaveletCommand.h"

namespace corvane {

class Engine;
class Controls;

// The options shared by the commands that align a source (align, rank, stack).
struct AlignOptions {
    std::vector<std::string> files;
    bool gravity = false;
    bool haveFeature = false;
    int x = 0, y = 0;
    int box = 128;
    int quality = -1;           // QualityMethodCombo item; −1 keeps the default
    double lowestQuality = -1;  // "Lowest quality" percentage; −1 keeps the default
    int keep = 0;               // frames to stack (stack only)
    double keepPercent = 0;     // share of the frames to stack (stack only)
    std::string output;         // -o (stack only)
    std::string project;        // --project: the registration of a saved project, no alignment (stack only)
    WaveletOptions wavelet;     // sharpening after stacking (stack only)
    int optimize = -1;          // -1 off, 0 fast (diamond) search, S > 0 exhaustive search over ±S (stack only)
    int reference = 0;          // build a reference from this many best frames first (stack only)
    bool subpixel = false;      // sub-pixel alignment (and, for stack, sub-pixel stacking)
    bool taper = false;         // the align box's edges tapered before correlation
    // Alignment points instead of one feature (align only): "auto", "matrix" or "estimate".
    std::string points;
    int pointSpacing = 0;       // matrix: pixels between points, or
    int matrixColumns = 0, matrixRows = 0;  // matrix: columns × rows
    int pointLimit = 0;         // estimate: at most this many points
    std::string pointsFile;     // "file": a saved points file (.cap)
    int pointBox = 64;          // the points' box side
    bool followMaster = true;   // the points' boxes read at the master's shift (--points-track own: not)
    bool measureTwice = true;   // each point correlated again where it was found (--points-once: not)
    bool pointTaper = true;     // the points' box edges tapered (--points-square: not)
    int seams = 5;              // stack: feather over the border of two points' sections (0: none)
    int maxDrift = 8;           // a point further than this from the master's shift takes the master's
    double sigma = 0;           // stack: two-pass sigma clipping at K standard deviations (0: plain stack)
    bool events = false;        // stack: record the bright samples the sigma stack rejects and list them
    CalibrationOptions calibration;  // --dark, --flat, --bias, --debayer
    EnlargeOptions enlarge;          // --drizzle, --resample (stack only)
    VideoOutputOptions video;        // --registered-video, --integrated-video (stack only)
};

// Parses the arguments of `command`; prints the problem and returns false when they are wrong.
bool ParseAlignArgs(const std::string& command, const std::vector<std::string>& args, AlignOptions& o, std::FILE* err);

// A quality method by its name ("Gradient2", "human-visual", "Local contrast", …) or
// its item number; −1 when unknown.
int QualityMethodByName(const std::string& name, const Controls& c);

// The folder an output goes to is made when missing, as for the job folders of
// `process`; false after saying why it cannot be.
bool MakeOutputFolder(const std::string& command, const std::string& output, std::FILE* err);

// "auto", "matrix:SPACING", "matrix:NXxNY", "estimate:N" or a points file "NAME.cap" into
// o.points and its numbers; false for anything else.
bool ParsePointsMode(const std::string& text, AlignOptions& o);

// Multipoint mode with the points o.points asks for, placed on the frame on screen, the
// master at the strongest; the run's options (tracking, taper, second reading, drift).
// Returns the exit status: 0 when two or more points were placed.
int PlaceAlignmentPoints(Engine& engine, const AlignOptions& o, std::FILE* err);

// "fast" → 0, "off" → -1, "exhaustive:S" → S for S = 1..10; false for anything else.
bool ParseOptimizeMode(const std::string& text, int& mode);

// Selects the source, applies the box, feature, quality and sub-pixel options and aligns
// every frame. Returns the exit status: 0 when aligned.
int AlignSource(Engine& engine, const AlignOptions& o, std::FILE* err);

}  // namespace corvane
