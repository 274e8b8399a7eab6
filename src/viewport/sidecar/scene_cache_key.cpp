// The viewport cache's key, file name and directory.
#include "viewport/sidecar/scene_cache_key.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/fnv1a.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

uint64_t fold_u64(uint64_t hash, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    return fnv1a64(bytes, sizeof bytes, hash);
}

// A text is its bytes and then 0xFF, which no UTF-8 text holds, so that two texts in a row cannot
// run into each other.
uint64_t fold_text(uint64_t hash, std::string_view text) {
    hash = fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size(), hash);
    const uint8_t end = 0xFF;
    return fnv1a64(&end, 1, hash);
}

const char* non_empty_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

uint64_t viewport_technology_digest(const Technology* technology) {
    uint64_t hash = fold_u64(fnv1a64_offset_basis, technology != nullptr ? 1 : 0);
    if (technology == nullptr) return hash;
    // std::map keeps the names in byte order.
    for (const auto& [name, spec] : technology->layers) {
        hash = fold_text(hash, name);
        hash = fold_u64(hash, spec != nullptr ? 1 : 0);
        if (spec == nullptr) continue;
        hash = fold_u64(hash, spec->layer.layer);
        hash = fold_u64(hash, spec->layer.datatype);
        hash = fold_text(hash, spec->description);
        for (const uint8_t channel : spec->color) hash = fold_u64(hash, channel);
        hash = fold_u64(hash, uint64_t(int64_t(int32_t(spec->pattern))));
    }
    return hash;
}

uint64_t viewport_cache_key(std::string_view canonical_path, const std::optional<std::string>& top_cell,
                            uint64_t technology_digest) {
    uint64_t hash = fold_text(fnv1a64_offset_basis, canonical_path);
    hash = fold_u64(hash, top_cell.has_value() ? 1 : 0);
    if (top_cell.has_value()) hash = fold_text(hash, *top_cell);
    return fold_u64(hash, technology_digest);
}

std::string viewport_sidecar_file_name(uint64_t key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[key & 0xF]);
        key >>= 4;
    } while (key != 0);
    return text + ".vevs";
}

std::optional<ViewportCacheDirectory> viewport_cache_directory(const std::optional<std::string>& cache_dir) {
    if (cache_dir.has_value()) {
        if (cache_dir->empty()) return std::nullopt;
        return ViewportCacheDirectory{std::filesystem::path(*cache_dir)};
    }
    if (const char* xdg = non_empty_environment("XDG_CACHE_HOME"))
        return ViewportCacheDirectory{std::filesystem::path(xdg) / "veltrix" / "live-viewer"};
    if (const char* home = non_empty_environment("HOME"))
        return ViewportCacheDirectory{std::filesystem::path(home) / ".cache" / "veltrix" / "live-viewer"};
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error || temporary.empty()) return std::nullopt;
    return ViewportCacheDirectory{temporary / ("veltrix-" + std::to_string(::geteuid())) / "live-viewer", true};
}

namespace {

// A directory of this user's own, not a link, closed to everybody else.
bool private_directory(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Made private to the user when new; an existing one will do.
bool make_directory(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), S_IRWXU) == 0 || errno == EEXIST;
}

}  // namespace

bool prepare_viewport_cache_directory(const ViewportCacheDirectory& cache) {
    const std::filesystem::path& directory = cache.path;
    if (directory.empty()) return false;
    if (cache.in_shared_temporary) {
        // Under the shared temporary directory the per-user directory is judged before anything is
        // made inside it: one that is a link, another user's or open to others is left untouched.
        const std::filesystem::path user_directory = directory.parent_path();
        return make_directory(user_directory) && private_directory(user_directory) && make_directory(directory) &&
               private_directory(directory);
    }
    // Parents first, each made private when it is new; an existing one is used as it is.
    std::filesystem::path partial;
    for (const std::filesystem::path& part : directory) {
        partial /= part;
        if (!make_directory(partial)) return false;
    }
    struct stat status {};
    return ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tessel
