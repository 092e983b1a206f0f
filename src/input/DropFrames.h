#pragma once
#include <string>
#include <vector>

#include "input/SourceTypes.h"

namespace corvane {

struct Context;

// Files dropped on the window: the frames already listed (a still sequence of the same
// kind) and every dropped file with the first dropped file's extension, sorted by full
// path without regard to case, each once. Returns them with the type to read them as;
// an ending no reader takes gives the warning "USed File-format not available for
// drag&drop" and an empty list (nothing changes).
std::vector<std::string> DropFrames(Context& ctx, const std::vector<std::string>& dropped, SourceType& type);

}  // namespace corvane
