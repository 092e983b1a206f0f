#pragma once

// Whether this build can make 256-bit vector versions of a loop (GCC or Clang on
// x86-64), and the attribute that makes one: AVX2 without fused multiply-add, so every
// lane computes exactly what the plain code does. Callers keep the plain code and take
// the wide one when HasWideVectors() says the processor runs it.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define CORVANE_WIDE_VECTORS 1
#define CORVANE_WIDE __attribute__((target("avx2")))
#endif

namespace corvane {

// Whether the processor runs the wide versions (AVX2); asked once.
bool HasWideVectors();

}  // namespace corvane
