#pragma once
#include <complex>
#include <vector>

// A small radix-2 FFT for the generator (band-limited scenes moved by a phase ramp) and
// the result-quality benchmark's spectra. Sizes are powers of two.
namespace corvane::sample {

using Complex = std::complex<double>;

// The smallest power of two at or above n (n ≥ 1).
int PowerOfTwoAtLeast(int n);

// In-place transform of one sequence whose length is a power of two; the inverse is
// scaled by 1 / length.
void Fft(Complex* data, int length, bool inverse);

// In-place 2-D transform of a row-major width × height array (both powers of two).
void Fft2(std::vector<Complex>& data, int width, int height, bool inverse);

}  // namespace corvane::sample
