/*
 * Holds the whole form as one object whose members are typed records. Each record is built with a
 * pointer to this object, a name and its starting values. Records go through add() in declaration
 * order, which files each under its upper-cased name in byName_ and appends it to order_. find()
 * then turns a name into a record regardless of case, and all() hands every record to code that
 * walks the whole form. After the members are built, the constructor in the .cpp disables, hides
 * and gives hints to a number of records, so their state afterwards differs from what the member
 * initialisers alone give.
 */
#pragma once
#include <map>
#include <string>
#include <vector>

#include "state/ControlRecords.h"

namespace corvane {

// The form model: every control the operations read or write, under the name its
// widget carries, with its default. The GUI binds a widget to each record; the
// settings store and language files find records by name through find().
class Controls {
    // Declared before the records: each record registers itself while it is built.
    std::vector<Control*> order_;
    // Keys are the names passed through ToUpper, so "Prefilter11" and "PREFILTER11" are one key.
    // The values point at members of this same object, so they stay valid exactly as long as the
    // object does.
    std::map<std::string, Control*> byName_;  // upper-cased name → record

public:
    // "0", "15", …, "360": the rotation list's steps.
    static std::vector<std::string> RotationSteps() {
        // Counts up from 0 in steps of 15 while the angle is at most 360, so the list holds 25
        // strings with both "0" and "360" as separate items. Being static, it needs no object, so
        // the rotation box's initialiser can call it while the members are still being built.
        std::vector<std::string> steps;
        for (int a = 0; a <= 360; a += 15) steps.push_back(std::to_string(a));
        return steps;
    }

    // Nothing is loaded yet: the commands that act on frames start disabled.
    Controls();
    // Copying is refused because order_ and byName_ hold addresses of this object's own members. A
    // copy would carry pointers into the original, and find() on it would hand back the original's
    // records.
    Controls(const Controls&) = delete;
    // Assignment is refused for the same reason. Since copy operations are declared, no implicit
    // move constructor or move assignment is generated either.
    Controls& operator=(const Controls&) = delete;

    // The record with this name (case-insensitive), or nullptr.
    Control* find(const std::string& name) const;
    // Every record in declaration order.
    const std::vector<Control*>& all() const { return order_; }
    // Called for each record as it is built: it upper-cases the name, inserts it into byName_,
    // asserts that the key was new, then appends to order_. Where asserts are compiled out, a
    // second record with an equal upper-cased name is not stored in byName_, because emplace keeps
    // the first. It still goes into order_, so all() lists both while find() returns only the
    // first.
    void add(Control* c);

    // ---- window and status bar
    Label WindowCaption{this, "WindowCaption", "Corvane"};
    Label StatusBartext2{this, "StatusBartext2"};
    Label Statusbartext3{this, "Statusbartext3"};
    Label Statusbartext4{this, "Statusbartext4"};
    ProgressBar StatusBar_ProgressBar{this, "StatusBar_ProgressBar", "0%"};

    // ---- frame selection and the frame list
    CheckList Selected_FramesChecklist{this, "Selected_FramesChecklist"};
    Button SaveFramelistbutton{this, "SaveFramelistbutton", "Save"};
    Button LoadFramelistbutton{this, "LoadFramelistbutton", "Load"};
    Button SortFramelist{this, "SortFramelist", "Sort"};
    Button Setallbutton{this, "Setallbutton", "Check all"};
    Button Setnoneframelistbutton{this, "Setnoneframelistbutton", "Check none"};
    Button Addframelistbutton{this, "Addframelistbutton", "Add"};
    Button Emptyframelistbutton{this, "Emptyframelistbutton", "Empty List"};
    TextEdit Objectnameedit{this, "Objectnameedit"};
    TextEdit Datetimeedit{this, "Datetimeedit"};
    // The saved-alignment-point list starts with no items, so its selected index is -1 rather than
    // 0. The label below starts its count at 0 to match.
    ChoiceBox CAPlist{this, "CAPlist", {}, -1, "Saved Alignpoints"};
    Label CAPlistLabel{this, "CAPlistLabel", "Alignpointfiles:0"};
    // Index 0 selects "Always Ask", the first of the three answers.
    ChoiceBox Fittifstretch{this, "Fittifstretch", {"Always Ask", "Yes", "No"}, 0, "Tiff/FIT stretch"};
    // The constructor disables ProjectSave and ProjectLoad again, so these two start greyed out.
    // ProjectSaver and ProjectLoader are left enabled.
    Button ProjectSave{this, "ProjectSave", "Save Default"};
    Button ProjectLoad{this, "ProjectLoad", "Load Default"};
    Button ProjectSaver{this, "ProjectSaver", "Save as"};
    Button ProjectLoader{this, "ProjectLoader", "Load as"};
    CheckBox ProjectMenu{this, "ProjectMenu", "Project", false};

    // ---- colour
    CheckBox Colourstack{this, "Colourstack", "Colour", false};
    // Colourstack and Colourprocess2 share the caption "Colour" but have distinct names, so
    // settings and language files keep them apart. The same holds for LRGB and LRGB2 below.
    CheckBox Colourprocess2{this, "Colourprocess2", "Colour", false};
    CheckBox AutoDetectColour{this, "AutoDetectColour", "Autodetect Colour/B-W", false};
    CheckBox LRGB{this, "LRGB", "LRGB", false};
    CheckBox LRGB2{this, "LRGB2", "LRGB", false};
    CheckBox LumiChannelUse{this, "LumiChannelUse", "Use Luminance (file)", false};
    // The three luminance weights start at 0.299, 0.587 and 0.114, which sum to 1.000. The RGB
    // mixer sliders further down start at the same weights in thousandths.
    SpinEdit LumiRed{this, "LumiRed", 0.299, 0, 1.0, 0.1, 3, "R"};
    SpinEdit LumiGreen{this, "LumiGreen", 0.587, 0, 1.0, 0.1, 3, "G"};
    SpinEdit LumiBlue{this, "LumiBlue", 0.114, 0, 1.0, 0.1, 3, "B"};

    // ---- preview filters of the Align tab
    CheckBox negative{this, "negative", "Negative", false};
    CheckBox PreBlur{this, "PreBlur", "Blur", false};
    SpinEdit BlurSpin{this, "BlurSpin", 1, 0, 20, 1, 0, "Radius"};
    CheckBox Pregamma{this, "Pregamma", "Gamma", false};
    // The preview gamma starts at 1.0, and its lower bound of 0.001 keeps it above zero.
    SpinEdit Previewgamma{this, "Previewgamma", 1.0, 0.001, 10.0, 0.1, 3, "Gamma"};
    CheckBox PreStretch{this, "PreStretch", "Stretch", false};
    // Low and high start at 0 and 255, the two ends of the 0..255 range both spins share, so the
    // default stretch spans that whole range.
    SpinEdit StretchLo{this, "StretchLo", 0, 0, 255, 1, 0, "Low"};
    SpinEdit Stretchhi{this, "Stretchhi", 255, 0, 255, 1, 0, "High"};
    CheckBox PreviewFull{this, "PreviewFull", "Full Image", false};

