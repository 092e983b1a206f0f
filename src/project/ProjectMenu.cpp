/*
 * Provides the Project menu's entry points. DefaultProjectBase derives the default base from the
 * source's path. The save and load functions normalise any given path with ProjectBase, call
 * ProjectSaving or Projectloading, and then enable the menu items.
 */
#include "project/ProjectMenu.h"

#include "project/ProjectFile.h"
#include "state/Context.h"

namespace corvane {

namespace fs = std::filesystem;

fs::path DefaultProjectBase(const Context& ctx) {
    const ProcessingState& s = ctx.state;
    // An SER source uses its video name; otherwise the first frame's file name is used.
    const fs::path source(s.isSer ? s.videoName : s.FrameNameTable[0]);
    return source.parent_path() / source.stem();
}

bool SaveProjectAt(Context& ctx, const fs::path& base) {
    // Without frames or a file name, it returns false without any message.
    if (ctx.state.frameCount <= 0 || base.filename().empty()) return false;
    if (!ProjectSaving(ctx, ProjectBase(base))) return false;
    ctx.controls.ProjectSave.enabled = ctx.controls.ProjectLoad.enabled = true;
    return true;
}

bool LoadProjectAt(Context& ctx, const fs::path& base) {
    if (ctx.state.frameCount <= 0 || base.filename().empty()) return false;
    if (!Projectloading(ctx, ProjectBase(base))) return false;
    // A load enables only Save, whereas a save enables both Save and Load.
    ctx.controls.ProjectSave.enabled = true;
    return true;
}

}  // namespace corvane
