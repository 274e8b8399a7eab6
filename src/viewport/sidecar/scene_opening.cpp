// Opening a viewport scene from a layout file: reusing its sidecar when it still describes the
// file, else streaming the file, publishing a new sidecar and serving the scene from it.
#include "viewport/sidecar/scene_opening.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/scene/layout_geometry.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/scene/scene_file_build.hpp"
#include "viewport/sidecar/scene_cache_key.hpp"
#include "viewport/sidecar/sidecar_file_writer.hpp"
#include "viewport/sidecar/sidecar_loading.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// The scene in the sidecar at `path` when it describes `source` as it still is; null otherwise,
// with a file that was mapped but turned away taken out of the cache, as a scene gives up its
// file when a later check fails. `rejected_by`, when given, names the check that turned it away.
std::shared_ptr<ViewportScene> mapped_scene(const std::string& path, const ViewportSourceStat& source,
                                            const std::optional<std::string>& top_cell, uint64_t digest,
                                            const char** rejected_by = nullptr) {
    const std::shared_ptr<ViewportSidecarMapping> mapping = map_viewport_sidecar(path);
    std::shared_ptr<ViewportScene> scene = open_mapped_viewport_scene(mapping, source, top_cell, digest, rejected_by);
    if (!scene && mapping) mapping->unlink_if_named(path);
    return scene;
}

// A scene served from its sidecar: its direct field from (or into) the field file beside it, and
// the pages that the checks touched given back.
std::shared_ptr<ViewportScene> finish_mapped_scene(std::shared_ptr<ViewportScene> scene, const std::string& path,
                                                   bool cache_hit) {
    scene->file_backed = true;
    scene->cache_hit = cache_hit;
    scene->sidecar_path = path;
    const ViewportSidecarMapping& mapping = *scene->sidecar_mapping;
    scene->attach_direct_field(path, load_le<uint64_t>(mapping.data() + sidecar_content_hash_offset));
    mapping.release_pages();
    return scene;
}

}  // namespace

bool stat_viewport_source(const std::string& path, ViewportSourceStat& out) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return false;
    struct stat status {};
    if (::stat(canonical.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    out.canonical_path = canonical.string();
    out.file_size = uint64_t(status.st_size);
    // Nanoseconds of the modification time: equal stats only, the unit is ours.
    out.last_write_time = int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + int64_t(status.st_mtim.tv_nsec);
    return true;
}

std::shared_ptr<ViewportScene> open_viewport_scene(const std::string& path,
                                                   const std::shared_ptr<const Technology>& technology,
                                                   const std::optional<std::string>& top_cell,
                                                   const std::optional<std::string>& cache_dir, GridSettings settings,
                                                   ErrorHandler& errors) {
    const uint64_t digest = viewport_technology_digest(technology.get());

    // Where the sidecar would be; any trouble on the way means an open without one.
    std::string sidecar_path;
    ViewportSourceStat source;
    if (const std::optional<ViewportCacheDirectory> directory = viewport_cache_directory(cache_dir)) {
        if (stat_viewport_source(path, source) && prepare_viewport_cache_directory(*directory))
            sidecar_path = (directory->path / viewport_sidecar_file_name(
                                                  viewport_cache_key(source.canonical_path, top_cell, digest)))
                               .string();
    }

    if (!sidecar_path.empty()) {
        if (std::shared_ptr<ViewportScene> reused = mapped_scene(sidecar_path, source, top_cell, digest)) {
            ViewportSourceStat again;
            if (stat_viewport_source(path, again) && again == source)
                return finish_mapped_scene(std::move(reused), sidecar_path, true);
        }
    }

    // The builder reads the technology's layer table only; it never changes it.
    StreamedViewportScene streamed = stream_viewport_scene(path, std::const_pointer_cast<Technology>(technology),
                                                           top_cell, sidecar_path.empty(), settings, errors);
    if (!streamed.scene) return nullptr;
    if (sidecar_path.empty()) {
        build_direct_field(*streamed.scene);
        return std::move(streamed.scene);
    }

    ViewportSourceStat again;
    if (!stat_viewport_source(path, again) || !(again == source)) {
        errors.error("Viewport source changed while the sidecar was being built.");
        return nullptr;
    }
    auto* conversion = dynamic_cast<LayoutGeometryConversion*>(streamed.builder->geometry_events.get());
    SidecarSource recorded;
    recorded.path = source.canonical_path;
    recorded.size = source.file_size;
    recorded.write_time = uint64_t(source.last_write_time);
    recorded.top_requested = top_cell.has_value();
    recorded.requested_top = top_cell.value_or(std::string());
    recorded.technology = digest;
    if (conversion == nullptr || !write_viewport_sidecar(*streamed.builder, conversion->staging, sidecar_path,
                                                         *streamed.scene, recorded)) {
        errors.error("Unable to publish the viewport sidecar.");
        return nullptr;
    }
    // The staging files and the scene the writer was given go before the published file is read.
    streamed.builder.reset();
    streamed.scene.reset();
    std::shared_ptr<ViewportScene> published;
    const char* rejected_by = "file mapping check";
    try {
        published = mapped_scene(sidecar_path, source, top_cell, digest, &rejected_by);
    } catch (...) {
        // The file is published and stays for the next open; this one ends with the sidecar's own
        // message rather than that of whatever the reopening met.
        errors.error("Unable to reopen the published viewport sidecar.");
        return nullptr;
    }
    if (!published) {
        errors.error(std::string("Published viewport sidecar failed validation: ") + rejected_by + ".");
        return nullptr;
    }
    return finish_mapped_scene(std::move(published), sidecar_path, false);
}

}  // namespace tessel