    // ---- alignment
    Button AlignallButton{this, "AlignallButton", "Align"};
    // The items are the box sides as text, doubling from 32 to 512. Index 0 selects "32", and the
    // FFT panel's caption starts as "FFT spectrum 32x32" to match.
    ChoiceBox FFT_Group{this, "FFT_Group", {"32", "64", "128", "256", "512"}, 0, "Alignbox size"};
    // Same five sizes and index as FFT_Group but with no caption. It is a separate record, stored
    // and found under its own name, so nothing in this class ties its value to FFT_Group's.
    ChoiceBox CopyFFT_Group{this, "CopyFFT_Group", {"32", "64", "128", "256", "512"}, 0};
    // Chooses the box size and the feature by itself (a surface's detail or a planet's disc).
    Button AutoFeatureButton{this, "AutoFeatureButton", "Auto feature"};
    // This list and Alignmethod below both hold three entries in the same order (single, multi,
    // none) and both start at index 0. The constructor gives only this one a hint.
    ChoiceBox Indirect_Alignmethod{this, "Indirect_Alignmethod", {"Default", "Multi", "None"}, 0, "Alignment Method"};
    ChoiceBox Alignmethod{this, "Alignmethod", {"Default(single)", "Multipoint", "None"}, 0};
    CheckBox Multipoint{this, "Multipoint", "Multipoint", false};
    CheckBox Trackobject{this, "Trackobject", "Track object", true};
    CheckBox predicttrack{this, "predicttrack", "Predict track", false};
    CheckBox Misalignwarning{this, "Misalignwarning", "Misalign warning", true};
    CheckBox Ignoredefault{this, "Ignoredefault", "Ignore misaligned frames", false};
    // The constructor hides this spin together with FOMspin. It starts at 0.7 within 0..1, and its
    // caption holds a CR LF pair between its two words.
    SpinEdit TrackDetect{this, "TrackDetect", 0.7, 0, 1, 0.1, 1, "Misalign\r\nDetectlevel"};
    CheckBox GravityCentre{this, "GravityCentre", "Align using Centre of gravity", false};
    // The luminosity threshold starts at 48 within 0..256.
    SpinEdit GravityLo{this, "GravityLo", 48, 0, 256, 2, 0, "Luminosity-threshold"};
    CheckBox Manualalignbox{this, "Manualalignbox", "Align manually", false};
    CheckBox UserSetAPbox{this, "UserSetAPbox", "User set Alignbox", false};
    // The user box side starts at 48 within 32..256 and moves in steps of 2, so from the default
    // it only takes even values.
    SpinEdit UserAPBoxsize{this, "UserAPBoxsize", 48, 32, 256, 2, 0, "User defined Alignboxsize"};
    SpinEdit Zeropadding{this, "Zeropadding", 0, 0, 512};
    CheckBox DropFrameChecking{this, "DropFrameChecking", "Check dropped frames", false};
    CheckBox Derotate{this, "Derotate", "De - Rotate", false};
    CheckBox LimitOnDifference{this, "LimitOnDifference", "Limit on difference", false};
    Button ScanFramesbutton{this, "ScanFramesbutton", "Scan Frames"};
    CheckBox RegionOfInterest{this, "RegionOfInterest", "Region of interest", false};
    CheckBox interlaced{this, "interlaced", "Interlaced", false};
    CheckBox Interlacehoriz{this, "Interlacehoriz", "Horizontal", false};
    // Both switches start off. The constructor sets their tool-tip hints along with those of the
    // other main controls.
    CheckBox SubpixelAlign{this, "SubpixelAlign", "Sub-pixel alignment", false};
    CheckBox TaperAlignbox{this, "TaperAlignbox", "Taper the box edges", false};

    // ---- alignment points (the multipoint panel)
    StringGrid Alignmentpoints_Sgrid{this, "Alignmentpoints_Sgrid", {"", "X", "Y", "FFT", "ZP"}};
    CheckList Alignmentpointlist{this, "Alignmentpointlist"};
    Label Noofalignpoints_Label{this, "Noofalignpoints_Label", "Alignmentpoints: 0"};
    Button NewestimateAlignpoints{this, "NewestimateAlignpoints", "Estimate Alignpoints"};
    // The member is named SetMasterAlignpoint but is registered as "SpTBXButton6". find(), the
    // settings store and language files go by that string, so find("SetMasterAlignpoint") returns
    // nullptr.
    Button SetMasterAlignpoint{this, "SpTBXButton6", "Set_Master  Alignpoint"};
    Button ClearAlignmentpoints{this, "ClearAlignmentpoints", "Clear "};
    // Index 1 selects "Method2" of the three styles.
    ChoiceBox EstimateStyle{this, "EstimateStyle", {"Method1", "Method2", "Matrix"}, 1};
    SpinEdit APThreshold{this, "APThreshold", 10, 2, 50, 1, 0, "Threshold"};
    SpinEdit Detectionlimit{this, "Detectionlimit", 5, 1, 150, 1, 0, "Detectionlimit"};
    SpinEdit APradius{this, "APradius", 5, 2, 50, 1, 0, "Radius"};
    SpinEdit MaxDist{this, "MaxDist", 32, 25, 200, 1, 0, "Minimum distance"};
    SpinEdit MatrixEdgesetting{this, "MatrixEdgesetting", 32, 0, 128, 1, 0, "Free space to edge"};
    SpinEdit Matrix_Xvalue{this, "Matrix_Xvalue", 2, 1, 20, 1, 0, "X"};
    SpinEdit Matrix_Yvalue{this, "Matrix_Yvalue", 2, 1, 20, 1, 0, "Y"};
    // Index 1 selects "64" of the three sizes.
    ChoiceBox OtherMatrixFFT{this, "OtherMatrixFFT", {"32", "64", "128"}, 1, "Matrix FFT"};
    CheckBox Zeropadded{this, "Zeropadded", "Variable sized Alignbox", false};
    CheckBox Alignmentzones{this, "Alignmentzones", "Show Alignmentzones", false};
    Button Alignmentpoints{this, "Alignmentpoints", "Show alignment sections"};
    SpinEdit Multipoint_Elasticity{this, "Multipoint_Elasticity", 5, 0, 200, 1, 0, "Maximum drift (pix)"};
    ChoiceBox MultiAlign{this, "MultiAlign", {"Simple", "Multi-Quantity"}, 1, "Multi A-method"};
    SpinEdit Multi_Alignpt_graph{this, "Multi_Alignpt_graph", 1, 1, 100, 1, 0, "Alignment point"};
    // Starts at 1000, the top of its 0..1000 range, as differencecutslider does further down.
    Slider Multi_DifSlider{this, "Multi_DifSlider", 1000, 0, 1000, "Difference cut-off"};
    Chart AlignpointStackGraph{this, "AlignpointStackGraph", "Alignment point"};
    Label Stackframelabel{this, "Stackframelabel"};
    Label AlignpointDisabledLabel{this, "AlignpointDisabledLabel", "Alignpoint Disabled"};
    CheckBox MultiOptimtoWavelet{this, "MultiOptimtoWavelet", "Optimize to Wavelet", false};
    // The points' boxes are read where the master point moved in the same frame, not
    // where each point was in the frame before: the content then lies within the local
    // distortion of its place, and box edges pull the correlation peak far less.
    CheckBox PointsFollowMaster{this, "PointsFollowMaster", "Points start at the master's shift", false};
    // Each point's box is read again where its feature was found and correlated once more:
    // the box edges pull a peak far from the box's own place towards that place.
    CheckBox PointsMeasureTwice{this, "PointsMeasureTwice", "Measure each point again where it was found", false};
    // Stacking with the points: the feather over the border of two sections, the points'
    // mean offsets taken out of the stack ("De-Shift") and the nearest-point map.
    CheckBox Seams{this, "Seams", "Use feather of ", false};
    // The feather width in pixels goes with the Seams caption "Use feather of ". It starts at 5
    // within 1..50.
    SpinEdit SeamWidths{this, "SeamWidths", 5, 1, 50, 1, 0, "pixels"};
    // Morphing: each frame is warped along lines between the points before it is added,
    // and every pixel is added at its own place instead of at its section's point shift.
    CheckBox Morph{this, "Morph", "Morphing", false};
    // Of Seams, Morph, Macorrect and FastStack, only this one starts on.
    CheckBox Macorrect{this, "Macorrect", "De-Shift", true};
    CheckBox FastStack{this, "FastStack", "Fast method", false};
    // Like the master-point button, these two are registered under "SpTBXButton4" and
    // "SpTBXButton5". Those are the names that find() and stored settings go by, not the member
    // names.
    Button ResetAlignpoints{this, "SpTBXButton4", "Reset Alignpoints"};
    Button ResetAlignpointsToFirst{this, "SpTBXButton5", "Reset all to AlignPt1"};
    Label AlignedAreaCaption{this, "AlignedAreaCaption", "Aligned area"};

