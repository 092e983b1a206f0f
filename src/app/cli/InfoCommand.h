#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli info PATH...: selects the files as a frame source and prints its kind,
// frame count, frame size and colour mode. Returns the exit status.
int RunInfo(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err);

}  // namespace corvane
