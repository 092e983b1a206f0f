/*
 * Builds the list of files to open from a drop. The kind comes from the first dropped name. An
 * open still sequence of the same kind is kept and extended. The result is sorted and deduplicated
 * without regard to case.
 */
#include "input/DropFrames.h"

#include <algorithm>
#include <filesystem>

#include "state/Context.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

std::vector<std::string> DropFrames(Context& ctx, const std::vector<std::string>& dropped, SourceType& type) {
    if (dropped.empty()) return {};
    bool known = false;
    SourceKind kind = KindFromNameEnding(dropped.front(), &known);
    // An "mrw" ending always counts as RAW, whatever KindFromNameEnding said.
    if (EndsWithNoCase(dropped.front(), "mrw")) {
        kind = SourceKind::Raw;
        known = true;
    }
    if (!known) {
        ctx.host.message("Warning", "USed File-format not available for drag&drop");
        return {};
    }
    type = TypeOfKind(kind);
    // Extensions are compared in lower case, so ".FIT" matches ".fit". A file of another
    // extension, even of the same kind, is left out.
    const std::string extension = ToLower(fs::path(dropped.front()).extension().string());
    auto sameExtension = [&](const std::string& name) {
        return ToLower(fs::path(name).extension().string()) == extension;
    };

    // The stills listed now stay when the dropped ones are of their kind; a SER file is a
    // video of its own and replaces whatever was open.
    std::vector<std::string> names;
    const ProcessingState& s = ctx.state;
    // Existing names are kept only for a still sequence of the same kind that has reached workflow
    // stage 1 or later.
    if (kind != SourceKind::Ser && s.stillSequence && s.sourceKind == kind && s.WorkflowStage >= 1)
        for (int i = 0; i <= s.lastFrameIndex && i < kNameTableSize; ++i)
            if (sameExtension(s.FrameNameTable[i])) names.push_back(s.FrameNameTable[i]);
    for (const std::string& name : dropped)
        if (sameExtension(name)) names.push_back(name);
    // For SER only dropped names were added and the first one matches its own extension, so this
    // keeps dropped.front().
    if (kind == SourceKind::Ser) names.resize(1);

    // Sorting by lower-case name puts case-only duplicates next to each other, which std::unique
    // needs to remove them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ToLower(a) < ToLower(b); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }),
                names.end());
    return names;
}

}  // namespace corvane
