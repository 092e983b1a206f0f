/*
 * Reports whether the processor runs AVX2, asking it once through a static.
 */
#include "state/CpuFeatures.h"

namespace corvane {

bool HasWideVectors() {
#if defined(CORVANE_WIDE_VECTORS)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace corvane
