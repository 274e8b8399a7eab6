// The private temporary directory of one check: exclusive creation, and removal on every exit path.
#include "verification/verification_records.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <system_error>

#include "core/error_handler.hpp"

namespace tessel {

namespace {

constexpr int creation_attempts = 8;

// Process-wide, so concurrent checks never form the same name from it.
std::atomic<uint64_t> work_dir_counter{0};

uint32_t random_seed() {
    try {
        std::random_device device;
        return device();
    } catch (const std::exception&) {
        // Without an entropy source the names are still unique: creation is exclusive.
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

// An engine may leave directories without write permission, which would stop their removal; the
// owner can always give write permission back. Links are not followed out of the tree.
void make_tree_writable(const std::filesystem::path& root) {
    using std::filesystem::perms;
    std::error_code error;
    std::filesystem::permissions(root, perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (it->is_directory(entry_error) && !it->is_symlink(entry_error))
            std::filesystem::permissions(it->path(), perms::owner_all, std::filesystem::perm_options::add,
                                         entry_error);
    }
}

}  // namespace

WorkDir::WorkDir(ErrorHandler& errors) : errors_(&errors) {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        errors.error("Unable to find the temporary directory: " + error.message());
        return;
    }
    std::mt19937_64 generator(random_seed());
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        const uint64_t number = work_dir_counter.fetch_add(1);
        const std::filesystem::path candidate = temporary / ("veltrix_verify_" + std::to_string(number) + "_" +
                                                             std::to_string(generator()));
        // mkdir fails on an existing name, so a directory planted by someone else is never used, and
        // the mode keeps it private from the start.
        if (::mkdir(candidate.c_str(), S_IRWXU) == 0) {
            // The umask may only have taken bits away; the owner needs all three.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path = candidate;
            return;
        }
    }
    errors.error("Unable to create a working directory in '" + temporary.string() + "'.");
}

WorkDir::~WorkDir() {
    if (path.empty()) return;
    try {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error) {
            make_tree_writable(path);
            error.clear();
            std::filesystem::remove_all(path, error);
        }
        if (error)
            errors_->warning("Unable to remove the working directory '" + path.string() + "': " + error.message());
    } catch (const std::exception&) {
        // Out of memory while reporting: a destructor has nowhere else to say it.
    }
}

}  // namespace tessel
