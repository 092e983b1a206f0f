#pragma once
#include <string>
#include <vector>

namespace corvane {

struct Context;

// Opens a frame list (".cfl": one full path per line) as the frame source: the names
// fill the name table and the frame checklist, the kind comes from the end of the
// first name, frame 0 is decoded, and the frame table is sized to the list. Blank
// lines are skipped. Returns false after telling the user when the list cannot be
// read, holds no names, or its first frame cannot be decoded.
bool OpenFrameList(Context& ctx, const std::string& path);

// The names of a frame list file: one path per line, blanks trimmed, blank lines
// skipped. Throws Failure when the file cannot be read.
std::vector<std::string> ReadFrameListNames(const std::string& path);

// A key pressed on line `line` of the frame checklist: B, G, L or R tags the frame's
// file as blue, green, luminance or red and prefixes the line with "*B*", "*G*", "*L*"
// or "*R*"; X clears the tag and the prefix. Other keys do nothing.
void FrameChecklistKey(Context& ctx, int line, char key);

}  // namespace corvane
