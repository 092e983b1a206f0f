#pragma once
#include "input/SerFile.h"
#include "state/Bitmap24.h"

namespace corvane {

// The frame sources that stay open between frame reads. The Engine owns one instance;
// operations reach it through Context::sources.
struct SourceReaders {
    SerReader ser;
    Bitmap24 debayerWork;  // scratch of the debayer pass, sized once per frame size
};

}  // namespace corvane
