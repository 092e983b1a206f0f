#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace corvane {

// Writes a file so that a failed save never destroys the previous one: the content
// goes to a temporary file in the same folder, is flushed, and is renamed into place.
// `write` receives the open stream; it may throw, in which case the temporary file is
// removed and the exception passes on. Throws Failure("File error", …) when the
// file cannot be created, written or renamed.
void WriteFileAtomically(const std::filesystem::path& target,
                         const std::function<void(std::FILE*)>& write);

// The same for a ready buffer.
void WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// Reads a whole file; throws Failure("File error", …) when it cannot be opened or read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace corvane
