#pragma once
#include <string>
#include <vector>

namespace corvane {

struct Context;

// The video part of a selection (AVI or MPEG files): fills the video list with every
// file's global frame range (sorted by name, or by file date with "Sort Multiple AVI on
// recordingtime"), decides the reading mode by the size rule, reads frame 0 and sets the
// caption. Returns the last global frame index, or −1 after telling the user when no file
// could be opened.
int OpenVideoSelection(Context& ctx, const std::vector<std::string>& files);

// Re-sorts the video list and recomputes every entry's range.
void SortVideoList(Context& ctx);

// Reads global frame i of the video list into the frame buffers (debayered with "Use
// Debayer"). A frame whose sample holds no data is marked excluded and dropped and sets
// frameDropped. Throws Failure when it cannot be read.
void ReadVideoFrame(Context& ctx, int i);

}  // namespace corvane
