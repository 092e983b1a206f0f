#pragma once
#include <filesystem>
#include <string>

namespace corvane {

struct Context;

// The "Sigma Stack" button: the stack command with the two sigma passes, whatever
// "Active" of the sigma panel says.
bool Start_SigmaStacking(Context& ctx);

// Two-pass sigma stacking: the first pass measures every pixel's mean, deviation and
// maximum and turns them into a low and a high threshold; the second stacks again with
// only the samples strictly between them. With "Record" checked the bright samples the
// second pass rejects become events (Sigmaini.ini in the working folder). Drizzling or
// resampling refuse it. Returns false when nothing was stacked.
bool StackStatistical(Context& ctx);

// How a frame goes into the stack during a sigma pass.
enum class SigmaRoute {
    Measured,  // through the frame layer: measured (first pass) or tested (second pass)
    Direct,    // straight into the planes (a red, blue or luminance file of a colour set)
    Skip,      // not at all (the same files in the first pass)
};
// The route of the frame just decoded; `floatSamples`: FITS or SER samples.
SigmaRoute SigmaRouteOfFrame(const Context& ctx, bool floatSamples);

// While it lives, the stack planes the frame adds to are the empty frame layer;
// merge() puts the planes back and folds the frame in: its samples update the pixel
// statistics (first pass) or are added where they lie inside the pixel's range (second
// pass, recording the rejected bright ones as events). Without merge() (an exception)
// the planes are only put back.
class SigmaFrameScope {
public:
    explicit SigmaFrameScope(Context& ctx);
    ~SigmaFrameScope();
    SigmaFrameScope(const SigmaFrameScope&) = delete;
    SigmaFrameScope& operator=(const SigmaFrameScope&) = delete;
    void merge();
    // For frames added column by column: after foldByColumns(), each column's rows
    // first..last are folded in by mergeColumn as soon as they are added (safe from two
    // threads on different columns; not while events are recorded), and merge() only puts
    // the planes back.
    void foldByColumns() { byColumns_ = true; }
    void mergeColumn(int x, int first, int last);
    bool byColumnsAllowed() const { return !recording_; }

private:
    void swapPlanes();
    void foldRows(int x, int first, int last);
    Context& ctx_;
    bool colour_;
    bool rejectMax_;
    bool recording_;  // the event search: merge() finds the events, in column order
    bool swapped_ = false;
    bool byColumns_ = false;  // every column was folded in by mergeColumn
};

// The end of the first pass, after normalisation: the low and high threshold of every
// cell into stackAux [0] and [1], σ / (mean + 0.001) into stackSigma. `eightBitScale`:
// samples on the 0..255 scale, where the switched-off cuts are 0 and 255; other samples
// have no cut then.
void SigmaThresholds(Context& ctx, bool eightBitScale);

// The event panel's "Start": the search with k = the event sigma, the events written to
// Sigmaini.ini and copied to `celFile` (skipped when empty), and loaded into the list.
bool StartClick(Context& ctx, const std::filesystem::path& celFile);

// "Search" over "Events": the box from the edge, "Load events" enabled when the stack's
// event list exists.
void Recordingbutton1Click(Context& ctx, const std::filesystem::path& celFile);

// "Load events": copies the event list over Sigmaini.ini and lists its frames in
// `Sigmalist`; false (nothing changed) when the list does not exist.
bool Button4Click(Context& ctx, const std::filesystem::path& celFile);

// The event box from "Edge": the stack (or, before one, the frame) less the edge on every side.
void SigmaEdgechange(Context& ctx);

// "Save Box": writes the box file (asks before replacing one); false when not written.
bool SaveedgeboxClick(Context& ctx, const std::filesystem::path& file);
// "Load Box": reads the box file; missing keys take the whole stack. False (box
// unchanged, message shown) when the file cannot be read.
bool LoadedgeboxClick(Context& ctx, const std::filesystem::path& file);

// The events file of the working folder.
std::filesystem::path SigmaEventFile(const Context& ctx);

}  // namespace corvane
