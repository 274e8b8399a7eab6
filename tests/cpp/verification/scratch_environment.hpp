// Test scaffolding for the verification files: a scratch directory with file writers, and the
// environment variables and working directory put back when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "../support/environment_guard.hpp"
#include "../support/layout_files.hpp"

namespace tessel::test_support {

// Restores the working directory when the test ends.
class CurrentDirectoryGuard {
public:
    explicit CurrentDirectoryGuard(const std::filesystem::path& directory)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~CurrentDirectoryGuard() { std::filesystem::current_path(saved_); }
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    std::filesystem::path saved_;
};

// Writes `text` to `path`, making its parent directories.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The test's own TempDirectory, with writers of files and folders below it.
class ScratchDirectory {
public:
    ScratchDirectory() : path_(directory_.path()) {
        if (path_.empty()) throw std::runtime_error("no scratch directory could be made");
    }

    const std::filesystem::path& path() const { return path_; }

    // Writes `text` to `name` (a relative path below the directory, parents made) with `mode`.
    std::filesystem::path file(const std::filesystem::path& name, const std::string& text = "x",
                               std::filesystem::perms mode = std::filesystem::perms::owner_all) const {
        const std::filesystem::path target = path_ / name;
        write_text(target, text);
        std::filesystem::permissions(target, mode);
        return target;
    }

    std::filesystem::path directory(const std::filesystem::path& name) const {
        std::filesystem::create_directories(path_ / name);
        return path_ / name;
    }

private:
    TempDirectory directory_;  // declared first: made before path_ reads it, removed last
    std::filesystem::path path_;
};

}  // namespace tessel::test_support