    // ---- FFT spectrum panel
    SpinEdit FFTFilterspin{this, "FFTFilterspin", 10, 2, 80, 1, 1, "FFTfilter"};
    // Manual starts off and Automatic starts on. They are two independent check-box records.
    CheckBox ManualFFT{this, "ManualFFT", "Manual", false};
    CheckBox Autofilter{this, "Autofilter", "Automatic", true};
    SpinEdit CentralHVS{this, "CentralHVS", 4, 0, 50, 1, 0, "Human"};
    CheckBox Blurbox{this, "Blurbox", "Bias subtract", false};
    SpinEdit Bias{this, "Bias", 0, 0, 255, 1, 1, "Bias"};
    CheckBox Contour{this, "Contour", "Contour", false};
    CheckBox ShowFFTBox{this, "ShowFFTBox", "FFT Graph", false};
    Button RecalcFFTbutton{this, "RecalcFFTbutton", "Recalc FFT"};
    Label FFTPanelCaption{this, "FFTPanelCaption", "FFT spectrum 32x32"};
    // Counting from "Classic" at 0 gives Human Visual 1, Compress 2, Local contrast 3 and Gradient
    // 4. Index 5 is therefore "Gradient2", the same filter the Currentquality label starts with.
    ChoiceBox QualityMethodCombo{this, "QualityMethodCombo",
        {"Classic", "Human Visual", "Compress", "Local contrast", "Gradient", "Gradient2", "BlurDif", "Deviation", "DLL",
         "Smooth gradient"},
        5, "Method"};
    CheckBox UseDarkframe{this, "UseDarkframe", "Use Darkframe", false};
    CheckBox UseFlatfield{this, "UseFlatfield", "Use Flatfield", false};
    Button Showalignpoints{this, "Showalignpoints", "Show Alignment Points"};
    CheckBox ShowGraphbox{this, "ShowGraphbox", "Registration graph", false};
    // Both sliders start at 0 in an empty 0..0 range. The constructor gives the preview slider a
    // hint that reads it as frames in order of quality.
    Slider AlignSlider{this, "AlignSlider", 0, 0, 0};
    Slider PreviewSlider{this, "PreviewSlider", 0, 0, 0, "Frame"};

    // ---- ranking and limit
    SpinEdit Sliderset{this, "Sliderset", 0, 0, 50001};
    Label Frames{this, "Frames"};
    Indicator UseFramesign{this, "UseFramesign"};
    Chart RegistrationGraph{this, "RegistrationGraph", "Registration graph"};
    Label Currentquality{this, "Currentquality", "Current Filter: Gradient2"};
    Label Showgraph_QualityBox{this, "Showgraph_QualityBox", "Filteredge"};
    CheckList StackFramesList{this, "StackFramesList"};
    Chart OptimizerGraph{this, "OptimizerGraph", "Optimizer graph"};
    Slider Multi_QualSlider{this, "Multi_QualSlider", 0, 0, 1000};
    Label RxLabel4{this, "RxLabel4"};
    Label RxLabel5{this, "RxLabel5"};
    // The constructor disables this button along with the other five frame commands. Its caption
    // writes the ampersand twice.
    Button OptimizeStackButton{this, "OptimizeStackButton", "Optimize && Stack"};
    Label MultiAlign_Panel{this, "MultiAlign_Panel", "Multipoint"};
    // The caption "Use " ends in a space, as Seams' "Use feather of " does.
    CheckBox AutoProcess{this, "AutoProcess", "Use ", false};
    // All four chain switches start on: align to optimise, optimise to stack, limit to optimise
    // and stack to wavelet.
    CheckBox AligntoOptimize{this, "AligntoOptimize", "Align to Optimize", true};
    CheckBox OptimizetoStack{this, "OptimizetoStack", "Optimize to Stack", true};
    CheckBox LimittoOptimize{this, "LimittoOptimize", "Limit to Optimize", true};
    CheckBox StacktoWavelet{this, "StacktoWavelet", "Stack to Wavelet", true};

    // ---- quality
    SpinEdit FOMspin{this, "FOMspin", 2, 1, 5, 1, 0, "Gradient"};
    // The three weights start at 0, 1 and 1, each within 0..100.
    SpinEdit Pix1{this, "Pix1", 0, 0, 100, 1, 0, "Weight 1"};
    SpinEdit Pix2{this, "Pix2", 1, 0, 100, 1, 0, "Weight 2"};
    SpinEdit Pix3{this, "Pix3", 1, 0, 100, 1, 0, "Weight 3"};
    SpinEdit RxSpinEdit5{this, "RxSpinEdit5", 4, 0, 50, 1, 0, "Gaussian Blur Radius"};
    CheckBox Ninox{this, "Ninox", "Use pre-blurring", false};
    // A text record whose default is a shared-library file name.
    TextEdit QualityLibrary{this, "QualityLibrary", "libquality.so", "Quality library"};

