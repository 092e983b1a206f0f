#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/Bitmap24.h"
#include "state/T2d_Varray.h"

namespace corvane {

struct Context;

// FITS is our format for data deeper than 8 bits: the simple two-dimensional primary
// image only (no extensions, no third axis), big-endian, 80-byte cards in 2880-byte
// blocks, the first data row being the bottom row of the image. Colour is held as one
// file per channel.

// What a FITS header says. Only NAXIS1, NAXIS2, BITPIX, BZERO and our CALSCALE are
// looked at.
struct FitsHeader {
    int naxis1 = 0;
    int naxis2 = 0;
    int bitpix = 0;
    double bzero = 0;
    int calibrationScale = 0;  // 128 in special files (values stored × 128), else 0
    bool hasEnd = false;
    size_t dataOffset = 0;  // the block after the END card; the file length without END
};

// Parses the cards of a FITS header. Never fails: a value that cannot be parsed counts
// as 0, a header without END runs to the end of the data.
FitsHeader ParseFitsHeader(const uint8_t* data, size_t size);

// A FITS image as read: physical values (stored value + BZERO; floats are first rounded
// to the nearest integer) indexed [x][y], y = 0 the top row.
struct FitsImage {
    int width = 0;        // columns kept: NAXIS1 cut to MaxFrameSide
    int height = 0;       // NAXIS2
    int storedWidth = 0;  // NAXIS1
    int bitpix = 0;
    double bzero = 0;
    int calibrationScale = 0;  // CALSCALE: 128 when the values are stored × 128
    T2d_Varray data;      // width × height
};

// Reads a FITS file. BITPIX 16, 32 and −32 are read, 8 only when allowBitpix8. Rows wider
// than MaxFrameSide keep their first MaxFrameSide samples. Throws
// Failure("Fits format error", "Unsupported fits format") for any other BITPIX, and
// Failure("Fits format error", …) for a missing size or data that end before the size
// the header claims; Failure("File error", …) when the file cannot be read.
FitsImage ReadFitsImage(const std::filesystem::path& path, bool allowBitpix8);

// The same for a file already in memory; `name` names it in messages.
FitsImage DecodeFitsImage(const uint8_t* data, size_t size, bool allowBitpix8,
                          const std::string& name = "(memory)");

// A FITS image as frames are shown: grey levels stretched between the lowest and highest
// value of the top `rows` rows (rounded into the int32 range), drawn for every row; and
// the sample text "16bits, lo:-5 hi:1000".
struct FitsGreyView {
    Bitmap24 bitmap;
    int32_t min = 0, max = 0;
    std::string sampleInfo;
};
FitsGreyView MakeFitsGreyView(const FitsImage& img, int rows);

// The channel a FITS file name tells beyond the "_R/_G/_B/_L" endings: a file name
// containing ".red", ".green", ".blue" or ".luminance" (any case) gives 0, 1, 2 or 3;
// −1 otherwise.
int FitsChannelFromName(const std::string& path);

// The frame reader of FITS sequences: reads file `frame` of the name table into
// FloatFrame (top MaxFrameSide rows) and a grey preview into FrameBitmap (every row, for
// the decoder to cut), sets the Fits size pair, sampleMin, sampleMax, sampleInfo and
// fitsBitpix, shows the luminance option for a luminance file and takes the stretch
// flag from a "Yes"/"No" Fittifstretch setting. Returns false, changing nothing, when
// the file does not exist; throws Failure (frame unchanged) when it cannot be read.
bool ReadFitsFrame(Context& ctx, int frame);

// Special data are stored at this many times their value (and say so in a CALSCALE card).
inline constexpr int kSpecialScale = 128;

// What WriteFits writes.
enum class FitsSource {
    StackPlanes,  // stackSum, scaled to the common range of the written channels
    Result16,     // resultImage16, the samples as they are (BITPIX 16 only)
    Special,      // stackSum × 128, BZERO 0: loads back exactly as a calibration frame
};

struct FitsWriteOptions {
    bool darkFrame = false;     // dark-frame creation: Special data, the name kept as given
    bool askOverwrite = true;   // ask before replacing an existing file
};

// Saves the current frame area (workWidth × workHeight, or the region of interest when
// one is active) as FITS with BITPIX 16, 32 or −32: one file from the green channel, or
// base + "_R", "_G", "_B" with Colourstack on. The base is `path` without its extension;
// the extension is ".fit", or ".fitc" for Special. An existing file is replaced only
// after "Yes" to the overwrite question. A file that cannot be created stops the save,
// one that fails while being written is left as it was and the next channel follows;
// both show "An error occured during fitsave" under "FIT not SAVED". Returns the files
// written. Throws Failure("FIT not SAVED", …) before writing anything when there is no
// image of that size or the BITPIX does not suit the source.
std::vector<std::filesystem::path> WriteFits(Context& ctx, const std::string& path, FitsSource source, int bitpix,
                                             const FitsWriteOptions& options = {});

}  // namespace corvane
