#pragma once
#include "input/SerFile.h"
#include "input/VideoSource.h"
#include "state/Bitmap24.h"

namespace corvane {

// The frame sources that stay open between frame reads. The Engine owns one instance;
// operations reach it through Context::sources.
struct SourceReaders {
    SerReader ser;
    VideoSource video;
    int videoEntry = -1;   // the entry of the video list that `video` has open
    Bitmap24 debayerWork;  // scratch of the debayer pass, sized once per frame size
};

}  // namespace corvane
