#pragma once
#include <filesystem>

namespace corvane {

struct Context;

// The Project menu's default project: the source's name without its extension, in the
// source's folder ("x/jup.avi" → "x/jup", written as x/jup.C5P and x/jup.C5D).
std::filesystem::path DefaultProjectBase(const Context& ctx);

// "Save Default" / "Save as" and "Load Default" / "Load as": the project written or read
// at `base`; a project saved or loaded makes "Save Default" available. False (told through
// the host) when nothing was written or loaded.
bool SaveProjectAt(Context& ctx, const std::filesystem::path& base);
bool LoadProjectAt(Context& ctx, const std::filesystem::path& base);

}  // namespace corvane
