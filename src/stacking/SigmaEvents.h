#pragma once
#include <filesystem>
#include <string>

namespace corvane {

struct Context;

// Browsing the events of the last search (the event panel's lists and buttons). The
// events are read from Sigmaini.ini in the working folder, which "Load events" and
// "Start" fill from the stack's event list; that file is outside input: numbers that do
// not parse count as missing and no count is trusted beyond the keys the section holds.
// What the stack view draws is left in ProcessingState::sigmaDisplay.

// The frame number of a `Sigmalist` item: the number between "Frame" and " Event"
// ("Frame12 Events 3" → 12, one more than the frame index); −1 when there is none.
int SigmaItemNumber(const std::string& item);

// The rank the stack slider takes for frame index `frame`: the last of the ranks 0..T
// (T the `StackSlider` tag) whose frame it is, rank 0 when none is.
int SigmaRankOfFrame(const Context& ctx, int frame);

// A click in `Sigmalist`: the selected frame's key=value lines into `Eventlist`, and the
// frame shown (ShowframeClick) when "Autoshow" is checked. Nothing happens without a
// selected item; an item without a frame number empties `Eventlist`.
void SigmalistClick(Context& ctx);

// "Showframe": the stack slider to the selected item's frame; its events whose sigma
// lies above `Sigmaeventsigma` × 100 become the circles of the stack view, and
// "Events " + their number goes to `CurrentEventnumber`.
void ShowframeClick(Context& ctx);

// "Next frame" / "Previous frame": the frame shown steps by one (forward only while it
// is below the last frame, back only while it is not negative) and the stack slider
// follows it (SigmaRankOfFrame); the circles become the events of the new frame, and
// the lists follow it: its `Sigmalist` line selected and its events listed, or none.
void NextFrameClick(Context& ctx);
void PreviousFrameClick(Context& ctx);

// `Sigmaeventsigma` changed: with a filled list and an existing `celFile` the list is
// loaded again, keeping the selected line, and that frame's events are shown again.
void SigmaeventsigmaChange(Context& ctx, const std::filesystem::path& celFile);

// A new list was loaded ("Start", "Load events"): no line selected, no events listed
// or circled.
void ClearShownEvents(Context& ctx);

// Any of the four box edges changed: the box is stored and drawn on the stack view.
void SigmaboxtopChange(Context& ctx);

}  // namespace corvane
