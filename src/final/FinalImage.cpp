/*
 * Writes the final image as BMP, JPEG, FITS, TIFF or PNG, and picks the type from a file name.
 * SaveFinalImage takes BMP and JPEG from the 8-bit final bitmap, and the other three from the
 * state's resultImage16, which must cover the bitmap's size. The caller's crop is cut to the image
 * by CutCrop. A Failure thrown anywhere inside is shown once by the single catch and yields an
 * empty list; a refused overwrite also yields an empty list, without a message.
 */
#include "final/FinalImage.h"

#include <algorithm>
#include <cstring>

#include "final/FinalGeometry.h"
#include "final/Geometry16.h"
#include "wavelets/WaveletStage.h"
#include "input/BmpFile.h"
#include "input/FitsFile.h"
#include "input/ImageExport.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/TiffFile.h"
#include "state/Context.h"
#include "state/Failure.h"
#include "state/TextUtil.h"

namespace corvane {
namespace fs = std::filesystem;

void BuildFinalImage(const Image48& result16, int width, int height, Bitmap24& finalImage) {
    BuildFinalImage(result16, width, height, FinalLook{}, finalImage);
}

FinalSaveType FinalSaveTypeFromName(const std::string& name, bool* known) {
    // The extension is lower-cased. "Moon.TIFF" gives Tiff with *known true; "x.gif" or a name
    // without an extension gives Bmp with *known false.
    const std::string ext = ToLower(fs::path(name).extension().string());
    FinalSaveType type = FinalSaveType::Bmp;
    bool found = true;
    if (ext == ".jpg" || ext == ".jpeg") type = FinalSaveType::Jpeg;
    else if (ext == ".fit" || ext == ".fits") type = FinalSaveType::Fit;
    else if (ext == ".tif" || ext == ".tiff") type = FinalSaveType::Tiff;
    else if (ext == ".png") type = FinalSaveType::Png;
    else found = ext == ".bmp";
    if (known) *known = found;
    return type;
}

namespace {

constexpr const char* kNotSaved = "Image not saved";

// A rectangle of pixels: columns left .. right − 1, rows top .. bottom − 1.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The crop cut to a width × height image; `extra` widens it by that many pixels to the
// right and bottom, still within the image.
Box CutCrop(const CropRect& crop, int width, int height, int extra) {
    Box b;
    b.left = std::clamp(crop.left, 0, width);
    b.top = std::clamp(crop.top, 0, height);
    // Computed in long long because the default crop's right and bottom are INT_MAX, and adding
    // extra 1 would overflow int. For example, the default crop with extra 1 on a 640-wide image
    // gives right = 640.
    const long long right = static_cast<long long>(crop.right) + extra;
    const long long bottom = static_cast<long long>(crop.bottom) + extra;
    b.right = static_cast<int>(std::clamp<long long>(right, b.left, width));
    b.bottom = static_cast<int>(std::clamp<long long>(bottom, b.top, height));
    // Clamping right and bottom to at least left and top makes an inverted crop empty instead of
    // negative. Empty boxes are refused here, so callers always get at least one pixel.
    if (b.width() <= 0 || b.height() <= 0) throw Failure(kNotSaved, "The crop rectangle holds no pixels");
    return b;
}

// The box must lie inside the image, which CutCrop ensures.
Bitmap24 CopyBox(const Bitmap24& image, const Box& b) {
    Bitmap24 out(b.width(), b.height());
    for (int y = 0; y < b.height(); ++y)
        std::memcpy(out.row(y), image.pixel(b.left, b.top + y), static_cast<size_t>(b.width()) * 3);
    return out;
}

// The box of resultImage16, optionally with red and blue replaced by green.
Image48 CopyBox(const Image48& image, const Box& b, bool greyFromGreen) {
    Image48 out(b.width(), b.height());
    for (int y = 0; y < b.height(); ++y) {
        const uint16_t* src = image.pixel(b.left, b.top + y);
        uint16_t* dst = out.row(y);
        if (!greyFromGreen) {
            std::memcpy(dst, src, static_cast<size_t>(b.width()) * 3 * sizeof(uint16_t));
            continue;
        }
        for (int x = 0; x < b.width(); ++x, src += 3, dst += 3) dst[0] = dst[1] = dst[2] = src[1];
    }
    return out;
}

// The FITS and PNG writers' region: the crop while cropping, else the region of interest
// when one is active, else the whole image.
Box WriterRegion(const ProcessingState& s, bool cropping, const CropRect& crop, int width, int height) {
    if (cropping) return CutCrop(crop, width, height, 0);
    // A region of interest goes through the same cut as a crop, so one lying partly outside is
    // trimmed and an empty one throws.
    if (s.roiActive) return CutCrop({s.roiLeft, s.roiTop, s.roiRight, s.roiBottom}, width, height, 0);
    return {0, 0, width, height};
}

// Puts a region of interest in place for the FITS writer and restores the old one.
class RegionOverride {
public:
    // Saves the five region fields and sets the box as active. The destructor restores them when
    // the scope ends, also when WriteFits throws. Copying is deleted so the restore runs once.
    RegionOverride(ProcessingState& s, const Box& b)
        : s_(s), active_(s.roiActive), left_(s.roiLeft), top_(s.roiTop), right_(s.roiRight), bottom_(s.roiBottom) {
        s.roiActive = true;
        s.roiLeft = b.left;
        s.roiTop = b.top;
        s.roiRight = b.right;
        s.roiBottom = b.bottom;
    }
    ~RegionOverride() {
        s_.roiActive = active_;
        s_.roiLeft = left_;
        s_.roiTop = top_;
        s_.roiRight = right_;
        s_.roiBottom = bottom_;
    }
    RegionOverride(const RegionOverride&) = delete;
    RegionOverride& operator=(const RegionOverride&) = delete;

private:
    ProcessingState& s_;
    bool active_;
    int32_t left_, top_, right_, bottom_;
};

}  // namespace

std::vector<fs::path> SaveFinalImage(Context& ctx, const Bitmap24& finalImage, FinalSaveType type,
                                     const std::string& chosenName, const CropRect& crop) {
    ProcessingState& s = ctx.state;
    // Cropping is read from the "Use Cropping" control; the crop argument matters only while it is
    // on.
    const bool cropping = ctx.controls.Cropping.checked;
    const int width = finalImage.width(), height = finalImage.height();
    std::vector<fs::path> written;
    try {
        if (finalImage.empty()) throw Failure(kNotSaved, "There is no final image to save");
        const bool deep = type == FinalSaveType::Fit || type == FinalSaveType::Tiff || type == FinalSaveType::Png;
        // The three 16-bit types read resultImage16 over the final bitmap's width and height. A
        // smaller result is therefore refused before any file is touched.
        if (deep && (s.resultImage16.width() < width || s.resultImage16.height() < height))
            throw Failure(kNotSaved, "There is no 16-bit result of the image size to save");
        switch (type) {
            case FinalSaveType::Bmp:
            case FinalSaveType::Jpeg: {
                const bool bmp = type == FinalSaveType::Bmp;
                const Bitmap24 source = cropping ? CopyBox(finalImage, CutCrop(crop, width, height, 0)) : Bitmap24();
                const Bitmap24& image = cropping ? source : finalImage;
                const fs::path path = SavePath(ctx, chosenName, bmp ? ".bmp" : ".jpg");
                // A refused overwrite breaks out with written empty, so the caller gets an empty
                // list and no message.
                if (!MayWrite(ctx, path, " Overwrite existing file ?")) break;
                if (bmp) WriteBmp24(path, image);
                else WriteJpeg(path, image, 90);
                written.push_back(path);
                break;
            }
            case FinalSaveType::Fit: {
                // The FITS writer names the channel files and asks per file.
                const fs::path path = SavePath(ctx, chosenName, ".fit");
                if (cropping) {
                    // The override lives only for this WriteFits call, so the state's region of
                    // interest is back as it was right after it.
                    const RegionOverride region(s, CutCrop(crop, width, height, 0));
                    written = WriteFits(ctx, path.string(), FitsSource::Result16, 16);
                } else {
                    written = WriteFits(ctx, path.string(), FitsSource::Result16, 16);
                }
                break;
            }
            case FinalSaveType::Tiff: {
                const fs::path path = SavePath(ctx, chosenName, ".tif");
                if (!MayWrite(ctx, path, " overwrite existing file ?")) break;
                // The 16-bit file carries the Final tab's colours and turn.
                const Controls& c = ctx.controls;
                // The offsets come from the three sliders. The hue-dependent tables stay empty
                // unless the wavelet work exists.
                HslAdjust hsl{c.HueSlider.position, c.SaturationSlider.position, c.Lightnessslider.position, {}, {}, {}};
                if (ctx.wavelet) {
                    hsl.hueTable = ctx.wavelet->hueTable;
                    hsl.saturationTable = ctx.wavelet->saturationTable;
                    hsl.lightnessTable = ctx.wavelet->lightnessTable;
                }
                // A nonzero value is the turn angle. Only the width × height part of the result is
                // copied and turned.
                if (c.RxSpinEdit4.value != 0) {
                    // Turned: whole, neither cropped nor flipped.
                    const Image48 turned =
                        RotateResultForSave(CopyBox(s.resultImage16, Box{0, 0, width, height}, false), c.RxSpinEdit4.value, hsl);
                    WriteTiff48(path, turned, width, height);
                    written.push_back(path);
                    break;
                }
                // The crop of the 16-bit file reaches one column and one row further than
                // the 8-bit one, though never past the image; the colours, then the flips
                // within it.
                const Box b = cropping ? CutCrop(crop, width, height, 1) : Box{0, 0, width, height};
                Image48 image = CopyBox(s.resultImage16, b, false);
                AdjustHslImage48(image, hsl);
                FlipImage48(image, c.FlipX.checked, c.FlipY.checked);
                WriteTiff48(path, image, b.width(), b.height());
                written.push_back(path);
                break;
            }
            case FinalSaveType::Png: {
                const fs::path path = SavePath(ctx, chosenName, ".png");
                if (!MayWrite(ctx, path, " overwrite existing file ?")) break;
                const Box b = WriterRegion(s, cropping, crop, width, height);
                // With "Colour" off, the PNG is grey taken from green.
                const Image48 image = CopyBox(s.resultImage16, b, !ctx.controls.FinalColour.checked);
                WritePng16(path, image, b.width(), b.height(), std::string("Corvane ") + CORVANE_VERSION);
                written.push_back(path);
                break;
            }
        }
    } catch (const Failure& f) {
        // Only Failure is caught; any other exception leaves the function.
        ctx.host.message(f.title(), f.text());
        return {};
    }
    return written;
}

}  // namespace corvane
