// What the fuzz targets share: a private folder per process for the files an input has
// to become, a host that answers every question with its fallback, and a snapshot of the
// form model to tell which controls an operation changed.
#pragma once
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "state/Controls.h"
#include "state/Host.h"

namespace corvane::fuzz {

namespace fs = std::filesystem;

// A folder made with mkdtemp below the temporary folder ($TMPDIR), removed with its
// contents when the process ends normally. A run ended by a crash report leaves it (and
// the crashing input's files); scripts/fuzz points $TMPDIR at a scratch folder of its
// own for that reason.
class PrivateFolder {
public:
    explicit PrivateFolder(const char* target) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / ("corvane-fuzz-" + std::string(target) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // Writes bytes to a file of the folder (folders on the way are made); false when
    // it cannot be written.
    bool write(const fs::path& file, std::string_view bytes) const {
        std::error_code ec;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written;
    }

    // Removes everything in the folder but the named entries (the fixtures made once
    // per process).
    void clearExcept(const std::vector<std::string>& keep) const {
        std::error_code ec;
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            bool kept = false;
            for (const std::string& k : keep) kept = kept || k == name;
            if (!kept) doomed.push_back(it->path());
        }
        for (const fs::path& p : doomed) fs::remove_all(p, ec);
    }

private:
    fs::path path_;
};

// Removes the listed files when it goes out of scope, whichever way the input ends.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::vector<fs::path> files) : files_(std::move(files)) {}
    ~RemoveOnExit() {
        std::error_code ec;
        for (const fs::path& f : files_) fs::remove(f, ec);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::vector<fs::path> files_;
};

// Nobody is there: messages are counted, questions take their fallback, clicks cancel.
class QuietHost : public Host {
public:
    int messages = 0;
    std::string lastTitle, lastText;

    void message(const std::string& title, const std::string& text) override {
        ++messages;
        lastTitle = title;
        lastText = text;
    }
    Answer ask(const Question& q) override { return {q.fallback, q.checkBoxInitial}; }
    void overlay(Panel, const std::string&, double) override {}
    void progress(int, int) override {}
    void pumpEvents() override {}
    bool waitForClick(int&, int&) override { return false; }
};

// Every record's stored properties and flags, by name.
inline std::map<std::string, std::string> Snapshot(const Controls& controls) {
    std::map<std::string, std::string> out;
    for (const Control* c : controls.all()) {
        std::string v = c->enabled ? "E" : "e";
        v += c->visible ? "V" : "v";
        for (const char* prop : {"Caption", "Checked", "Value", "ItemIndex", "Text", "Position"}) {
            v += '\x1f';
            v += c->property(prop);
        }
        out[c->name] = v;
    }
    return out;
}

// Puts every record back to how a new form model has it: the stored properties, the
// flags and the hint. Lets one engine serve many inputs without one input's settings
// deciding for the next.
inline void RestoreDefaults(Controls& controls) {
    static const Controls defaults;
    for (Control* c : controls.all()) {
        const Control* d = defaults.find(c->name);
        if (!d) continue;
        c->enabled = d->enabled;
        c->visible = d->visible;
        c->hint = d->hint;
        for (const char* prop : {"Caption", "Checked", "Value", "ItemIndex", "Text", "Position"})
            c->setProperty(prop, d->property(prop));
    }
}

// The names of the records whose snapshot differs.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, value] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != value) names.push_back(name);
    }
    return names;
}

}  // namespace corvane::fuzz
