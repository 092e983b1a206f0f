#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli stack SOURCE... (--feature X,Y | --gravity) (--keep N | --keep-percent P)
// -o OUT: align, rank, keep the best frames, stack and save. Returns the exit status.
int RunStack(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
