// libFuzzer entry for the SER reader and the debayer pass: the input is the file. It is
// opened through a memory file, its first and last frames are read, and a frame small
// enough is debayered with the pattern and mode the header's bytes pick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/Debayer.h"
#include "input/SerFile.h"
#include "state/Failure.h"

namespace {

// Owns an anonymous in-memory file so the path-taking reader can open the input through
// /proc/self/fd; the descriptor is -1 if creation failed and is closed on destruction.
struct MemoryFile {
    int fd = ::memfd_create("ser", MFD_CLOEXEC);
    ~MemoryFile() { if (fd >= 0) ::close(fd); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    MemoryFile file;
    if (file.fd < 0) return 0;
    // pwrite may write fewer bytes than asked, so the loop continues at the offset reached until
    // the whole input is stored.
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }

    SerReader ser;
    try {
        ser.open(file.path());
    } catch (const Failure&) {
        if (ser.isOpen()) __builtin_trap();
        return 0;
    }
    const SerHeader& h = ser.header();
    // The reader may count fewer frames than the header states, but never none.
    if (ser.frameCount() < 1 || ser.frameCount() > h.frameCount) __builtin_trap();
    const uint64_t frameBytes = uint64_t(h.width) * h.height * ser.channels() * (h.bitsPerSample > 8 ? 2 : 1);
    // Every counted frame must fit in the input after 178 bytes; e.g. 4×2 pixels, one channel,
    // 16-bit samples give 16 bytes per frame.
    if (178 + frameBytes * ser.frameCount() > size) __builtin_trap();

    T2d_Varray plane;
    Image48 rgb;
    // The last frame is read first, so plane ends up holding frame 0 for the debayering below.
    const float max = ser.readFrame(ser.frameCount() - 1, plane, &rgb);
    ser.readFrame(0, plane, &rgb);
    if (plane.columns() != h.width || plane.rows() != h.height) __builtin_trap();
    if (max < 0 || max > 65535) __builtin_trap();
    try {
        // Reading one past the last frame must throw.
        ser.readFrame(ser.frameCount(), plane, &rgb);
        __builtin_trap();
    } catch (const Failure&) {
    }

    // Only frames of at most 65536 pixels (e.g. 256×256) go on to debayering.
    if (static_cast<int64_t>(h.width) * h.height > (1 << 16)) return 0;
    Bitmap24 mosaic(h.width, h.height);
    std::vector<uint16_t> wideMosaic(static_cast<size_t>(h.width) * h.height);
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            const auto v = static_cast<uint16_t>(plane[x][y]);
            wideMosaic[static_cast<size_t>(y) * h.width + x] = v;
            const auto b = static_cast<uint8_t>(v);
            mosaic.setPixel(x, y, b, b, b);
        }
    // The check above ensures the input has at least 178 bytes, so bytes 14 to 16 exist.
    const auto pattern = static_cast<BayerPattern>(data[14] & 3);
    const bool greenOnly = (data[15] & 1) != 0;
    Bitmap24 work;
    T2d_Varray dark(h.width / 2 + 1, h.height / 2 + 1);
    dark.fill(static_cast<float>(data[16]) * 100);
    const RawDark raw{{&dark, nullptr, &dark}};
    Debayer(mosaic, pattern, greenOnly, work, (data[15] & 2) ? &raw : nullptr);
    Image48 wide;
    Bitmap24 bitmap;
    Debayerhi(wideMosaic.data(), h.width, h.height, pattern, greenOnly, wide, bitmap, 65536);
    return 0;
}
