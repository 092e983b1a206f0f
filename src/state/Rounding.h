#pragma once
#include <cmath>
#include <cstdint>

namespace corvane {

// "round": nearest integer, ties to even (banker's rounding), independent of the
// current floating-point rounding mode.
inline double RoundEven(double v) {
    double r = std::floor(v);
    double diff = v - r;
    if (diff > 0.5) return r + 1.0;
    if (diff < 0.5) return r;
    return std::fmod(r, 2.0) == 0.0 ? r : r + 1.0;
}

inline int32_t RoundInt(double v) { return static_cast<int32_t>(RoundEven(v)); }

// "trunc": toward zero.
inline int32_t TruncInt(double v) { return static_cast<int32_t>(std::trunc(v)); }

template <class T>
inline T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace corvane
