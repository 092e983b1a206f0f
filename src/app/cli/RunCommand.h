#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// corvane-cli run FILE.c5b [--quiet]: replays a batch file without dialogs. Messages go
// to `err` with their titles and questions take the answers batch mode gives. Exit
// status 0 when every line ran, 1 when the run stopped on an error, 2 on a usage error.
int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
