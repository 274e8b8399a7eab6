// The in-memory direct field: per-layer counts of the top cell's geometries over a grid.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "viewport/packets/direct_field.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

void fill_direct_field(ViewportScene& scene);

}  // namespace

void build_direct_field(ViewportScene& scene) {
    // A field too large for the memory left is no field; the scene stays usable without it.
    try {
        fill_direct_field(scene);
    } catch (const std::bad_alloc&) {
        scene.direct_field.reset();
    }
}

namespace {

// Each geometry marks the corners of its block of cells, so the pass costs the same for a
// geometry over one cell and one over the whole grid; the prefix sums then fill the blocks into
// `samples`. Integers, since a float would lose the +1 of a corner among large partial sums: every
// partial sum lies within ±(2n + 1) for n geometries, so `Count` need only hold that. False when a
// record failed to read (it came back as a default one, which may have been counted).
template <typename Count>
bool count_geometries(const ViewportScene& scene, const ViewportDirectFieldLayout& layout, std::vector<float>& samples) {
    const uint64_t width = layout.width;
    const uint64_t height = layout.height;
    const uint64_t plane_size = width * height;
    const uint64_t sample_count = plane_size * layout.planes.size();  // at most 24,000,000
    const Box2i& bounds = layout.bounds;
    std::vector<Count> counts(sample_count, 0);
    const ViewportRange range = scene.cells[scene.top_cell].geometry_range;
    // A mapped geometry table is read once here, front to back: its pages are given back behind the
    // pass, so that a cold open of a large file never holds the whole table at once.
    const uint8_t* const mapped = scene.mapped_tables().geometries;
    const ViewportSidecarMapping* const mapping = mapped ? scene.sidecar_mapping.get() : nullptr;
    constexpr uint64_t release_step = 1 << 16;
    for (uint64_t k = 0; k < range.count; ++k) {
        if (mapping && k % release_step == 0 && k > 0)
            mapping->release_pages(mapped + (range.first + k - release_step) * sidecar_geometry_record_size,
                                   mapped + (range.first + k) * sidecar_geometry_record_size);
        const ViewportGeometryRecord record = scene.geometry_record(range.first + k);
        const auto plane = std::lower_bound(layout.planes.begin(), layout.planes.end(), record.layer,
                                            [](uint32_t plane_layer, uint64_t layer) { return plane_layer < layer; });
        if (plane == layout.planes.end() || *plane != record.layer) continue;
        uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        const Box2i& box = record.bounds;
        grid_cell_range(box.min[0], box.max[0], bounds.min[0], bounds.max[0], layout.width, x0, x1);
        grid_cell_range(box.min[1], box.max[1], bounds.min[1], bounds.max[1], layout.height, y0, y1);
        if (x0 >= x1 || y0 >= y1) continue;
        Count* grid = counts.data() + uint64_t(plane - layout.planes.begin()) * plane_size;
        grid[y0 * width + x0] += 1;
        if (x1 < width) grid[y0 * width + x1] -= 1;
        if (y1 < height) {
            grid[y1 * width + x0] -= 1;
            if (x1 < width) grid[y1 * width + x1] += 1;
        }
    }
    if (!scene.sidecar_valid()) return false;

    samples.resize(sample_count);
    for (uint64_t start = 0; start < sample_count; start += plane_size) {
        Count* grid = counts.data() + start;
        for (uint64_t row = 0; row < height; ++row) {
            Count* line = grid + row * width;
            const Count* below = row > 0 ? line - width : nullptr;
            for (uint64_t column = 0; column < width; ++column) {
                if (column > 0) line[column] += line[column - 1];
                if (below != nullptr) line[column] += below[column] - (column > 0 ? below[column - 1] : 0);
                samples[start + row * width + column] = float(line[column]);
            }
        }
    }
    return true;
}

void fill_direct_field(ViewportScene& scene) {
    scene.direct_field.reset();
    scene.direct_field_path.clear();
    scene.direct_field_cache_hit = false;
    ViewportDirectFieldLayout layout;
    if (!scene.sidecar_valid() || !direct_field_layout(scene, layout)) return;

    // The counts live beside the samples at the peak of a cold open; 32 bits halve them whenever
    // the partial sums fit.
    auto field = std::make_shared<ViewportDirectField>();
    const bool narrow = scene.cells[scene.top_cell].geometry_range.count < (uint64_t(1) << 29);
    if (!(narrow ? count_geometries<int32_t>(scene, layout, field->samples)
                 : count_geometries<int64_t>(scene, layout, field->samples)))
        return;
    field->width = layout.width;
    field->height = layout.height;
    field->cell = scene.top_cell;
    field->bounds = layout.bounds;
    field->planes = std::move(layout.planes);
    scene.direct_field = std::move(field);
}

}  // namespace

}  // namespace tessel
