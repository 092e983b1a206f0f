#pragma once
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

class Engine;

// The sharpening options of the wavelets and stack commands.
struct WaveletOptions {
    std::string scheme;                 // --scheme FILE.cwv
    bool haveWeights = false;
    std::array<double, 6> weights{};    // --weights w1,...,w6
    int spacing = -1;                   // -1 keep, 0 dyadic, 1 linear
    int levelStep = 1, multiplicant = 0;
    double denoise = -1;                // --denoise PCT; -1 off
    bool any() const { return !scheme.empty() || haveWeights || spacing >= 0 || denoise >= 0; }
};

// Takes args[i] (and its value) when it is a sharpening option: true when taken, with i on
// its last word. `ok` turns false, with the problem printed, when the value is wrong.
bool ParseWaveletOption(const std::vector<std::string>& args, size_t& i, WaveletOptions& o, bool& ok, std::FILE* err);

// Takes args[i] as "-o OUT" / "--output OUT" or as the one input of a command taking a
// single image; anything else (another option, a second input) prints "unexpected" and
// turns `ok` false.
void TakeImageArgument(const std::vector<std::string>& args, size_t& i, std::string& input, std::string& output,
                       bool& ok, std::FILE* err, const char* command);

// Sharpens the engine's stack with the options (every tile); returns the exit status.
int Sharpen(Engine& engine, const WaveletOptions& o);

// Sharpens the engine's stack: the options go into the wavelet controls, every tile is
// processed and the result is saved to `output` (type from its extension). Returns the
// exit status. The files written are printed on `out`, or handed back in `written`.
int SharpenAndSave(Engine& engine, const WaveletOptions& o, const std::string& output, std::FILE* out, std::FILE* err,
                   std::vector<std::filesystem::path>* written = nullptr);

// corvane-cli wavelets STACK [options] -o OUT
int RunWavelets(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace corvane
