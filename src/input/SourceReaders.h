#pragma once
#include "input/SerFile.h"

namespace corvane {

// The frame sources that stay open between frame reads. The Engine owns one instance;
// operations reach it through Context::sources.
struct SourceReaders {
    SerReader ser;
};

}  // namespace corvane