    // ---- quality, limit, reference, optimiser
    ChoiceBox CopyAlignmethods{this, "CopyAlignmethods", {}, 5};
    SpinEdit QualityFilter{this, "QualityFilter", 12, 0, 50, 1, 0, "Start"};
    SpinEdit QualFilterDX{this, "QualFilterDX", 5, 0, 50, 1, 0, "Width"};
    SpinEdit Compresfactor{this, "Compresfactor", 60, 0, 100, 1, 0, "Factor"};
    // Starts at 80 within 0..100 and moves by 5, so from the default it goes to 75 or 85. The
    // constructor's hint reads it as a percentage of the best frame.
    SpinEdit OptimizeQualitySpin{this, "OptimizeQualitySpin", 80, 0, 100, 5, 0, "Lowest quality"};
    // The constructor disables this button along with the other frame commands.
    Button LimitButton{this, "LimitButton", "Limit"};
    Slider differencecutslider{this, "differencecutslider", 1000, 0, 1000, "Difference cut-off"};
    CheckBox UseReference{this, "UseReference", "Use Referenceframe", false};
    // The reference starts with 50 frames and allows between 2 and 5000.
    SpinEdit Refframes{this, "Refframes", 50, 2, 5000, 1, 0, "Reference frames"};
    Button OptimizeButton{this, "OptimizeButton", "Optimize"};
    // Index 1 selects "V5 style".
    ChoiceBox Optimizerstyle{this, "Optimizerstyle", {"V4 style", "V5 style"}, 1, "Optimizer mode"};
    // Index 0 selects "Squared ". Both items end in a space, which any lookup by text must
    // include.
    ChoiceBox Differencemethodbox{this, "Differencemethodbox", {"Squared ", "Absolute "}, 0, "Optimizer Difference "};
    CheckBox Warnings{this, "Warnings", "Messages During Optimizing", true};
    CheckBox FastOptim{this, "FastOptim", "Fast optimizer (search area=25 pix.)", true};
    // The search area starts at 2 within 1..10. It is a separate value from the 25 pixels named in
    // FastOptim's caption.
    SpinEdit SearchArea{this, "SearchArea", 2, 1, 10, 1, 0, "Search area"};
    // The repeat threshold in percent starts at 1, with 50 as the top.
    SpinEdit OptimizeSpin{this, "OptimizeSpin", 1, 1, 50, 1, 0, "Repeat while improving by (%)"};
    // Optimize_to_stack and Stack_to_wavelet differ from OptimizetoStack and StacktoWavelet above
    // only by their underscores. Even upper-cased, they are four distinct keys and four records
    // with their own values.
    CheckBox Optimize_to_stack{this, "Optimize_to_stack", "Optimize to Stack", true};
    CheckBox Stack_to_wavelet{this, "Stack_to_wavelet", "Stack to Wavelet", true};
    CheckBox ShowMovementwindow{this, "ShowMovementwindow", "Movements", false};
    CheckBox Optimizegraph{this, "Optimizegraph", "Difference", true};
    Chart MovementChart{this, "MovementChart", "Movements"};
    Label OptimizerCaption{this, "OptimizerCaption"};
    // The pre-filter of the optimiser's frames: a 3 x 3 kernel and its presets.
    CheckBox Filteralignment{this, "Filteralignment", "Active", false};
    // Ten presets, with index 0 selecting "Flat". Stackfiltermethod below offers the same ten with
    // the same index.
    ChoiceBox Filtertype{this, "Filtertype",
        {"Flat", "Sobel", "lowpass1", "lowpass2", "lowpass3", "lowpass4", "laplace", "laplace2", "laplaceedge", "focus"},
        0, "Filter"};
    // All nine taps start at 1 and sum to 9, a flat 3 x 3 box that agrees with the "Flat" preset
    // selected above. Each tap ranges from -100 to 100.
    SpinEdit Prefilter11{this, "Prefilter11", 1, -100, 100};
    SpinEdit Prefilter12{this, "Prefilter12", 1, -100, 100};
    SpinEdit Prefilter13{this, "Prefilter13", 1, -100, 100};
    SpinEdit Prefilter21{this, "Prefilter21", 1, -100, 100};
    SpinEdit Prefilter22{this, "Prefilter22", 1, -100, 100};
    SpinEdit Prefilter23{this, "Prefilter23", 1, -100, 100};
    SpinEdit Prefilter31{this, "Prefilter31", 1, -100, 100};
    SpinEdit Prefilter32{this, "Prefilter32", 1, -100, 100};
    // Its name starts with a lower-case p, unlike the other eight. find() upper-cases both sides,
    // so "Prefilter33" reaches it as well.
    SpinEdit prefilter33{this, "prefilter33", 1, -100, 100};
    // The reference panel.
    Button MakeRefButton{this, "MakeRefButton", "Create"};
    Button ContinueButton{this, "ContinueButton", "Continue"};
    Button RestartAlign{this, "RestartAlign", "Realign_with Processed"};
    Button LoadReference{this, "LoadReference", "Load Referenceframe"};
    CheckBox FlatDarkReference{this, "FlatDarkReference", "Flat/Dark/Reference", false};
    // Of the reference panel's two switches, only the messages switch starts on.
    CheckBox CreateRefMessage{this, "CreateRefMessage", "Messages During Create-reference", true};

    // ---- calibration and source options
    Button CreateDarkframe{this, "CreateDarkframe", "Create Darkframe"};
    Button CreateFlatfield{this, "CreateFlatfield", "Create Flatfield"};
    // Index 2 selects "BG" of the four Bayer orders.
    ChoiceBox debayergroup{this, "debayergroup", {"GR", "RG", "BG", "GB"}, 2, "Method"};
    CheckBox Avidebay{this, "Avidebay", "Use Debayer", false};
    CheckBox RawDarkframe{this, "RawDarkframe", "Use Raw-Darkframe", false};
    ChoiceBox Avi_processing_mode{this, "Avi_processing_mode", {"Classic", "New"}, 0, "AVI mode"};
    Label AviModeIndicator{this, "AviModeIndicator", "Extended AVI-Mode:Off"};
    CheckBox Pure_RAWDSLR{this, "Pure_RAWDSLR", "Debayer RAW-DLSR ", false};
    // Index 0 selects the first of the three patterns.
    ChoiceBox PURE_RAWPATTERN{this, "PURE_RAWPATTERN", {"Nikon Pattern 1", "Nikon Pattern 2", "CANON Pattern 1"}, 0,
                              "RAW pattern"};
    ChoiceBox Videomode{this, "Videomode", {"Default", "Vista"}, 0, "Extended Mode"};
    // Index 1 selects "Avi >1Gb".
    ChoiceBox AviSizeMode{this, "AviSizeMode", {"Avi >2Gb", "Avi >1Gb", "Never", "Always"}, 1, "Use  Extended mode for"};
    CheckBox MultipleAVIsortontime{this, "MultipleAVIsortontime", "Sort Multiple AVI on recordingtime", false};

