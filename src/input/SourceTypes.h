#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "state/SourceKind.h"

namespace corvane {

// The file types of the frame-selection dialog, by their 1-based index.
enum SourceType : int {
    kTypeUnknown = 0,
    kTypeVideo = 1,
    kTypeBmp = 2,
    kTypeFits = 3,
    kTypeJpeg = 4,
    kTypeTiff = 5,
    kTypePng = 6,
    kTypeSer = 7,
    kTypeRaw = 8,
    kTypeFrameList = 9,
};

struct SourceTypeInfo {
    SourceType type;
    const char* label;                      // as shown in the dialog
    std::vector<std::string> extensions;    // lower case, with the dot
    SourceKind kind;                        // not meaningful for the frame list
    const char* lastType;                   // value stored under Files/Lasttype ("" for none)
};

// The nine types in dialog order.
const std::vector<SourceTypeInfo>& SourceTypes();
const SourceTypeInfo& SourceTypeOf(SourceType type);

// The dialog type a given file name selects, from its lower-cased extension;
// kTypeUnknown when no type takes it.
SourceType TypeFromExtension(std::string_view path);

// The kind of a frame-list or dropped source from the end of its first name.
// Unknown endings read as BMP (frame lists); `known` tells whether the ending was one
// of the listed ones.
SourceKind KindFromNameEnding(std::string_view name, bool* known = nullptr);

// Whether the name's extension is one of the type's.
bool HasExtensionOf(std::string_view path, SourceType type);

// The dialog type that reads a kind of still source.
SourceType TypeOfKind(SourceKind kind);

}  // namespace corvane
