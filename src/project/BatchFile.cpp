/*
 * Turns a batch file into its lines and back: reading refuses a missing file, one over
 * kMaxBatchFileBytes or one holding NUL before splitting on any line break; writing refuses lines
 * with their own breaks, then replaces the file atomically.
 */
#include "project/BatchFile.h"

#include <system_error>

#include "state/AtomicFile.h"
#include "state/Failure.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {
constexpr const char* kTitle = "Batch file";
}

std::vector<std::string> ReadBatchFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Failure(kTitle, "non existing file :" + path.string());
    const std::uintmax_t size = fs::file_size(path, ec);
    // An error from file_size also refuses the file, since its size is unknown.
    if (ec || size > kMaxBatchFileBytes)
        throw Failure(kTitle, path.string() + " is too large for a batch file (at most " +
                                  std::to_string(kMaxBatchFileBytes / 1024) + " KB)");
    const std::string text = ReadWholeFile(path);
    // The size is checked again on what was read: the file may have grown meanwhile.
    if (text.size() > kMaxBatchFileBytes || text.find('\0') != std::string::npos)
        throw Failure(kTitle, path.string() + " is not a batch file");

    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            // CR LF counts as one break, so "A\r\nB\rC\n" gives A, B, C.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void WriteBatchFile(const fs::path& path, const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The length 3 keeps the NUL in the set; a plain C string would end before it.
        if (lines[i].find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw Failure(kTitle, "A batch line cannot hold a line break");
        text += lines[i];
        // Every line, the last too, ends in CR LF, which ReadBatchFile reads back as the same
        // lines.
        text += "\r\n";
    }
    WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

fs::path WithBatchExtension(fs::path path) {
    if (!path.has_extension()) path += ".c5b";
    return path;
}

}  // namespace corvane
