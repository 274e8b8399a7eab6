// Engine discovery from the settings, PATH and the install locations; the KLayout version check.
#include "verification/engine_discovery.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "verification/output_summary.hpp"

#include "core/error_handler.hpp"

namespace tessel {

namespace {

constexpr std::string_view calibre_executable_name = "calibre";

// The batch macros use database calls that older versions lack.
constexpr int32_t oldest_major = 0;
constexpr int32_t oldest_minor = 29;
constexpr int32_t oldest_patch = 12;

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Status follows links; a path that cannot be asked about (missing, denied) is no file.
bool names_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && status.type() == std::filesystem::file_type::regular;
}

bool names_executable_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || status.type() != std::filesystem::file_type::regular) return false;
    using std::filesystem::perms;
    return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

std::optional<std::string> first_executable(const std::vector<std::filesystem::path>& directories,
                                            std::string_view name) {
    for (const std::filesystem::path& directory : directories) {
        const std::filesystem::path candidate = directory / name;
        if (names_executable_file(candidate)) return candidate.string();
    }
    return std::nullopt;
}

// A configured path is taken as the user wrote it; searching elsewhere would hide their mistake.
bool check_configured(const std::string& configured, std::string_view engine, std::string_view setting,
                      ErrorHandler& errors) {
    if (names_regular_file(configured)) return true;
    errors.error(std::string(engine) + " executable '" + configured + "' (the '" + std::string(setting) +
                 "' setting) does not exist.");
    return false;
}

// The literal-space and %d rules of the C scanf family: white space in the pattern matches any run
// of white space, a number may follow white space and a sign. A number that does not fit 32 bits
// is not read, rather than wrapped.
class VersionScanner {
public:
    explicit VersionScanner(std::string_view text) : text_(text) {}

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }

    std::optional<int32_t> number() {
        skip_space();
        size_t at = at_;
        bool negative = false;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) negative = text_[at++] == '-';
        const size_t digits = at;
        int64_t value = 0;
        while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9') {
            value = value * 10 + (text_[at] - '0');
            if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
            ++at;
        }
        if (at == digits) return std::nullopt;
        if (negative) value = -value;
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        at_ = at;
        return static_cast<int32_t>(value);
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::vector<std::filesystem::path> path_directories() {
    std::vector<std::filesystem::path> directories;
    const std::string path = environment_text("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        if (colon == std::string::npos) colon = path.size();
        if (colon > start) directories.emplace_back(path.substr(start, colon - start));
        start = colon + 1;
    }
    return directories;
}

std::vector<std::filesystem::path> klayout_install_locations() {
    std::vector<std::filesystem::path> locations{"/usr/bin/klayout", "/usr/local/bin/klayout", "/snap/bin/klayout",
                                                 "/opt/klayout/klayout"};
    const std::string home = environment_text("HOME");
    if (!home.empty()) locations.push_back(std::filesystem::path(home) / ".local/bin/klayout");
    return locations;
}

std::string find_klayout(const std::string& configured, ErrorHandler& errors) {
    if (!configured.empty())
        return check_configured(configured, "KLayout", "klayout_executable", errors) ? configured : std::string();
    const std::vector<std::filesystem::path> directories = path_directories();
    for (const std::string& name : klayout_executable_names)
        if (std::optional<std::string> found = first_executable(directories, name)) return *found;
    // Packages install there without touching PATH; their files are trusted to be runnable.
    for (const std::filesystem::path& location : klayout_install_locations())
        if (names_regular_file(location)) return location.string();
    errors.error("KLayout not found. Install it, add it to PATH, or set 'klayout_executable' in veltrix's "
                 "configuration.");
    return {};
}

std::string find_calibre(const std::string& configured, ErrorHandler& errors) {
    if (!configured.empty())
        return check_configured(configured, "Calibre", "calibre_executable", errors) ? configured : std::string();
    std::vector<std::filesystem::path> directories = path_directories();
    for (const char* variable : {"CALIBRE_HOME", "MGC_HOME"}) {
        const std::string home = environment_text(variable);
        if (!home.empty()) directories.push_back(std::filesystem::path(home) / "bin");
    }
    if (std::optional<std::string> found = first_executable(directories, calibre_executable_name)) return *found;
    errors.error("Calibre not found. Source the installation's environment script (for example 'source "
                 "/opt/siemens/calibre/calibre_env.sh') so that 'calibre' is on PATH, or set "
                 "'calibre_executable' in veltrix's configuration.");
    return {};
}

bool check_klayout_version(const std::string& executable, const ProcessRunner& runner, std::string& version,
                           ErrorHandler& errors, double timeout) {
    ProcessOutput output;
    if (!runner({executable, "-b", "-v"}, "KLayout version", std::string(), timeout, output, errors)) return false;

    std::optional<int32_t> major, minor;
    int32_t patch = 0;
    const size_t found = output.output.find("KLayout ");
    if (found != std::string::npos && output.exit_code == 0) {
        VersionScanner scan(std::string_view(output.output).substr(found));
        scan.literal("KLayout");
        scan.skip_space();
        major = scan.number();
        if (major && scan.literal(".")) minor = scan.number();
        if (minor && scan.literal("."))
            if (std::optional<int32_t> read = scan.number()) patch = *read;
    }
    if (!major || !minor) {
        errors.error("Unable to read the KLayout version from '" + executable + " -b -v'.\n" +
                     summarize_output(output.output, "KLayout"));
        return false;
    }

    version = std::to_string(*major) + "." + std::to_string(*minor) + "." + std::to_string(patch);
    const bool new_enough =
        *major > oldest_major ||
        (*major == oldest_major && (*minor > oldest_minor || (*minor == oldest_minor && patch >= oldest_patch)));
    if (!new_enough) {
        errors.error("KLayout " + version + " at '" + executable + "' is older than " +
                     std::to_string(oldest_major) + "." + std::to_string(oldest_minor) + "." +
                     std::to_string(oldest_patch) +
                     ", the oldest version Veltrix supports. Install a newer KLayout or point "
                     "'klayout_executable' at one.");
        return false;
    }
    return true;
}

}  // namespace tessel
