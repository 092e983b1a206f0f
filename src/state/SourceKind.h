#pragma once
#include <cstdint>

namespace corvane {

// Where the frames come from.
enum class SourceKind : uint8_t { Video = 0, Bitmap = 1, Fits = 2, Jpeg = 3, Tiff = 4, Png = 5, Ser = 6, Raw = 7 };
inline constexpr int kSourceKindCount = 8;

}  // namespace corvane
