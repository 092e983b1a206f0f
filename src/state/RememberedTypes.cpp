#include "state/RememberedTypes.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>

#include "state/Context.h"
#include "state/TextUtil.h"

namespace corvane {

namespace {

// The dialog type of a stored value: its entry in the table, else the dialog's first.
int TypeOf(const std::string& value, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [text, type] : table)
        if (EqualsNoCase(value, text)) return type;
    return 1;
}

// The stored value, or the default written now when there is none.
std::string ValueOrDefault(Context& ctx, const char* name, const std::string& fallback) {
    if (std::optional<std::string> v = ctx.registry.read("Files", name)) return *v;
    ctx.registry.write("Files", name, fallback);
    return fallback;
}

}  // namespace

RememberedTypes ReadRememberedTypes(Context& ctx, const std::string& folderListFolder) {
    RememberedTypes t;
    if (std::optional<std::string> dir = ctx.registry.read("Files", "Dir")) {
        std::error_code ec;
        if (!dir->empty() && std::filesystem::is_directory(*dir, ec)) t.frameFolder = *dir;
        else ctx.host.message("Missing directory", "Previously used directory " + *dir + " not found");
    } else {
        ctx.registry.write("Files", "Dir", folderListFolder);
    }
    t.frames = TypeOf(ValueOrDefault(ctx, "Lasttype", "AVI"), {{"AVI", 1}, {"MPG", 1}, {"MPEG", 1}, {"BMP", 2},
                                                              {"FIT", 3}, {"JPG", 4}, {"TIF", 5}, {"PNG", 6},
                                                              {"SER", 7}, {"RAW", 8}});
    t.stackSave = TypeOf(ValueOrDefault(ctx, "Laststacksavetype", "BMP"),
                         {{"BMP", 1}, {"JPG", 2}, {"FIT", 3}, {"TIF", 6}, {"PNG", 7}});
    t.waveletSave = TypeOf(ValueOrDefault(ctx, "Lastwaveletsavetype", "BMP"),
                           {{"BMP", 1}, {"JPG", 2}, {"FIT", 3}, {"TIF", 4}, {"PNG", 5}});
    t.darkFlat = TypeOf(ValueOrDefault(ctx, "LastDarkFlattype", "BMP"), {{"BMP", 1}, {"FTR", 2}, {"FIT", 3}, {"PNG", 4}});
    t.picture = TypeOf(ValueOrDefault(ctx, "LastReferencetype", "BMP"), {{"BMP", 1}, {"PNG", 2}, {"JPG", 3}});
    t.resizeSave = TypeOf(ValueOrDefault(ctx, "LastResizetype", "BMP"), {{"BMP", 1}, {"JPG", 2}, {"PNG", 3}});
    t.saveFolder = ValueOrDefault(ctx, "SaveDir", folderListFolder);
    // The mask values are read only: nothing is written when they are missing.
    if (std::optional<std::string> v = ctx.registry.read("Files", "LastSaveMask"))
        t.maskSave = EqualsNoCase(*v, "BMP") ? 1 : 2;
    // The mask loaded last decides the picture dialog's type after the reference's.
    if (std::optional<std::string> v = ctx.registry.read("Files", "LastloadMask"))
        t.picture = EqualsNoCase(*v, "BMP") ? 1 : 2;
    return t;
}

}  // namespace corvane
