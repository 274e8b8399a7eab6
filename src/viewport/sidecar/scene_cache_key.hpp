// Where a streamed scene's sidecar lives and what names it: the technology digest, the cache key
// and file name, and the cache directory chosen from the arguments and the environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

class Technology;

// FNV-1a 64 over the technology's layer table (names in byte order, each with its layer numbers,
// description, colour bytes and fill pattern); a null technology has a digest of its own. Equal
// digests mean the scene would be drawn with the same layer table.
uint64_t viewport_technology_digest(const Technology* technology);

// The cache key of one source file, top-cell request and technology digest. The file's size and
// write time are not part of it: the sidecar records them and a changed source replaces the file
// under the same name.
uint64_t viewport_cache_key(std::string_view canonical_path, const std::optional<std::string>& top_cell,
                            uint64_t technology_digest);

// The key in lower-case hexadecimal without leading zeros, then ".vevs".
std::string viewport_sidecar_file_name(uint64_t key);

struct ViewportCacheDirectory {
    std::filesystem::path path;
    // True for the fallback under the system's temporary directory, which other users share.
    bool in_shared_temporary = false;
};

// The directory for sidecars, or none when caching is off: `cache_dir` when given (an empty text
// turns caching off), else "veltrix/live-viewer" under $XDG_CACHE_HOME, else under $HOME/.cache,
// else "veltrix-<euid>/live-viewer" under the system's temporary directory. Nothing is created here.
std::optional<ViewportCacheDirectory> viewport_cache_directory(const std::optional<std::string>& cache_dir);

// Creates the directory and its missing parents, new ones private to the user (0700). Under the
// shared temporary directory the per-user directory and the cache directory are used only when they
// are real directories owned by this user that no one else can enter, so that nobody can plant or
// read another user's sidecars there; the per-user directory is judged before the cache
// directory is made in it, so a refused one is left as it was. False when the directory cannot be
// used.
bool prepare_viewport_cache_directory(const ViewportCacheDirectory& directory);

}  // namespace tessel
