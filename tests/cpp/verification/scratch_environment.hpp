// Test scaffolding for the verification files: a scratch directory and environment variables that
// are put back when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace tessel::test_support {

// Sets (or, given nullopt, unsets) one environment variable for the test's duration.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentGuard() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A fresh directory of the test's own, removed with its contents (write permission given back
// first, so a test may leave read-only directories behind).
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::random_device device;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do path_ = base / ("verification_test_" + std::to_string(device()));
        while (!std::filesystem::create_directory(path_));
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `text` to `name` (a relative path below the directory, parents made) with `mode`.
    std::filesystem::path file(const std::filesystem::path& name, const std::string& text = "x",
                               std::filesystem::perms mode = std::filesystem::perms::owner_all) const {
        const std::filesystem::path target = path_ / name;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text;
        std::filesystem::permissions(target, mode);
        return target;
    }

    std::filesystem::path directory(const std::filesystem::path& name) const {
        std::filesystem::create_directories(path_ / name);
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace tessel::test_support
