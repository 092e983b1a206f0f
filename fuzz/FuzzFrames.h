// Small valid frame files of every kind the selection reads, written once per process into
// the private folder, and an engine whose stores and working folder live there: the
// targets that open frame lists and mixed selections let inputs name these beside
// files made from the input's bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Engine.h"
#include "input/BmpFile.h"
#include "input/JpegFile.h"
#include "input/PngFile.h"
#include "input/SerFile.h"
#include "input/VideoSource.h"

namespace corvane::fuzz {

// The fixtures' file names, in the order inputs refer to them by number.
inline const std::vector<std::string>& FixtureNames() {
    static const std::vector<std::string> names = {"a.bmp", "b.png", "c.jpg", "d.fit", "e.ser", "f.avi", "g_R.bmp", "h.png"};
    return names;
}

inline Bitmap24 TestPicture(int w, int h, int seed) {
    Bitmap24 picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, static_cast<uint8_t>(x * 40 + seed), static_cast<uint8_t>(y * 60 + seed), 200);
    return picture;
}

// A FITS file of 16-bit samples: header cards, END, the data, each padded to 2880 bytes.
inline std::string SmallFits(int w, int h) {
    std::string header;
    auto card = [&](const std::string& key, const std::string& value) {
        std::string c = key;
        c.resize(8, ' ');
        c += "= ";
        c += std::string(20 - value.size(), ' ') + value;
        c.resize(80, ' ');
        header += c;
    };
    card("SIMPLE", "T");
    card("BITPIX", "16");
    card("NAXIS", "2");
    card("NAXIS1", std::to_string(w));
    card("NAXIS2", std::to_string(h));
    header += std::string("END").append(77, ' ');
    header.resize(2880, ' ');
    std::string data;
    for (int i = 0; i < w * h; ++i) {
        data += static_cast<char>(i * 7 & 0x7F);
        data += static_cast<char>(i * 31 & 0xFF);
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return header + data;
}

inline void WriteFixtures(const PrivateFolder& folder) {
    const Bitmap24 picture = TestPicture(6, 4, 0);
    WriteBmp24(folder / "a.bmp", picture);
    WritePng8(folder / "b.png", TestPicture(6, 4, 30), false);
    WriteJpeg(folder / "c.jpg", TestPicture(8, 8, 60));
    folder.write(folder / "d.fit", SmallFits(6, 4));
    {
        SerWriter ser(folder / "e.ser", 6, 4, 8, 0);
        std::vector<uint16_t> samples(6 * 4);
        for (int f = 0; f < 3; ++f) {
            for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint16_t>((k * 13 + f * 5) & 0xFF);
            ser.add(samples.data());
        }
        ser.close();
    }
    {
        AviWriter avi(folder / "f.avi", 6, 4, 25, false);
        avi.add(picture);
        avi.addDropped();
        avi.add(TestPicture(6, 4, 90));
        avi.close();
    }
    WriteBmp24(folder / "g_R.bmp", TestPicture(6, 4, 120));
    WritePng8(folder / "h.png", TestPicture(9, 5, 150), true);  // another size
}

// An engine with a host that answers nobody, its stores in <folder>/config and the
// folder as its working folder.
inline std::unique_ptr<Engine> MakeEngine(const PrivateFolder& folder, Host& host) {
    Engine::Paths paths;
    paths.registryFile = folder / "config/registry.ini";
    paths.recentFile = folder / "config/MRU.ini";
    paths.workingFolder = folder.path();
    return std::make_unique<Engine>(host, paths);
}

// Replaces every "@/" of a frame list's text by the private folder, so that inputs can
// name the fixtures without knowing where the folder is.
inline std::string WithFolder(std::string text, const PrivateFolder& folder) {
    const std::string prefix = folder.path().string() + "/";
    for (size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at + prefix.size()))
        text.replace(at, 2, prefix);
    return text;
}

// Whether every name of a frame list stays inside the private folder or the current one:
// names that climb out or start at the root elsewhere would read files of the machine
// (devices, /proc), which is not what these targets are about.
inline bool NamesStayInside(const std::vector<std::string>& names, const PrivateFolder& folder) {
    const std::string prefix = folder.path().string() + "/";
    for (const std::string& n : names) {
        if (n.find("..") != std::string::npos) return false;
        if (!n.empty() && n[0] == '/' && !n.starts_with(prefix)) return false;
    }
    return true;
}

}  // namespace corvane::fuzz
