#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/AlignmentPoints.h"
#include "state/Bitmap24.h"
#include "state/FrameTable.h"
#include "state/Image48.h"
#include "state/RankList.h"
#include "state/SourceKind.h"
#include "state/T2d_Varray.h"

namespace corvane {

class Controls;

inline constexpr int MaxFrameSide = 6216;
inline constexpr int MaxFrames = 50000;
inline constexpr int kNameTableSize = 50001;
inline constexpr int kVideoListSize = 101;
inline constexpr uint8_t kChannelUnknown = 255;

// One video of a multi-video source; the files form one continuous frame range.
struct VideoFileEntry {
    std::string name;
    double fileDate = 0;
    int32_t frameCount = 0;
    int32_t firstIndex = 0;
    int32_t lastIndex = 0;
};

// The square the wavelet and final stages work on, centred in the frame.
struct ProcessingArea {
    int side = 512;  // P
    int areaWidth = 512;
    int areaHeight = 512;
    int areaLeft = 0;
    int areaTop = 0;
    // 7 layers × 3 channels of (P + 5) × (P + 5).
    std::array<std::array<T2d_Varray, 3>, 7> planes;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The square around the alignment feature that is correlated frame by frame.
struct AlignBox {
    int32_t boxSize = 32;
    int32_t boxLeft = 176 - 16;
    int32_t boxTop = 144 - 16;
    Point feature;  // reference position shifts are measured from
};

// luminance = a·R + b·G + c·B
struct LuminanceFormula {
    float a = 0.299f;
    float b = 0.587f;
    float c = 0.114f;
};

// The one application-wide state shared by every stage. One instance, owned by the
// Engine and passed by reference.
class ProcessingState {
public:
    ProcessingState();
    ProcessingState(const ProcessingState&) = delete;
    ProcessingState& operator=(const ProcessingState&) = delete;

    // --- source description
    SourceKind sourceKind = SourceKind::Video;
    bool isJpeg = false, isFits = false, isTiff = false, isPng = false, isSer = false, isRaw = false;
    bool stillSequence = false;
    bool wide16 = false;
    bool video16 = false;
    bool singleImageMode = false;
    std::vector<std::string> FrameNameTable;     // kNameTableSize entries
    std::vector<uint8_t> ChannelTag;             // kNameTableSize entries, 255 unknown
    int32_t currentChannel = 1;
    bool channelKnown = false;
    std::array<VideoFileEntry, kVideoListSize> videoList;
    int32_t videoCount = 0;
    int32_t videoOffset = 0;
    std::string videoName;
    std::string codecText;
    bool lossyVideo = false;       // the video's codec is lossy (block artefacts likely)

    // Sets sourceKind and its booleans (none of them true for a video).
    void SetSourceKind(SourceKind kind);

    // --- geometry and limits
    int32_t frameWidth = 2, frameHeight = 2;
    int32_t sourceWidth = 2, sourceHeight = 2;
    int32_t workWidth = 2, workHeight = 2;
    struct Size { int32_t width = 0, height = 0; };
    std::array<Size, kSourceKindCount> lastDecodedSize;  // per still kind
    int32_t frameCount = 0;
    int32_t lastFrameIndex = 0;

    // --- frame table and rank list
    FrameTable frames;
    RankList rankList = RankList(100);

    // --- the current frame
    Bitmap24 FrameBitmap{2, 2};
    T2d_Varray FloatFrame{2, 2};
    Image48 WideFrame;
    // A stage reads the samples of SER frames (FloatFrame, and WideFrame of RGB files):
    // only then does reading a SER frame fill them; set for their run by the stages that
    // need them (stacking). Everything else works on FrameBitmap.
    bool samplesWanted = false;
    int32_t sampleMin = 0, sampleMax = 0;
    int32_t fitsBitpix = 16;                 // BITPIX of the last FITS file read
    std::string sampleInfo;
    int32_t currentFrame = 0;
    bool frameDropped = false;               // the last frame read held no data (dropped video frame)

    // --- calibration (R, G, B)
    std::array<T2d_Varray, 3> DarkFrame;
    std::array<T2d_Varray, 3> FlatField;
    std::string darkFile, flatFile;          // the loaded dark and flat (kept for projects)
    int darkFileType = 0, flatFileType = 0;  // their calibration dialog types (1..4)

    // --- working images
    std::array<T2d_Varray, 3> stackSum;
    std::array<T2d_Varray, 3> stackAux;
    T2d_Varray stackPlane3;
    T2d_Varray waveletTemp;                  // smoothed values of the area during a wavelet level
    T2d_Varray stackWeight;
    T2d_Varray stackSigma;
    Image48 stackImage16;
    Image48 resultImage16;
    ProcessingArea area;
    int32_t imageDataWidth = 0, imageDataHeight = 0;  // size of the last SetupImageData

