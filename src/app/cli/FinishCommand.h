#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli finish STACK -o OUT [--rgb-align auto|RX,RY,BX,BY]: the stack through the
// final processing (layers at their neutral weights) with the red and blue channels
// aligned on green, saved to OUT (type from its extension).
int RunFinish(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