    // ---- stacking
    Button StackButton{this, "StackButton", "Stack"};
    CheckBox Expandstack{this, "Expandstack", "Expand to maximum imagesize", false};
    CheckBox SubpixelStack{this, "SubpixelStack", "Sub-pixel stacking", false};
    SpinEdit Edgewidth{this, "Edgewidth", 0, 0, 10, 1, 0, "Edge width"};
    CheckBox IntensBalance{this, "IntensBalance", "Normalize intensity over frames ", false};
    CheckBox Histostretch{this, "Histostretch", "Stretch histogram after stacking", false};
    // Index 0 selects "none". Two of the items end in a space.
    ChoiceBox interlaceinterpolation{this, "interlaceinterpolation",
        {"none", "odd && even lines", "odd lines ", "even lines "}, 0, "Interlaced"};
    CheckBox Stackfilterset{this, "Stackfilterset", "Active", false};
    ChoiceBox Stackfiltermethod{this, "Stackfiltermethod",
        {"Flat", "Sobel", "lowpass1", "lowpass2", "lowpass3", "lowpass4", "laplace", "laplace2", "laplaceedge", "focus"},
        0, "Filtering"};
    // The stack kernel starts at 0 everywhere except its centre tap Stackfilter22, which is 1. Its
    // taps therefore sum to 1, against the pre-filter's 9.
    SpinEdit Stackfilter11{this, "Stackfilter11", 0, -100, 100};
    SpinEdit Stackfilter12{this, "Stackfilter12", 0, -100, 100};
    SpinEdit Stackfilter13{this, "Stackfilter13", 0, -100, 100};
    SpinEdit Stackfilter21{this, "Stackfilter21", 0, -100, 100};
    SpinEdit Stackfilter22{this, "Stackfilter22", 1, -100, 100};
    SpinEdit Stackfilter23{this, "Stackfilter23", 0, -100, 100};
    SpinEdit Stackfilter31{this, "Stackfilter31", 0, -100, 100};
    SpinEdit Stackfilter32{this, "Stackfilter32", 0, -100, 100};
    SpinEdit Stackfilter33{this, "Stackfilter33", 0, -100, 100};
    // The dark-frame factor starts at 1.0 within 0..10.
    SpinEdit DarkframeAdjust{this, "DarkframeAdjust", 1.0, 0, 10, 0.5, 1, "Darkframe Factor"};
    CheckBox ShowStacking{this, "ShowStacking", "Show Stacking", false};
    CheckBox Showstackcount{this, "Showstackcount", "View Stacksize", false};
    CheckBox Showstackgraph{this, "Showstackgraph", "Show Stackgraph", false};
    // The stack diagnostics: the stack list, its multi-selection, and the stack slice.
    CheckBox ShowStacklist{this, "ShowStacklist", "Show Stacklist", false};
    CheckBox PCheck2{this, "PCheck2", "Allow multiple-selected", false};
    CheckBox CalculateStackSlice{this, "CalculateStackSlice", "Calculate StackSlice", false};
    CheckBox SHowStackSlice{this, "SHowStackSlice", "Create StackSlice", false};
    // Position, minimum and maximum all start at 1, and StackSliceLabel starts at "1" to match.
    Slider stackSliceSlider{this, "stackSliceSlider", 1, 1, 1, "Stack Slice"};
    Label StackSliceLabel{this, "StackSliceLabel", "1"};
    CheckBox ActiveSigmastack{this, "ActiveSigmastack", "Active", false};
    CheckBox Statistical{this, "Statistical", "Sigma clipping", false};
    // Sigma starts at 2.0 within 0.01..8.
    SpinEdit Statisticspin{this, "Statisticspin", 2.0, 0.01, 8, 0.05, 2, "Sigma"};
    // Both cut directions start on, while RejectMax starts off.
    CheckBox Sigmalo{this, "Sigmalo", "Cut pixels below sigma-low", true};
    CheckBox sigmahi{this, "sigmahi", "Cut pixels above sigma-high", true};
    CheckBox RejectMax{this, "RejectMax", "Reject highest value per pixel", false};
    // ---- sigma events (the "SigmaEvent_Panel")
    Label SigmaEvent_Panel{this, "SigmaEvent_Panel", "Sigma events"};
    Button Recordingbutton{this, "Recordingbutton", "Search"};
    // The constructor disables this button and hides the panel that holds it.
    Button Button4{this, "Button4", "Load events"};
    CheckBox Recordsigma{this, "Recordsigma", "Record", false};
    // The low pixel value starts at 100 within 0..65535, the full 16-bit range.
    SpinEdit Lowpixdetect{this, "Lowpixdetect", 100, 0, 65535, 1, 0, "Low pixelvalue"};
    SpinEdit Sigmaeventsigma{this, "Sigmaeventsigma", 2.0, 2, 10, 0.5, 1, "Sigma"};
    CheckBox SingleEventDetect{this, "SingleEventDetect", "Single Event Detect", false};
    ChoiceBox INCLEXCLbox{this, "INCLEXCLbox", {"Include", "Exclude"}, 0, "Box"};
    // All four box edges start at 0 within 0..6216 and move by 10.
    SpinEdit Sigmaboxleft{this, "Sigmaboxleft", 0, 0, 6216, 10, 0, "Left"};
    SpinEdit Sigmaboxtop{this, "Sigmaboxtop", 0, 0, 6216, 10, 0, "Top"};
    SpinEdit Sigmaboxright{this, "Sigmaboxright", 0, 0, 6216, 10, 0, "Right"};
    SpinEdit Sigmaboxbottom{this, "Sigmaboxbottom", 0, 0, 6216, 10, 0, "Bottom"};
    // The edge starts at 10 within 0..3000.
    SpinEdit SigmaEdge{this, "SigmaEdge", 10, 0, 3000, 1, 0, "Edge"};
    CheckList Sigmalist{this, "Sigmalist"};
    CheckList Eventlist{this, "Eventlist"};
    Label CurrentEventnumber{this, "CurrentEventnumber"};
    CheckBox AutoFrame{this, "AutoFrame", "Autoshow", true};
    Button Start{this, "Start", "Start"};
    Button Showframe{this, "Showframe", "Showframe"};
    Button NextFrame{this, "NextFrame", "Next frame"};
    Button PreviousFrame{this, "PreviousFrame", "Previous frame"};
    Button Saveedgebox{this, "Saveedgebox", "Save Box"};
    Button Loadedgebox{this, "Loadedgebox", "Load Box"};
    // The constructor hides this switch along with the resample and drizzle fields. Its caption is
    // just "Use".
    CheckBox Drizzle2{this, "Drizzle2", "Use", false};
    Button SaveButton{this, "SaveButton", "Save image"};
    CheckBox Savesubcontrol{this, "Savesubcontrol", "To default Subdirectory", false};
    // The sub-directory name starts as "processed", while Savesubcontrol starts off.
    TextEdit Subdirname{this, "Subdirname", "processed"};
    CheckBox ActiveImageinfo{this, "ActiveImageinfo", "Use Imageinfo", false};
    TextEdit ImageInfoName{this, "ImageInfoName"};
    // Registered frames ("Save Registered") and the integrated video ("Save Integrated").
    // The codec list is filled with what FFmpeg can encode here; its first item means
    // uncompressed, the others start with their four-character code.
    Button RegisterAVI{this, "RegisterAVI", "Save Registered"};
    CheckBox SaveasBMP{this, "SaveasBMP", "as BMP", false};
    // Index 0 selects "Alignment area".
    ChoiceBox Registeravichoice{this, "Registeravichoice", {"Alignment area", "Maximum area"}, 0, "Image size"};
    CheckBox SortOnQuality{this, "SortOnQuality", "Sort On Quality", false};
    // Starts with the single item "Uncompressed" at index 0.
    ChoiceBox FourCCCombo{this, "FourCCCombo", {"Uncompressed"}, 0, "Codec"};
    // Quality starts at 7500 of a maximum of 10000 and moves in steps of 100.
    SpinEdit CompressQual{this, "CompressQual", 7500, 0, 10000, 100, 0, "Quality"};
    Button Integrated{this, "Integrated", "Save Integrated"};
    ChoiceBox MethodIntegratedAVI{this, "MethodIntegratedAVI", {"Moving average", "Compressed "}, 0, "Method"};
    // The step starts at 5 within 3..50 and moves by 2.
    SpinEdit Integratestep{this, "Integratestep", 5, 3, 50, 2, 0, "Step"};
    // Red, green and blue start at 299, 587 and 114 out of 1000, which are the luminance weights
    // above in thousandths and sum to 1000. A minimum of 1 keeps each one above zero.
    Slider RedLRGBSlider{this, "RedLRGBSlider", 299, 1, 1000};
    Slider GreenLRGBSlider{this, "GreenLRGBSlider", 587, 1, 1000};
    Slider BLueLRGBSlider{this, "BLueLRGBSlider", 114, 1, 1000};
    Button SigmaStackButton{this, "SigmaStackButton", "Sigma Stack"};
    Slider StackSlider{this, "StackSlider", 0, 0, 0, "Frames to stack"};
    // The stack size starts at 1 within 1..10000.
    SpinEdit LimitStack{this, "LimitStack", 1, 1, 10000, 1, 0, "Stack size"};
    // The constructor hides this check box as well as Drizzling, and the style box below stands
    // for both.
    CheckBox Resampled{this, "Resampled", "Resampling", false};
    // The resampling factor starts at 2.0 within 1..4.
    SpinEdit ResampleSpin{this, "ResampleSpin", 2.0, 1, 4, 0.1, 1, "Factor"};
    // Index 3 selects "Mitchell".
    ChoiceBox ResampleMethod{this, "ResampleMethod", {"Bell", "Bspline", "Lanczos", "Mitchell"}, 3, "Method"};
    // The drizzle factor starts at 2.0 within 1..3.
    SpinEdit Drizzlefact{this, "Drizzlefact", 2.0, 1, 3, 0.05, 2, "Factor"};
    // Pixfrac starts at 80 within 10..100 and moves by 5.
    SpinEdit Pixfrac{this, "Pixfrac", 80, 10, 100, 5, 0, "Pixfrac"};
    // Index 0 selects "None". That is the style under which every field the constructor hides
    // stays hidden.
    ChoiceBox ResampleDrizzlegroup{this, "ResampleDrizzlegroup", {"None", "Resampling", "Drizzling"}, 0, "Style"};
    CheckBox Drizzling{this, "Drizzling", "Drizzling", false};  // hidden: set by the style