    // --- alignment settings
    AlignBox alignBox;
    // While points are placed: the number of points + 1; from the start of a multipoint
    // alignment: the number of points.
    int32_t alignPointCount = 1;
    AlignmentPointSet alignPoints;

    // --- single-point alignment
    int32_t referenceFrame = 0;              // frame the feature was chosen on
    int32_t trackX = 0, trackY = 0;          // box offset for the next frame (last shift)
    int32_t trackVelX = 0, trackVelY = 0;    // prediction term
    double previousPeak = 0;                 // correlation peak of the last aligned frame
    bool newSequence = false;                // next frame starts another video file
    bool awaitClick = false;
    int32_t clickX = 0, clickY = 0;
    bool userInterrupt = false;
    bool offScreenWarned = false;
    int32_t dropCheckSum = -1;               // centre sum of the previous frame (−1: none yet)
    bool alignRunActive = false;             // a full align run is going on
    bool hasDroppedFrames = false;
    bool driftLimited = false;
    int32_t alignPointInProgress = 0;        // the alignment point being aligned (0: the align box)
    int32_t pointMisalignCount = 0;          // lost alignment points in this run
    int32_t roiLeft = 0, roiTop = 0, roiRight = 0, roiBottom = 0;
    bool roiActive = false;
    int32_t alignMethod = 0;                 // 0 Default, 1 Multi, 2 None
    Point savedFeature;                      // restored by the "Default" method
    int32_t zeroPadMargin = 0;               // half the zero padding of a user-set box
    bool featureChosenSinceSizeChange = false;
    struct ShiftBounds { int32_t minDx = 200, maxDx = -200, minDy = 200, maxDy = -200; bool valid = false; };
    ShiftBounds scanBounds;                  // of the last "Scan Frames" run
    int32_t scanBestFrame = 0;
    bool qualityMethodRecalc = false;
    bool manualFilterLatch = false;          // the user set the FFT filter: never automatic again        // a recalculation after a quality-method change runs
    double optimizerReferenceDifference = 0; // 0.001 × the summed differences of the last run
    float bestQuality = 0;
    int32_t bestFrame = 0;
    float lastQuality = 0;

    // --- ranking and limit
    bool rankOrdered = false;                // list positions are ranks, not frame indices
    int32_t selectedCount = 0;               // frames that take part
    int32_t limitIndex = 0;                  // last rank kept by "Limit"
    int32_t stackCount = 0;                  // frames the stacking stage will use
    int32_t TabLimit = 0;                    // highest tab the user may enter
    bool alignRunQuality = false;            // spectral qualities stay unnormalised (align run)

    // --- optimiser and reference
    double totalDifference = 0;              // Σ difference of the kept ranks ÷ 1000
    // The grid the frames' shifts (dx, dy, shiftX, shiftY) count in: 1 = frame pixels, r =
    // pixels of frames resampled by r (an optimiser run on resampled frames).
    double shiftGrid = 1;
    int32_t passCount = 0;
    std::string passLabel;
    bool referenceRenewed = false;           // the reference was taken from a processed image
    bool optimising = false;
    bool continueRequested = false;          // "Continue" of the reference wait
    bool useReferenceFile = false;           // a reference image was loaded from a file
    Bitmap24 ReferenceImage;                 // the created or loaded reference
    std::string stackName;                   // "Reference" while the reference stack is made

