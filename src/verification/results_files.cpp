// Input-file checks and the copy of an engine's native results database to the user's path.
#include "verification/results_files.hpp"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/error_handler.hpp"

namespace tessel {

bool require_file(const std::filesystem::path& path, std::string_view label, ErrorHandler& errors) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return true;
    errors.error(std::string(label) + " '" + path.string() + "' not found.");
    return false;
}

bool check_results_file(const std::filesystem::path& requested, const std::vector<std::filesystem::path>& inputs,
                        std::filesystem::path& resolved, ErrorHandler& errors) {
    if (requested.empty()) return true;
    std::error_code error;
    resolved = std::filesystem::absolute(requested, error);
    if (error) resolved = requested;  // the current directory is gone: nothing can be written anyway
    std::error_code parent_error, self_error;
    const bool usable = !error && std::filesystem::is_directory(resolved.parent_path(), parent_error) &&
                        !std::filesystem::is_directory(resolved, self_error);
    if (!usable) {
        errors.error("Results file '" + resolved.string() + "' is a directory or its directory does not exist.");
        return false;
    }
    // Copying the results over the layout or the deck would destroy the user's input.
    for (const std::filesystem::path& input : inputs) {
        if (input.empty()) continue;
        std::error_code same_error;
        if (std::filesystem::equivalent(resolved, input, same_error) && !same_error) {
            errors.error("Results file '" + resolved.string() + "' is an input.");
            return false;
        }
    }
    return true;
}

bool copy_results_file(const std::filesystem::path& source, const std::filesystem::path& destination,
                       ErrorHandler& errors) {
    if (destination.empty()) return true;
    // Written beside the destination and renamed over it once complete: a failed copy leaves an
    // earlier file of that name as it was.
    // errno of the step that failed gives the system's description.
    auto fail = [&] {
        const int code = errno != 0 ? errno : EIO;
        errors.error("Unable to write results file '" + destination.string() +
                     "': " + std::error_code(code, std::generic_category()).message());
        return false;
    };
    errno = 0;
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail();
    AtomicFile out(destination.string());
    if (!out.ok()) return fail();
    *out.stream() << in.rdbuf();
    if (in.bad() || !out.stream()->good()) {
        const int code = errno;
        out.abort();
        errno = code;
        return fail();
    }
    if (!out.commit()) return fail();
    return true;
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::absolute(path, error);
    return error ? path : result;
}

}  // namespace tessel