    // ---- wavelets and final
    ChoiceBox Processarea{this, "Processarea", {"2048", "1024", "512", "256", "128"}, 2, "Processing area"};
    CheckBox Holdprocesarea{this, "Holdprocesarea", "Hold settings", false};
    // The initial layer starts at 1 within 1..32, and the step increment below starts at 0.
    SpinEdit LevelStep{this, "LevelStep", 1, 1, 32, 1, 0, "Initial Layer"};
    SpinEdit Multiplicant{this, "Multiplicant", 0, 0, 32, 1, 0, "Step Increment"};
    // Index 1 selects "Linear".
    ChoiceBox Waveletscheme{this, "Waveletscheme", {"Dyadic (2^n)", "Linear"}, 1, "Layer spacing"};
    ChoiceBox ConvolveMethod{this, "ConvolveMethod", {"Default", "Gaussian"}, 0, "Wavelet filter"};
    // This box shares its items, index and caption with ConvolveMethod above. It is a separate
    // record with its own name, so the two values are stored independently.
    ChoiceBox CopyConvolveMethod{this, "CopyConvolveMethod", {"Default", "Gaussian"}, 0, "Wavelet filter"};
    CheckBox Autoprocessbox{this, "Autoprocessbox", "Automatic", false};
    Button CalculateWaveletLayers{this, "CalculateWaveletLayers", "Process"};
    Button DoAll{this, "DoAll", "Do All"};
    CheckBox ProcessViewfull{this, "ProcessViewfull", "Show Full Image", false};
    // Layer weights: slider position / 10; switches; buttons showing the weight.
    Slider Layer1Slider{this, "Layer1Slider", 10, -50, 1000};
    // Each layer slider starts at 10 within -50..1000. Dividing by ten, that is a weight of 1.0,
    // and the ends of the range give -5.0 and 100.0.
    Slider Layer2slider{this, "Layer2slider", 10, -50, 1000};
    Slider Layer3slider{this, "Layer3slider", 10, -50, 1000};
    Slider layer4slider{this, "layer4slider", 10, -50, 1000};
    Slider Layer5slider{this, "Layer5slider", 10, -50, 1000};
    Slider Layer6slider{this, "Layer6slider", 10, -50, 1000};
    // All six show switches start on.
    CheckBox ShowLayer1{this, "ShowLayer1", "1 : 1", true};
    CheckBox ShowLayer2{this, "ShowLayer2", "2 : 1", true};
    CheckBox ShowLayer3{this, "ShowLayer3", "3 : 1", true};
    CheckBox ShowLayer4{this, "ShowLayer4", "4 : 1", true};
    CheckBox ShowLayer5{this, "ShowLayer5", "5 : 1", true};
    CheckBox Showlayer6{this, "Showlayer6", "6 : 1", true};
    // The buttons start with the caption "1.0", the weight that slider position 10 gives.
    Button Layer1button{this, "Layer1button", "1.0"};
    Button Layer2button{this, "Layer2button", "1.0"};
    Button Layer3button{this, "Layer3button", "1.0"};
    Button Layer4button{this, "Layer4button", "1.0"};
    Button Layer5button{this, "Layer5button", "1.0"};
    // layer6button, layer4slider and Showlayer6 are spelt with lower-case letters where their
    // siblings are not. find() ignores case, so the capitalised spellings reach them too.
    Button layer6button{this, "layer6button", "1.0"};
    // The default 5 x 5 kernel: FilterXY is the tap at dx = X - 2, dy = Y - 2.
    SpinEdit Filter00{this, "Filter00", 0, -1000, 1000};
    SpinEdit Filter10{this, "Filter10", 0, -1000, 1000};
    SpinEdit Filter20{this, "Filter20", 0, -1000, 1000};
    SpinEdit Filter30{this, "Filter30", 0, -1000, 1000};
    SpinEdit Filter40{this, "Filter40", 0, -1000, 1000};
    SpinEdit Filter01{this, "Filter01", 0, -1000, 1000};
    // The eight taps with dx and dy within -1..1 around the centre start at 6. The outer ring,
    // where X or Y is 0 or 4, starts at 0.
    SpinEdit Filter11{this, "Filter11", 6, -1000, 1000};
    SpinEdit Filter21{this, "Filter21", 6, -1000, 1000};
    SpinEdit Filter31{this, "Filter31", 6, -1000, 1000};
    SpinEdit Filter41{this, "Filter41", 0, -1000, 1000};
    SpinEdit Filter02{this, "Filter02", 0, -1000, 1000};
    SpinEdit Filter12{this, "Filter12", 6, -1000, 1000};
    // The centre tap (dx = dy = 0) starts at 50. With the eight neighbours at 6, the taps sum to
    // 98, and 50 / 98 ≈ 0.51 gives the "centre :51 %" text below.
    SpinEdit Filter22{this, "Filter22", 50, -1000, 1000};
    SpinEdit Filter32{this, "Filter32", 6, -1000, 1000};
    SpinEdit Filter42{this, "Filter42", 0, -1000, 1000};
    SpinEdit Filter03{this, "Filter03", 0, -1000, 1000};
    SpinEdit Filter13{this, "Filter13", 6, -1000, 1000};
    SpinEdit Filter23{this, "Filter23", 6, -1000, 1000};
    SpinEdit Filter33{this, "Filter33", 6, -1000, 1000};
    SpinEdit Filter43{this, "Filter43", 0, -1000, 1000};
    SpinEdit Filter04{this, "Filter04", 0, -1000, 1000};
    SpinEdit Filter14{this, "Filter14", 0, -1000, 1000};
    SpinEdit Filter24{this, "Filter24", 0, -1000, 1000};
    SpinEdit Filter34{this, "Filter34", 0, -1000, 1000};
    SpinEdit Filter44{this, "Filter44", 0, -1000, 1000};
    Label CentreWavelet{this, "CentreWavelet", "centre :51 %"};
    // This second centre label starts at 50, the centre tap's own value.
    Label Waveletcentrelabel{this, "Waveletcentrelabel", "Wavelet centre: 50"};
    // Gaussian kernels.
    SpinEdit Gausslayer1{this, "Gausslayer1", 0.1, 0, 100, 0.01, 2};
    // The six per-layer values all start at 0.1 within 0..100.
    SpinEdit Gausslayer2{this, "Gausslayer2", 0.1, 0, 100, 0.01, 2};
    SpinEdit Gausslayer3{this, "Gausslayer3", 0.1, 0, 100, 0.01, 2};
    SpinEdit Gausslayer4{this, "Gausslayer4", 0.1, 0, 100, 0.01, 2};
    SpinEdit Gausslayer5{this, "Gausslayer5", 0.1, 0, 100, 0.01, 2};
    SpinEdit Gausslayer6{this, "Gausslayer6", 0.1, 0, 100, 0.01, 2};
    SpinEdit GaussSquare{this, "GaussSquare", 2.0, 0.5, 5, 0.2, 1};
    SpinEdit Gauss{this, "Gauss", 0.1, 0.05, 5, 0.02, 2};
    SpinEdit Gaussstart{this, "Gaussstart", 1.0, 0.5, 10, 0.1, 1};
    // The step starts at 0 and can go as low as -1.
    SpinEdit Gaussstep{this, "Gaussstep", 0, -1, 10, 0.1, 1};
    Label CentreGaussian{this, "CentreGaussian", "centre :"};
    // Layer-1 denoising and de-ringing.
    CheckBox Denoisethreshold{this, "Denoisethreshold", "De-noising", false};
    Slider NoiseTrackbar{this, "NoiseTrackbar", 0, 0, 1000};
    SpinEdit RxSpinEdit6{this, "RxSpinEdit6", 0, 0, 100};
    CheckBox Softthresh{this, "Softthresh", "Soft", true};
    CheckBox DeringingThreshold{this, "DeringingThreshold", "De-ringing", false};
    // The dark side starts on and the bright side off. Each has its own threshold slider, starting
    // at 10 within 0..300.
    CheckBox Dark_side{this, "Dark_side", "Dark side", true};
    Slider Waveletthresh{this, "Waveletthresh", 10, 0, 300};
    CheckBox Bright_side{this, "Bright_side", "Bright side", false};
    Slider WaveletthreshBright{this, "WaveletthreshBright", 10, 0, 300};
    CheckBox HoldWavelets{this, "HoldWavelets", "Hold Wavelet Setting", false};
    // Schemes and the mask switches (the mask plane comes from the masking panel).
    ChoiceBox WaveletChoice{this, "WaveletChoice", {}, -1, "Available schemes"};
    CheckBox CreateMask{this, "CreateMask", " Masking", false};
    CheckBox MaskUsed{this, "MaskUsed", "Use Mask", false};
    // Tone, contrast and brightness.
    Slider ContrastSlider{this, "ContrastSlider", 250, 1, 1000, "Contrast"};
    // Contrast in percent starts at 100 within 0..400, while the contrast slider above starts at
    // 250 within 1..1000.
    SpinEdit Contrastlevel{this, "Contrastlevel", 100, 0, 400, 1, 0, "Contrast %"};
    Slider Brightnessslider{this, "Brightnessslider", 0, -512, 512, "Brightness"};
    // The brightness level starts at 0 within -127..128, while the brightness slider above spans
    // -512..512.
    SpinEdit Brightnesslevel{this, "Brightnesslevel", 0, -127, 128, 1, 0, "Brightness level"};
    // Gamma starts at 1.0 within 0.1..10.
    SpinEdit Gamma1spin{this, "Gamma1spin", 1.0, 0.1, 10, 0.1, 1, "Gamma (overrules graph)"};
    // The drawn tone curve: straight segments between its points when "Linear" is on.
    CheckBox Linearspline{this, "Linearspline", "Linear", false};
    Button ResetGamma{this, "ResetGamma", "Reset"};
    Button savegammabutton{this, "savegammabutton", "Save"};
    Button Loadgammabutton{this, "Loadgammabutton", "Load"};
    CheckBox HoldContrastBrightness{this, "HoldContrastBrightness", "Hold", false};
    // Histogram stretch.
    SpinEdit LovalSpin{this, "LovalSpin", 0, 0, 255, 1, 0, "Low"};
    // Low and high start at 0 and 255, the ends of the 0..255 range they share.
    SpinEdit Hivalspin{this, "Hivalspin", 255, 0, 255, 1, 0, "High"};
    RangeSlider mkRangeSlider1{this, "mkRangeSlider1", 0, 1024, "Range"};
    SpinEdit HistoSmoother{this, "HistoSmoother", 5, 1, 20, 1, 0, "Smoothing"};
    CheckBox Showpeak{this, "Showpeak", "Show peak", false};
    CheckBox Log{this, "Log", "Log-based graph", false};
    Chart Histogramchart{this, "Histogramchart"};
    Chart RGBbalancechart{this, "RGBbalancechart"};
    // Channel offsets and balances.
    Slider RedSlider{this, "RedSlider", 0, -100, 100, "Red offset"};
    Slider GreenSlider{this, "GreenSlider", 0, -100, 100, "Green offset"};
    Slider blueslider{this, "blueslider", 0, -100, 100, "Blue offset"};
    // All three balances start at 1 within 0.001..1.5, and the lower bound keeps them above zero.
    SpinEdit Rbalance{this, "Rbalance", 1, 0.001, 1.5, 0.05, 3, "Red balance"};
    SpinEdit Gbalance{this, "Gbalance", 1, 0.001, 1.5, 0.05, 3, "Green balance"};
    SpinEdit Bbalance{this, "Bbalance", 1, 0.001, 1.5, 0.05, 3, "Blue balance"};
    // Colour mixer (the weight track bars are with the stack controls above).
    CheckBox Showred{this, "Showred", "Red", true};
    CheckBox Showgreen{this, "Showgreen", "Green", true};
    CheckBox Showblue{this, "Showblue", "Blue", true};
    // The mix labels start at 30%, 59% and 11%. These are the weights 299, 587 and 114 per mille
    // rounded to whole percents.
    Label RedMixLabel{this, "RedMixLabel", "Red   30%"};
    Label GreenMixLabel{this, "GreenMixLabel", "Green 59%"};
    Label BlueMixLabel{this, "BlueMixLabel", "Blue  11%"};
    CheckBox CreateBW{this, "CreateBW", "Create B/W image", false};
    CheckBox CreateLuminance{this, "CreateLuminance", "Create Luminance from RGB", false};
    // Saving the wavelet result: stamp and the image-info name.
    CheckBox StampImage{this, "StampImage", "Stamp below image", false};
    // All six stamp switches start off.
    CheckBox ShowStacksize{this, "ShowStacksize", "Show Stacksize", false};
    CheckBox ShowWaveletscheme{this, "ShowWaveletscheme", "Show Waveletscheme", false};
    CheckBox ShowWaveletvalues{this, "ShowWaveletvalues", "Show Waveletvalues", false};
    CheckBox ShowContrastBrightness{this, "ShowContrastBrightness", "Show Contrast/Brightness", false};
    CheckBox ShowGamma{this, "ShowGamma", "Show Gamma", false};
    CheckBox ShowMaskinfo{this, "ShowMaskinfo", "Show Mask", false};
    Button Savewaveletbutton{this, "Savewaveletbutton", "Save image"};
    // Buttons of the Wavelets tab and its panels.
    Button ResetButton{this, "ResetButton", "Reset"};
    Button saveschembutton{this, "saveschembutton", "Save Scheme"};
    Button loadschembutton{this, "loadschembutton", "Load Scheme"};
    Button Setwaveletbutton{this, "Setwaveletbutton", "Set"};
    Button REsetwaveletbutton{this, "REsetwaveletbutton", "Reset"};
    Button SaveFilter{this, "SaveFilter", "Save"};
    Button LoadFilter{this, "LoadFilter", "Load"};
    Button SetGaussianButton{this, "SetGaussianButton", "Set Gaussian"};
    Button SetFilterlayers{this, "SetFilterlayers", "Set layers"};
    Button DenoiseReset{this, "DenoiseReset", "Reset "};
    Button Contrastreset{this, "Contrastreset", "Reset"};
    Button BitBtn3{this, "BitBtn3", "Stretch"};
    Button HistogramReset{this, "HistogramReset", "Reset"};
    Button resethisto1button{this, "resethisto1button", "Reset"};
    Button Autobalancebutton{this, "Autobalancebutton", "Auto balance"};
    Button MixerReset{this, "MixerReset", "Reset"};
    // The Wavelets tab's panel switches (the settings panel is always shown).
    CheckBox DenoiseLayer1{this, "DenoiseLayer1", "Denoise/ Dering", false};
    CheckBox WaveletFilterPanel{this, "WaveletFilterPanel", "Wavelet filter", false};
    CheckBox GammaPanel{this, "GammaPanel", "Gamma", false};
    // Of the seven panel switches, only Histogram starts on.
    CheckBox HistogramPanel{this, "HistogramPanel", "Histogram", true};
    CheckBox RGBBalancePanel{this, "RGBBalancePanel", "RGB balance", false};
    CheckBox LRGBMixing{this, "LRGBMixing", "Colour Mixing", false};
    CheckBox ImageinfoPanel{this, "ImageinfoPanel", "Imageinfo", false};
    // The gamma panel's mark (Alt+A): the tone curve acts through the mask while it shows.
    Label MaskingActive{this, "MaskingActive", "Masking active"};
    // Final tab.
    CheckBox Cropping{this, "Cropping", "Use Cropping", false};
    CheckBox FinalColour{this, "FinalColour", "Colour", true};
    Button savefinalbutton{this, "savefinalbutton", "Save Image"};
    // Index 4 selects "100%". ResizeImage_group holds the same seven ratios with the same index.
    ChoiceBox CopyResize{this, "CopyResize", {"10%", "25%", "50%", "75%", "100%", "150%", "200%"}, 4};
    CheckBox FinalViewFull{this, "FinalViewFull", "Full View", false};
    Button clipboardbutton{this, "clipboardbutton", "Clipboard"};
    // The final image turned, mirrored and coloured.
    SpinEdit RxSpinEdit4{this, "RxSpinEdit4", 0, 0, 0, 1, 0, "Angle"};
    // Filled from RotationSteps() with 25 items, and index 0 selects "0".
    ChoiceBox ComboBox2{this, "ComboBox2", RotationSteps(), 0, "Rotate"};
    // The dial: tenths of a degree; the label follows while it turns.
    Slider JvDialButton1{this, "JvDialButton1", 300, 0, 3600};
    // Starts at "30 degrees", matching the dial's 300 tenths. The dial's 0..3600 covers 0 to 360
    // degrees.
    Label degx10label{this, "degx10label", "30 degrees"};
    Button RxSpeedButton1{this, "RxSpeedButton1", "Set Centre\nof Rotation"};
    CheckBox FlipX{this, "FlipX", "Flip X", false};
    CheckBox FlipY{this, "FlipY", "Flip Y", false};
    Label Huelabel{this, "Huelabel", "Hue :0"};
    // Hue and lightness span -100..100, while saturation spans the narrower -50..50. All three
    // start at 0, matching the ":0" in their labels.
    Slider HueSlider{this, "HueSlider", 0, -100, 100};
    Label Saturationlabel{this, "Saturationlabel", "Saturation :0"};
    Slider SaturationSlider{this, "SaturationSlider", 0, -50, 50};
    Label Lightnesslabel{this, "Lightnesslabel", "Lightness :0"};
    Slider Lightnessslider{this, "Lightnessslider", 0, -100, 100};
    Button resethslbutton{this, "resethslbutton", "Reset HSL"};
    CheckBox AdvancedHLS{this, "AdvancedHLS", "Advanced HSL", false};
    // The crop rectangle's edges, shown while "Use Cropping" is on.
    SpinEdit FinalCropXlo{this, "FinalCropXlo", -1, -1, 65535, 10, 0, "Left"};
    // All four crop edges start at -1, their lowest allowed value, and move by 10 up to 65535.
    SpinEdit FinalCropXhi{this, "FinalCropXhi", -1, -1, 65535, 10, 0, "Right"};
    SpinEdit FinalCropYlo{this, "FinalCropYlo", -1, -1, 65535, 10, 0, "Top"};
    SpinEdit FinalCropYhi{this, "FinalCropYhi", -1, -1, 65535, 10, 0, "Bottom"};
    // The resize panel.
    Button Shrink{this, "Shrink", "Resize"};
    CheckBox Resizebutton{this, "Resizebutton", "Resize\nImage", false};
    ChoiceBox ResizeImage_group{this, "ResizeImage_group", {"10%", "25%", "50%", "75%", "100%", "150%", "200%"}, 4,
                                "Resize ratio"};
    // Index 2 selects "Lanczos". The resample list above holds the same four filters, spelt
    // "Bspline" there, and starts at index 3.
    ChoiceBox ResizeFilters{this, "ResizeFilters", {"Bell", "B-Spline", "Lanczos", "Mitchell"}, 2, "Filters"};
    // Width and height start at 4, which is also their minimum, and go up to 5000.
    SpinEdit ImageSizeX{this, "ImageSizeX", 4, 4, 5000, 10, 0, "Width"};
    SpinEdit ImageSizey{this, "ImageSizey", 4, 4, 5000, 10, 0, "Height"};
    Button SpTBXButton24{this, "SpTBXButton24", "Use settings"};
    CheckBox ResizeFlipx{this, "ResizeFlipx", "Flip X ", false};
    CheckBox ResizeFlipy{this, "ResizeFlipy", "Flip Y", false};
    // The size text starts at "0x0".
    Label Imagesize{this, "Imagesize", "Imagesize: 0x0"};
    Button Saveshrink{this, "Saveshrink", "Save \nImage"};
    Button Shrinktooriginal{this, "Shrinktooriginal", "Original"};

