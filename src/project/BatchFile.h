#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// A batch file (".c5b") is plain text: the run-list lines separated by CR LF, nothing else.

// Larger files are refused unread: a run list is a few dozen short lines.
inline constexpr std::uintmax_t kMaxBatchFileBytes = 1u << 20;

// Reads the lines of a batch file. CR LF, a lone LF or a lone CR all end a line; a final
// line break adds no empty line. Throws Failure("Batch file", …) when the file is
// missing, larger than kMaxBatchFileBytes or holds a NUL byte (not a text file).
std::vector<std::string> ReadBatchFile(const std::filesystem::path& path);

// Writes every line followed by CR LF, replacing the file atomically. Throws Failure when
// it cannot be written or a line holds a line break or NUL of its own.
void WriteBatchFile(const std::filesystem::path& path, const std::vector<std::string>& lines);

// The name the Save and Load dialogs use: ".c5b" is added when the name has no extension.
std::filesystem::path WithBatchExtension(std::filesystem::path path);

}  // namespace corvane
