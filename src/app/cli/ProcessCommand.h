#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli process INPUT... : select, align, limit, (reference, optimise,) stack,
// sharpen over the whole image and save, for each input in turn.
int RunProcess(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