    // ---- About tab
    Label MemoryReport{this, "MemoryReport", ""};

    // ---- start-up options
    CheckBox Checkupdates{this, "Checkupdates", "Check for Corvane update(internet)", false};
    // Messages start on.
    CheckBox Formmessage{this, "Formmessage", "Messages", true};
    // The address of the version file of the update check; never shown.
    Label VersionNo{this, "VersionNo", "https://corvane.example.org/version.txt"};
    CheckBox ShowFramelist{this, "ShowFramelist", "Frame List", false};
    CheckBox Previewzoom{this, "Previewzoom", "Zoom", false};

    // ---- language
    ChoiceBox Languagebox{this, "Languagebox", {}, -1, "Language"};
    // The language named by the settings file, kept while its file is not in the list.
    std::string storedLanguage;
    CheckBox Autolanguage{this, "Autolanguage", "Automatic", false};
    Button SpeedButton1{this, "SpeedButton1", "Create"};
    // Index 1 selects "  DEFAULT_CHARSET". Every item starts with two spaces and the last also
    // ends in one, so matching by text must keep them. The charset1 label starts at "1", the same
    // index as text.
    ChoiceBox ComboBox5{this,
                        "ComboBox5",
                        {"  ANSI_CHARSET", "  DEFAULT_CHARSET", "  SYMBOL_CHARSET", "  SHIFTJIS_CHARSET",
                         "  HANGEUL_CHARSET", "  GB2312_CHARSET", "  CHINESEBIG5_CHARSET", "  OEM_CHARSET",
                         "  JOHAB_CHARSET", "  HEBREW_CHARSET", "  ARABIC_CHARSET", "  GREEK_CHARSET",
                         "  TURKISH_CHARSET", "  VIETNAMESE_CHARSET", "  THAI_CHARSET", "  EASTEUROPE_CHARSET",
                         "  RUSSIAN_CHARSET "},
                        1,
                        "Character set"};
    // The font size starts at 14 within 6..48.
    SpinEdit Fontsize{this, "Fontsize", 14, 6, 48, 1, 0, "Font size"};
    // The window font's character set as text, so that a language file can set it.
    Label charset1{this, "charset1", "1"};

