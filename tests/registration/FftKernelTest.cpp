/*
 * Tests FftKernel, a power-of-two 2-D and 1-D FFT on planes of fixed capacity. Init clamps and
 * rounds the requested size and builds a bit-reversal table, and every test calls it again for
 * each size before transforming. The forward and inverse transforms are checked bit for bit
 * against a plain float radix-2 loop built from the same trigonometric recurrence, and within a
 * tolerance against a double-precision DFT with the e^(+2πi) kernel. Further tests cover the
 * column-masked variants, the sign of the rotation, the round trip and cells outside the N × N
 * box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "registration/FftKernel.h"

namespace corvane {
namespace {

// Every plane is sized to this full capacity whatever N is, so the tests can check that a
// transform of a smaller box leaves every cell beyond it untouched.
constexpr int kCapacity = FftKernel::kPlaneCapacity;
const int kBoxSizes[] = {32, 64, 128, 256, 512};
// Init also takes the smaller powers of two; they run through other code paths.
const int kAllSizes[] = {2, 4, 8, 16, 32, 64, 128, 256, 512};
// Used only by the double DFT and the test phases. PlainRadix2 keeps its own float constant
// 6.2831855f, so the bit-exact comparisons do not depend on this value.
constexpr double kPi = 3.14159265358979323846;

struct Line {
    std::vector<float> re, im;
};

// Seeded per call, so each size gets the same values in [−1, 1) on every run; re and im are drawn
// alternately from one stream.
Line RandomLine(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Line line{std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) line.re[i] = u(rng), line.im[i] = u(rng);
    return line;
}

// Full-capacity planes with a random N × N box and `outside` in every other cell.
void RandomBox(int n, unsigned seed, float outside, T2d_Varray& re, T2d_Varray& im) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The planes take full capacity whatever n is. They are filled with `outside` first, and then
    // only cells with x < n and y < n are overwritten.
    re.resize(kCapacity, kCapacity);
    im.resize(kCapacity, kCapacity);
    re.fill(outside);
    im.fill(outside);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) re.at(x, y) = u(rng), im.at(x, y) = u(rng);
}

// The transform step by step as the recurrence defines it: the input in bit-reversed
// order, then span after span with w advanced by α and β, all in float.
void PlainRadix2(float* re, float* im, int n, int sign) {
    // For a power of two n this ends with 1 << bits == n, e.g. bits = 3 for n = 8.
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    std::vector<float> xr(n), xi(n);
    // Scatters input i to its bit-reversed slot: for n = 8, i = 1 (001) goes to r = 4 (100).
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        xr[r] = re[i], xi[r] = im[i];
    }
    // s is the butterfly span, 2, 4, …, n. With θ = sign·2π/s, alpha = 2 sin²(θ/2) and beta = sin
    // θ, so the update below is w·e^(iθ) = w(1 − alpha) + i·w·beta. The angle is formed in float
    // and only then widened for std::sin.
    for (int s = 2; s <= n; s *= 2) {
        float alpha = static_cast<float>(std::sin(double(sign * 0.5f * 6.2831855f / s)));
        alpha = 2.0f * alpha * alpha;
        const float beta = static_cast<float>(std::sin(double(sign * 6.2831855f / s)));
        for (int g = 0; g < n; g += s) {
            float wr = 1.0f, wi = 0.0f;
            for (int j = 0; j < s / 2; ++j) {
                const int a = g + j, b = g + j + s / 2;
                // t = w·x[b]. x[b] must be written before x[a], since both new values read the old
                // x[a].
                const float tr = wr * xr[b] - wi * xi[b];
                const float ti = wr * xi[b] + wi * xr[b];
                xr[b] = xr[a] - tr, xi[b] = xi[a] - ti;
                xr[a] = xr[a] + tr, xi[a] = xi[a] + ti;
                const float nr = wr - (alpha * wr + beta * wi);
                const float ni = wi - (alpha * wi - beta * wr);
                wr = nr, wi = ni;
            }
        }
    }
    // Forward stays unscaled and the inverse multiplies by the float reciprocal of n, so a forward
    // then inverse pass returns the input. The bit-exact tests compare against this
    // multiplication.
    const float scale = sign > 0 ? 1.0f : 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) re[i] = xr[i] * scale, im[i] = xi[i] * scale;
}

// Lines along x (for each y), then along y; the inverse takes the other order.
void PlainRadix2_2D(T2d_Varray& re, T2d_Varray& im, int n, int sign) {
    // Along x a line is strided in storage (re[x] points at a column contiguous in y), so it is
    // gathered into lr/li, transformed and scattered back. Along y the column pointer is used in
    // place.
    std::vector<float> lr(n), li(n);
    auto alongX = [&] {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) lr[x] = re.at(x, y), li[x] = im.at(x, y);
            PlainRadix2(lr.data(), li.data(), n, sign);
            for (int x = 0; x < n; ++x) re.at(x, y) = lr[x], im.at(x, y) = li[x];
        }
    };
    auto alongY = [&] {
        for (int x = 0; x < n; ++x) PlainRadix2(re[x], im[x], n, sign);
    };
    // The forward pass goes x then y, the inverse y then x. Float rounding depends on this order,
    // so the bit-for-bit tests would fail with the other one.
    if (sign > 0) alongX(), alongY();
    else alongY(), alongX();
}

// X[k] = Σ_j x[j]·e^(+2πi·jk/n), in double.
std::vector<std::complex<double>> Dft(const std::vector<std::complex<double>>& x) {
    // One cos/sin table over n angles. The index m = j·k mod n is advanced by k and reduced with
    // one subtraction, which is enough since k < n, so no large angle is ever formed.
    const int n = static_cast<int>(x.size());
    std::vector<double> cv(n), sv(n);
    for (int m = 0; m < n; ++m) {
        cv[m] = std::cos(2.0 * kPi * m / n);
        sv[m] = std::sin(2.0 * kPi * m / n);
    }
    // Raw pointers keep the O(N³) 2-D check quick in a Debug build.
    const double* c = cv.data();
    const double* s = sv.data();
    // std::complex<double> may be read as an array of two doubles, real then imaginary.
    const double* xs = reinterpret_cast<const double*>(x.data());  // re, im pairs
    std::vector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (int j = 0, m = 0; j < n; ++j) {
            // (xr + i·xi)(c + i·s) with c = cos and s = sin of +2π·jk/n, the positive kernel.
            re += xs[2 * j] * c[m] - xs[2 * j + 1] * s[m];
            im += xs[2 * j] * s[m] + xs[2 * j + 1] * c[m];
            m += k;
            if (m >= n) m -= n;
        }
        out[k] = {re, im};
    }
    return out;
}

// Largest |ours − exact| over the L2 norm of the exact result.
double RelativeError(const std::vector<std::complex<double>>& exact,
                     const std::vector<std::complex<double>>& ours) {
    // The tolerance scales with the signal: the worst single deviation divided by the L2 norm of
    // the whole exact result. An all-zero exact result would divide by zero.
    double maxErr = 0.0, norm2 = 0.0;
    for (size_t i = 0; i < exact.size(); ++i) {
        maxErr = std::max(maxErr, std::abs(exact[i] - ours[i]));
        norm2 += std::norm(exact[i]);
    }
    return maxErr / std::sqrt(norm2);
}

// The first cell of the N × N box where the planes differ (values compared with ==).
::testing::AssertionResult SameBox(const T2d_Varray& a, const T2d_Varray& b, int n) {
    // !(a == b) counts a NaN on either side as a difference, while −0 and +0 compare equal.
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (!(a.at(x, y) == b.at(x, y)))
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << ": " << a.at(x, y) << " vs " << b.at(x, y);
    return ::testing::AssertionSuccess();
}

TEST(FftKernelInit, SizeIsClampedAndRoundedDownToAPowerOfTwo) {
    // 4096 and 1000 clamp to 512, 300 rounds down to 256, and 1 is raised to the smallest size 2
    // with log2 1.
    const struct {
        int requested, size, log2;
    } cases[] = {{4096, 512, 9}, {1000, 512, 9}, {512, 512, 9},
                 {300, 256, 8},  {32, 32, 5},     {1, 2, 1}};
    FftKernel fft;
    for (const auto& c : cases) {
        fft.Init(c.requested);
        EXPECT_EQ(fft.size(), c.size) << c.requested;
        EXPECT_EQ(fft.log2Size(), c.log2) << c.requested;
        EXPECT_EQ(fft.bitReversal().size(), static_cast<size_t>(c.size)) << c.requested;
    }
}

TEST(FftKernelInit, BitReversalReversesTheLowLog2NBits) {
    FftKernel fft;
    fft.Init(8);
    // For 8 the low 3 bits reverse: 1 = 001 → 100 = 4, 3 = 011 → 110 = 6.
    EXPECT_EQ(fft.bitReversal(), (std::vector<uint16_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    fft.Init(512);
    const auto& rev = fft.bitReversal();
    // With 9 bits, 1 = 000000001 → 100000000 = 256.
    EXPECT_EQ(rev[1], 256);
    EXPECT_EQ(rev[6], 192);     // 000000110 → 011000000
    EXPECT_EQ(rev[300], 105);   // 100101100 → 001101001
    EXPECT_EQ(rev[511], 511);
}

// The vectorised loops must reproduce the recurrence-defined transform bit for bit.
TEST(FftKernel, Transforms2DEqualThePlainSpanBySpanLoop) {
    FftKernel fft;
    // Includes 2 to 16, below any box size. The inverse is applied to each side's own forward
    // output, which the forward checks have already shown to be equal.
    for (int n : kAllSizes) {
        fft.Init(n);
        T2d_Varray re, im, expRe, expIm;
        RandomBox(n, 100 + n, 0.0f, re, im);
        expRe = re, expIm = im;
        fft.Forward2D(re, im);
        PlainRadix2_2D(expRe, expIm, n, +1);
        EXPECT_TRUE(SameBox(re, expRe, n)) << "forward real, n " << n;
        EXPECT_TRUE(SameBox(im, expIm, n)) << "forward imaginary, n " << n;
        fft.Inverse2D(re, im);
        PlainRadix2_2D(expRe, expIm, n, -1);
        EXPECT_TRUE(SameBox(re, expRe, n)) << "inverse real, n " << n;
        EXPECT_TRUE(SameBox(im, expIm, n)) << "inverse imaginary, n " << n;
    }
}

TEST(FftKernel, TransformsOfSomeColumnsEqualTheFullTransformsThere) {
    // A low-pass mask reaches the columns near zero frequency only: the forward transform
    // of those columns and the inverse of a spectrum that is zero elsewhere must be the
    // full transforms' values, bit for bit.
    FftKernel fft;
    for (int n : {32, 256}) {
        fft.Init(n);
        std::vector<uint8_t> used(n, 0);
        // Marks columns within n/8 of zero frequency, counted circularly. For n = 32 that is x =
        // 0..3 and 29..31, seven columns.
        for (int x = 0; x < n; ++x) used[x] = std::min(x, n - x) < n / 8;
        T2d_Varray re, im, fullRe, fullIm;
        RandomBox(n, 7 + n, 0.0f, re, im);
        fullRe = re, fullIm = im;
        fft.Forward2D(re, im, used.data());
        fft.Forward2D(fullRe, fullIm);
        for (int x = 0; x < n; ++x) {
            if (!used[x]) {
                // The inverse below takes these columns as zero.
                std::fill_n(fullRe[x], n, 0.0f);
                std::fill_n(fullIm[x], n, 0.0f);
                continue;
            }
            EXPECT_TRUE(std::equal(re[x], re[x] + n, fullRe[x])) << "forward, n " << n << " column " << x;
            EXPECT_TRUE(std::equal(im[x], im[x] + n, fullIm[x])) << "forward, n " << n << " column " << x;
        }
        // The masked inverse is compared over the whole box, not just the used columns.
        fft.Inverse2D(re, im, used.data());
        fft.Inverse2D(fullRe, fullIm);
        EXPECT_TRUE(SameBox(re, fullRe, n)) << "inverse real, n " << n;
        EXPECT_TRUE(SameBox(im, fullIm, n)) << "inverse imaginary, n " << n;
    }
}

TEST(FftKernel, Transforms1DEqualThePlainSpanBySpanLoop) {
    FftKernel fft;
    for (int n : kAllSizes) {
        fft.Init(n);
        Line line = RandomLine(n, n), expected = line;
        fft.Forward1D(line.re.data(), line.im.data());
        PlainRadix2(expected.re.data(), expected.im.data(), n, +1);
        EXPECT_EQ(line.re, expected.re) << n;
        EXPECT_EQ(line.im, expected.im) << n;
        fft.Inverse1D(line.re.data(), line.im.data());
        PlainRadix2(expected.re.data(), expected.im.data(), n, -1);
        EXPECT_EQ(line.re, expected.re) << n;
        EXPECT_EQ(line.im, expected.im) << n;
    }
}

TEST(FftKernel, Forward1DMatchesDoubleDftWithPositiveKernel) {
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        Line line = RandomLine(n, 7 * n);
        std::vector<std::complex<double>> x(n), ours(n);
        for (int i = 0; i < n; ++i) x[i] = {line.re[i], line.im[i]};
        fft.Forward1D(line.re.data(), line.im.data());
        for (int i = 0; i < n; ++i) ours[i] = {line.re[i], line.im[i]};
        EXPECT_LE(RelativeError(Dft(x), ours), 1e-6) << n;
    }
}

TEST(FftKernel, Forward2DMatchesDoubleDftWithPositiveKernel) {
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        T2d_Varray re, im;
        RandomBox(n, 3 * n, 0.0f, re, im);
        // The 2-D DFT is separable: a double DFT along x for each y, then along y.
        std::vector<std::vector<std::complex<double>>> grid(n);
        for (int y = 0; y < n; ++y) {
            std::vector<std::complex<double>> line(n);
            for (int x = 0; x < n; ++x) line[x] = {re.at(x, y), im.at(x, y)};
            line = Dft(line);
            for (int x = 0; x < n; ++x) grid[x].push_back(line[x]);
        }
        std::vector<std::complex<double>> exact, ours;
        for (int x = 0; x < n; ++x) {
            const auto column = Dft(grid[x]);
            exact.insert(exact.end(), column.begin(), column.end());
        }
        fft.Forward2D(re, im);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) ours.emplace_back(re.at(x, y), im.at(x, y));
        EXPECT_LE(RelativeError(exact, ours), 1e-6) << n;
    }
}

// A wave e^(2πi(a·x + b·y)/N) has all its energy, N², in bin (−a, −b) mod N under the
// e^(+2πi…) kernel; a ≠ b also tells the two axes apart.
TEST(FftKernel, ComplexExponentialLandsInTheNegatedBin) {
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        const int a = 3, b = 5;
        T2d_Varray re(kCapacity, kCapacity), im(kCapacity, kCapacity);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                // Reducing a·x + b·y mod n keeps the phase within [0, 2π). Under the +kernel the
                // sum over x is nonzero only at k ≡ −a, i.e. bin n − a, and likewise n − b along
                // y.
                const double phase = 2.0 * kPi * ((a * x + b * y) % n) / n;
                re.at(x, y) = static_cast<float>(std::cos(phase));
                im.at(x, y) = static_cast<float>(std::sin(phase));
            }
        fft.Forward2D(re, im);
        // A pure wave puts all N² of its energy in one bin. The tolerance, 1e-4 of that, allows
        // for float rounding everywhere else.
        const double total = double(n) * n;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                const bool peak = x == n - a && y == n - b;
                ASSERT_NEAR(re.at(x, y), peak ? total : 0.0, 1e-4 * total)
                    << n << " at " << x << "," << y;
                ASSERT_NEAR(im.at(x, y), 0.0, 1e-4 * total) << n << " at " << x << "," << y;
            }
    }
}

TEST(FftKernel, ImpulseGivesPositiveRotationAcrossBins) {
    // x[j] = δ(j − 1): X[k] = e^(+2πi·k/N), so X[N/4] = i.
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        // An impulse at j = 1 gives X[k] = e^(+2πik/N): +i at k = N/4 and −i at 3N/4. With the
        // −kernel the signs would swap.
        re[1] = 1.0f;
        fft.Forward1D(re.data(), im.data());
        EXPECT_NEAR(re[n / 4], 0.0f, 1e-5) << n;
        EXPECT_NEAR(im[n / 4], 1.0f, 1e-5) << n;
        EXPECT_NEAR(im[3 * n / 4], -1.0f, 1e-5) << n;
    }
}

TEST(FftKernel, InverseUndoesForward) {
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        Line line = RandomLine(n, 11 * n);
        const Line original = line;
        fft.Forward1D(line.re.data(), line.im.data());
        fft.Inverse1D(line.re.data(), line.im.data());
        for (int i = 0; i < n; ++i) {
            // An absolute bound of 1e-5 suits inputs in [−1, 1) after the 1/n scaling of the
            // inverse.
            ASSERT_NEAR(line.re[i], original.re[i], 1e-5) << n << " at " << i;
            ASSERT_NEAR(line.im[i], original.im[i], 1e-5) << n << " at " << i;
        }

        T2d_Varray re, im;
        RandomBox(n, 13 * n, 0.0f, re, im);
        const T2d_Varray re0 = re, im0 = im;
        fft.Forward2D(re, im);
        fft.Inverse2D(re, im);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                ASSERT_NEAR(re.at(x, y), re0.at(x, y), 1e-5) << n << " at " << x << "," << y;
                ASSERT_NEAR(im.at(x, y), im0.at(x, y), 1e-5) << n << " at " << x << "," << y;
            }
    }
}

TEST(FftKernel, CellsOutsideTheBoxAreUntouched) {
    // Every cell outside the n × n box starts as this value. After a forward and an inverse pass
    // each must still equal it exactly, across the full capacity.
    const float sentinel = 12345.0f;
    FftKernel fft;
    for (int n : kBoxSizes) {
        fft.Init(n);
        T2d_Varray re, im;
        RandomBox(n, 17 * n, sentinel, re, im);
        fft.Forward2D(re, im);
        fft.Inverse2D(re, im);
        for (int x = 0; x < kCapacity; ++x)
            for (int y = 0; y < kCapacity; ++y) {
                if (x < n && y < n) continue;
                ASSERT_EQ(re.at(x, y), sentinel) << n << " at " << x << "," << y;
                ASSERT_EQ(im.at(x, y), sentinel) << n << " at " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace corvane
