#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli align SOURCE... (--feature X,Y | --gravity) [--box N]: aligns every frame
// on the feature and prints one CSV line per frame. Returns the exit status.
int RunAlign(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
