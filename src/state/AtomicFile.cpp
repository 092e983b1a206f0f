/*
 * Saves files by writing a temporary file beside the target, flushing and fsyncing it, and
 * renaming it over the target, so the old file stays whole until the rename succeeds. Every
 * failure removes the temporary file and throws Failure, and the Forget guard drops its name from
 * the signal cleanup on every exit. ReadWholeFile reads the current size in one go and then reads
 * on in chunks.
 */
#include "state/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "state/Failure.h"
#include "state/TemporaryFiles.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

void WriteFileAtomically(const fs::path& target, const std::function<void(std::FILE*)>& write) {
    const fs::path temp = NewTemporaryBeside(target);
    // Whatever happens below, the name is no longer removed on a signal once done.
    struct Forget {
        const fs::path& path;
        ~Forget() { ForgetTemporary(path); }
    } forget{temp};
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw Failure("File error", "Cannot create " + target.string() + ": " + ErrnoText());
    try {
        write(f);
        // fsync runs before the rename so that the data is on disk before the name points to it.
        if (std::fflush(f) != 0 || std::ferror(f) || ::fsync(fileno(f)) != 0)
            throw Failure("File error", "Cannot write " + target.string() + ": " + ErrnoText());
    } catch (...) {
        std::fclose(f);
        std::remove(temp.c_str());
        throw;
    }
    if (std::fclose(f) != 0) {
        std::remove(temp.c_str());
        throw Failure("File error", "Cannot write " + target.string() + ": " + ErrnoText());
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        // errno is taken before remove, which may overwrite it.
        const std::string why = ErrnoText();
        std::remove(temp.c_str());
        throw Failure("File error", "Cannot replace " + target.string() + ": " + why);
    }
}

void WriteFileAtomically(const fs::path& target, std::span<const uint8_t> bytes) {
    WriteFileAtomically(target, [&](std::FILE* f) {
        // An empty span writes nothing and counts as success.
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            throw Failure("File error", "Cannot write " + target.string() + ": " + ErrnoText());
    });
}

std::string ReadWholeFile(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Failure("File error", "Cannot open " + path.string() + ": " + ErrnoText());
    // A folder opens for reading too, and its "size" is no size at all.
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        throw Failure("File error", "Cannot open " + path.string() + ": it is a folder");
    }
    std::string content;
    // One read of the size the file has now; a file that grows meanwhile is read on.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // A size of 0, or a failed ftell (−1), leaves content empty. The chunk loop below still
        // reads the whole file.
        if (size > 0) content.resize(static_cast<size_t>(size));
        std::rewind(f);
    }
    size_t got = std::fread(content.data(), 1, content.size(), f);
    content.resize(got);
    char chunk[65536];
    while (!std::ferror(f) && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw Failure("File error", "Cannot read " + path.string());
    return content;
}

}  // namespace corvane