    // --- stacking
    int32_t expandOffsetX = 0, expandOffsetY = 0;  // the reference frame's (0, 0) in an expanded stack
    std::array<int32_t, 4> channelCount{};   // frames of red, green, blue, luminance in the run
    float stackMin = 0, stackMax = 0;        // value range of the view
    float maxLocalContrast = 0;
    float differenceCutoff = 0;
    bool stackChanged = false;               // the wavelet stage must recompute its layers
    bool quietStacking = false;              // no texts, no progress, no questions
    bool masterMode = false;                 // a calibration master is being stacked
    bool creatingReference = false;          // a reference frame is being built
    bool secondSigmaPass = false;
    // Sigma passes: one frame's samples and weights at their stack cells, before they
    // are measured (first pass) or tested against the pixel's range (second pass).
    std::array<T2d_Varray, 3> sigmaFrameSum;
    T2d_Varray sigmaFrameWeight;
    // The events of the last event search: bright samples the second pass rejected.
    struct SigmaEvent {
        int32_t frame = 0;         // frame index
        int32_t x = 0, y = 0;      // stack cell
        float value = 0, high = 0; // the sample and the pixel's high threshold
    };
    std::vector<SigmaEvent> sigmaEvents;
    // What the event panel shows on the stack view: the frame index browsed (−1 none),
    // the circles (radius 20) around that frame's events and the event box, in stack pixels.
    struct SigmaEventDisplay {
        int32_t frame = -1;
        std::vector<std::array<int32_t, 2>> circles;
        bool box = false;
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    SigmaEventDisplay sigmaDisplay;
    int fieldLines = -1;                     // interlaced stacking: only lines of this parity are added (−1: all)
    int32_t stackedFrames = 0;               // N of the last completed run
    std::vector<int32_t> StackFrameList;     // frames of the run, in file order
    Bitmap24 StackImage{2, 2};               // the 8-bit view of the stack
    // While the stack slider is moved the stack view shows the frame at its rank (−1: the
    // stack), with a circle at each alignment point where it lies in that frame.
    int32_t stackPreviewFrame = -1;
    Bitmap24 stackPreview;
    std::vector<Point> stackPreviewPoints;
    T2d_Varray subpixelSamples;              // sub-pixel stacking: one block of the frame's samples
    T2d_Varray subpixelColumns;              // and those resampled along x
    bool stackSaved = false;                 // the stack was saved since it was made
    // --- stack diagnostics
    // The stack slice: kSliceSide × kSliceSide bytes per colour and frame slot, the samples
    // the frames of the last run with "Calculate StackSlice" added around `stackSliceCentre`.
    std::vector<uint8_t> stackSlice;
    int32_t stackSliceFilled = 0;            // slots recorded by that run
    int32_t stackSliceChannels = 1;          // bytes per cell: 1 (B/W) or 3 (red, green, blue of a colour stack)
    Point stackSliceCentre;
    std::vector<int32_t> pointStackCount;    // stack weight at the master (0) and each point after the last run
    // "Show Stacking": the frame being added and where its points lie; `stackingLiveFrames`
    // counts the frames added so far (0: nothing to show).
    int32_t stackingLiveFrames = 0;
    Bitmap24 stackingLiveImage;
    std::vector<Point> stackingLivePoints;

    // --- calibration in use (filled by the calibration stage)
    T2d_Varray darkLuminance;                // luminance of the dark frame
    float darkScale = 0;
    bool rawDark = false;
    bool debayerWarningOff = false;          // "Do not repeat this message" of the 16-bit debayer warning

    // --- colour
    LuminanceFormula luminance;
    // Stores the three luminance weights from their edit fields (0..1): each weight is
    // the field value + 0.000001, so none is ever exactly 0.
    void SetLuminanceWeights(double a, double b, double c);

    // --- workflow
    int32_t WorkflowStage = 0;
    bool cancelRequested = false;
    bool batchMode = false;                  // file commands take prepared names, ask nothing
    std::vector<std::string> silentFiles;    // prepared file names (argument list)
    std::vector<std::string> batchRecording; // replayable lines of the manual commands

    // --- selection results other stages read
    bool stretchIntensity = false;           // FITS/TIFF/RAW levels are stretched
    bool previewFiltersSuspended = false;    // a stage reads frames without the preview filters
    std::string folder;                      // folder of the current frames
    std::string saveDefaultName;             // default name of the save dialogs
    std::vector<float> GammaTable;           // 65001 entries, G[k] = (k / 65000 + 0.000001)^gamma

    // Frames whose data the stages should read: 0..lastFrameIndex.
    bool ValidFrame(int32_t i) const { return i >= 0 && i <= lastFrameIndex; }
};

// Rebuilds the shared gamma table with the given exponent.
void BuildGammaTable(ProcessingState& s, double gamma);

// The reset run by frame-source selection before anything is read.
void ResetForNewSelection(ProcessingState& s);

// The "Setup new Image datasection" step: (re)allocates the stack planes and both
// 16-bit images for a new frame size and re-derives the processing-area rectangle.
// Returns false, doing nothing, when the size equals the last call's.
bool SetupImageData(ProcessingState& s, Controls& c, int width, int height);

// Sets the processing-area side P and reallocates the 7 × 3 area planes.
void SetProcessingAreaSize(ProcessingState& s, int side);

// Places the processing area (side P) centred in the frame.
void PlaceProcessingArea(ProcessingState& s);

// Sets the length of the frame table and rank list to `length` (callers pass the last
// frame index + 1, which gives the spare record).
void ResizeFrameTable(ProcessingState& s, int length);

// 0 for "_R", 1 "_G", 2 "_B", 3 "_L" at the end of the file name without its
// extension (case-insensitive), −1 otherwise.
int ChannelFromName(const std::string& path);

// Whether the bitmap holds colour: samples a grid of at most about 101 × 101 pixels and
// answers true at the first pixel with blue ≠ red or green ≠ red.
bool IsColourFrame(const Bitmap24& bitmap);

}  // namespace corvane
