#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli align SOURCE... (--feature X,Y | --gravity) [--box N] [--quality METHOD]:
// aligns every frame on the feature and prints one CSV line per frame with its quality
// and rank. Returns the exit status.
int RunAlign(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// corvane-cli rank …the same options… [--lowest-quality PCT]: aligns, then prints the
// frames in rank order and where the limit falls at that share of the best quality.
int RunRank(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
