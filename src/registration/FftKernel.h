#pragma once
#include <cstdint>
#include <vector>

#include "state/T2d_Varray.h"

namespace corvane {

// The radix-2 transform of the align box. Sizes N = 32 … 512 (powers of two); planes
// are T2d_Varray indexed [x][y] with at least N columns and N rows (the work planes
// have a fixed capacity of 526 × 526); only 0 ≤ x, y < N is touched.
//
// Sign and scale: the forward transform has the kernel e^(+2πi·jk/N) and is unscaled;
// the inverse has the kernel e^(−2πi·jk/N) and scales by 1/N in each dimension (1/N²
// overall), so Inverse2D(Forward2D(f)) = f.
//
// Twiddles follow the rotation recurrence of a radix-2 decimation-in-time transform:
// for span s and sign σ, α = 2·sin²(σ·π/s), β = sin(σ·2π/s) (single precision, 2π as
// the float 6.2831855), and w advances as wr' = wr − (α·wr + β·wi),
// wi' = wi − (α·wi − β·wr), starting from 1 + 0i.
//
// Nothing is allocated by the transforms; Init allocates when the size changes.
class FftKernel {
public:
    static constexpr int kMaxSize = 512;
    static constexpr int kPlaneCapacity = 526;

    FftKernel() { Init(128); }

    // Sets N = min(n, 512), rounded down to a power of two ≥ 2, and rebuilds the
    // bit-reversal and twiddle tables.
    void Init(int n);
    int size() const { return n_; }
    int log2Size() const { return log2n_; }
    // Entry i is i with its log2 N low bits reversed.
    const std::vector<uint16_t>& bitReversal() const { return bitrev_; }

    // 2-D transforms in place.
    void Forward2D(T2d_Varray& re, T2d_Varray& im);
    void Inverse2D(T2d_Varray& re, T2d_Varray& im);

    // The same transforms when only the columns x with columnUsed[x] matter (a spectrum
    // cut by a low-pass mask): the forward transform leaves the other columns half done,
    // the inverse takes them as zero. The columns computed are the same bit for bit as
    // those of the full transforms.
    void Forward2D(T2d_Varray& re, T2d_Varray& im, const uint8_t* columnUsed);
    void Inverse2D(T2d_Varray& re, T2d_Varray& im, const uint8_t* columnUsed);

    // 1-D transforms of N contiguous values in place (the building block; for tests).
    void Forward1D(float* re, float* im);
    void Inverse1D(float* re, float* im);

private:
    // dir 0 is the forward transform, 1 the inverse.
    void Line(float* re, float* im, int dir);
    // Every line along x (alongX) or along y of the box; along y only the columns with
    // columnUsed[x] when it is given.
    void Lines(T2d_Varray& re, T2d_Varray& im, bool alongX, int dir, const uint8_t* columnUsed = nullptr);

    int n_ = 0;
    int log2n_ = 0;
    std::vector<uint16_t> bitrev_;
    // Per direction: w_j of span s (j < s/2) at index s/2 − 1 + j, as the recurrence
    // gives them.
    std::vector<float> twiddleRe_[2];
    std::vector<float> twiddleIm_[2];
    // The work block: N rows of up to 16 lines side by side, or one line.
    std::vector<float> scratchRe_;
    std::vector<float> scratchIm_;
};

}  // namespace corvane