    // ---- RGB alignment
    CheckBox RGBAlignButton{this, "RGBAlignButton", "RGB Align", false};  // shows the panel
    // Whole-pixel shifts: dxR = −RDXSpin, dyR = RdySpin, dxB = −BDXspin, dyB = BDYSpin.
    SpinEdit RDXSpin{this, "RDXSpin", 0, 0, 0, 1, 0, "Red-channel"};
    // Following the sign rule above, RDXSpin at 3 moves red by dx = -3, while RdySpin at 3 moves
    // it by dy = +3. All four spins start at 0 with 0 as both bounds.
    SpinEdit RdySpin{this, "RdySpin", 0, 0, 0, 1, 0};
    SpinEdit BDXspin{this, "BDXspin", 0, 0, 0, 1, 0, "Blue-Channel"};
    SpinEdit BDYSpin{this, "BDYSpin", 0, 0, 0, 1, 0};
    Button RedUp{this, "RedUp", "Up"};
    Button RedDn{this, "RedDn", "Dn"};
    Button RedLt{this, "RedLt", "Lt"};
    Button RedRt{this, "RedRt", "Rt"};
    Button BlueUp{this, "BlueUp", "Up"};
    Button BlueDn{this, "BlueDn", "Dn"};
    Button BlueLt{this, "BlueLt", "Lt"};
    Button BlueRt{this, "BlueRt", "Rt"};
    Button SpTBXItem17{this, "SpTBXItem17", "Reset"};
    // The define, move and show area switches all start off.
    CheckBox RGBshiftset{this, "RGBshiftset", "Define Area", false};
    CheckBox setrgbareacheckbox{this, "setrgbareacheckbox", "Move Area", false};
    CheckBox RGBSHIFT{this, "RGBSHIFT", "Show Area", false};
    Button RGBShifter{this, "RGBShifter", "Estimate"};
    // "Estimate" refines the whole-pixel shifts to fractions of a pixel (off: whole pixels).
    CheckBox RGBSubpixel{this, "RGBSubpixel", "Sub-pixel", false};
};

}  // namespace corvane
