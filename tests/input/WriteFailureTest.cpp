// A save that the system stops (a full disk, a file size limit) says why, leaves the
// previous file as it was and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

#include "input/BmpFile.h"
#include "input/PngFile.h"
#include "input/TiffFile.h"
#include "state/AtomicFile.h"
#include "state/Failure.h"
#include "support/EngineFixture.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs `save` while no file may grow past `bytes` (writes then fail with EFBIG, as
// they fail with ENOSPC on a full disk) and returns what it said.
std::string UnderSizeLimit(rlim_t bytes, const std::function<void()>& save) {
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = bytes;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    std::string said;
    try {
        save();
    } catch (const Failure& f) {
        said = f.text();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    return said;
}

class WriteFailureTest : public EngineFixture {};  // the FITS writer's case is in FitsFileTest

TEST_F(WriteFailureTest, EveryWriterGivesTheSystemsReasonAndKeepsThePreviousFile) {
    const int w = 300, h = 200;
    Image48 wide(w + 1, h + 1);
    Bitmap24 picture(w, h);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> save;
    };
    const Case cases[] = {
        {"out.tif", [&](const fs::path& p) { WriteTiff48(p, wide, w, h); }},
        {"out.png", [&](const fs::path& p) { WritePng16(p, wide, w, h, "test", kPngFastCompression); }},
        {"out.bmp", [&](const fs::path& p) { WriteBmp24(p, picture); }},
        {"out.raw", [&](const fs::path& p) {
             const std::vector<uint8_t> bytes(200000, 7);
             WriteFileAtomically(p, bytes);
         }}};
    const std::string reason = std::strerror(EFBIG);
    for (const Case& c : cases) {
        const fs::path target = dir / c.name;
        dir.write(c.name, "previous");
        const std::string said = UnderSizeLimit(64, [&] { c.save(target); });
        EXPECT_NE(said.find(reason), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(fs::file_size(target), 8u) << c.name << ": the previous file is replaced";
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace corvane::test
