/*
 * Maps file names and source kinds to the types of the frame-selection dialog through one static
 * table in dialog order, where a type's position is its value minus one. Lookups by extension
 * lower-case the name's last extension (with its dot) and search that table. The name-ending
 * lookup uses its own list, matched without a dot, for frame lists and dropped sources.
 */
#include "input/SourceTypes.h"

#include <filesystem>

#include "state/TextUtil.h"

namespace corvane {

// Built once, on the first call. Entries must stay in enum order, since SourceTypeOf indexes by
// type − 1 (kTypeSer = 7 sits at index 6).
const std::vector<SourceTypeInfo>& SourceTypes() {
    static const std::vector<SourceTypeInfo> types = {
        {kTypeVideo, "Video and Mpeg (*.avi *.mpg *.mpeg)", {".avi", ".mpeg", ".mpg"}, SourceKind::Video, "AVI"},
        {kTypeBmp, "Still frame(s) (*.bmp)", {".bmp"}, SourceKind::Bitmap, "BMP"},
        {kTypeFits, "Fit frame(s) (*.fit)", {".fit", ".fits", ".fts"}, SourceKind::Fits, "FIT"},
        {kTypeJpeg, "Still frame(s) (*.jpg)", {".jpg"}, SourceKind::Jpeg, "JPG"},
        {kTypeTiff, "Tiff frame(s)(*.tif)", {".tif", ".tiff"}, SourceKind::Tiff, "TIF"},
        {kTypePng, "Png frame(s)(*.png)", {".png"}, SourceKind::Png, "PNG"},
        {kTypeSer, "Planetary camera video SER (*.ser)", {".ser"}, SourceKind::Ser, "SER"},
        {kTypeRaw, "RAW (*.crw *.nef *.cr2 *.mrw *.dng *.arw)", {".nef", ".crw", ".cr2", ".mrw", ".dng", ".arw"},
         SourceKind::Raw, "RAW"},
        {kTypeFrameList, "Corvane Framelist", {".cfl"}, SourceKind::Bitmap, ""},
    };
    return types;
}

// kTypeUnknown (0) wraps to the largest size_t after the subtraction, so at() throws
// std::out_of_range, as it does for any value above 9.
const SourceTypeInfo& SourceTypeOf(SourceType type) { return SourceTypes().at(static_cast<size_t>(type) - 1); }

static std::string LowerExtension(std::string_view path) {
    // extension() keeps the dot and takes only the last one: "Jupiter.Frames.SER" gives ".ser". A
    // name with no dot gives "", which no table entry holds.
    return ToLower(std::filesystem::path(std::string(path)).extension().string());
}

SourceType TypeFromExtension(std::string_view path) {
    const std::string ext = LowerExtension(path);
    // Each extension appears in one entry only, so the scan order decides nothing; the first match
    // is the answer.
    for (const SourceTypeInfo& t : SourceTypes())
        for (const std::string& e : t.extensions)
            if (e == ext) return t.type;
    return kTypeUnknown;
}

bool HasExtensionOf(std::string_view path, SourceType type) {
    const std::string ext = LowerExtension(path);
    for (const std::string& e : SourceTypeOf(type).extensions)
        if (e == ext) return true;
    return false;
}

SourceKind KindFromNameEnding(std::string_view name, bool* known) {
    struct Ending {
        const char* text;
        SourceKind kind;
    };
    // "jpeg" and "tiff" are read by their own readers too: handing them to the BMP
    // reader could only fail.
    static const Ending endings[] = {
        {"jpg", SourceKind::Jpeg}, {"jpeg", SourceKind::Jpeg}, {"fits", SourceKind::Fits},
        {"fit", SourceKind::Fits}, {"fts", SourceKind::Fits},   {"tiff", SourceKind::Tiff},
        {"tif", SourceKind::Tiff}, {"ser", SourceKind::Ser},    {"png", SourceKind::Png},
        {"crw", SourceKind::Raw},  {"cr2", SourceKind::Raw},    {"arw", SourceKind::Raw},
        {"nef", SourceKind::Raw},  {"mrw", SourceKind::Raw},    {"bmp", SourceKind::Bitmap},
    };
    const std::string lower = ToLower(name);
    for (const Ending& e : endings)
        if (lower.ends_with(e.text)) {
            if (known) *known = true;
            return e.kind;
        }
    // Any other ending, an empty name included, reads as Bitmap with known false; `known` may be
    // null.
    if (known) *known = false;
    return SourceKind::Bitmap;
}

SourceType TypeOfKind(SourceKind kind) {
    switch (kind) {
        case SourceKind::Video: return kTypeVideo;
        case SourceKind::Bitmap: return kTypeBmp;
        case SourceKind::Fits: return kTypeFits;
        case SourceKind::Jpeg: return kTypeJpeg;
        case SourceKind::Tiff: return kTypeTiff;
        case SourceKind::Png: return kTypePng;
        case SourceKind::Ser: return kTypeSer;
        case SourceKind::Raw: return kTypeRaw;
    }
    // Reached only for a value outside the listed kinds, e.g. one cast from an integer.
    return kTypeUnknown;
}

}  // namespace corvane
