// Checks each chunk of a mapped scene once, on first touch, against its hash and the invariants of its
// records, with one thread checking and the others waiting for its verdict.
#include "viewport/sidecar/chunk_validation.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/fnv1a.hpp"
#include "viewport/scene/quad_code.hpp"
#include "viewport/sidecar/sidecar_failure.hpp"
#include "viewport/sidecar/scene_validation.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

constexpr uint64_t no_index = ~uint64_t(0);

bool is_chunked(uint32_t section) {
    return section == sidecar_section_geometries || section == sidecar_section_placements ||
           (section >= sidecar_section_coordinates && section <= sidecar_section_spatial_index);
}

uint64_t bucket_heads_of(const ViewportScene& scene) { return scene.mapped_tables().bucket_head_count; }

// An element's index as a failure names it: spatial entries are counted from 0 there, not after
// the bucket heads as chunks count them.
uint64_t entry_index(const ViewportScene& scene, uint32_t section, uint32_t element_type, uint64_t index) {
    const bool entries = section == sidecar_section_spatial_index && element_type == sidecar_elements_spatial_entries;
    return entries ? index - bucket_heads_of(scene) : index;
}

// The chunk at `position` of a section's list when it is of `element_type` and holds `index`.
SidecarCheckedChunk* chunk_holding(ViewportSceneValidation& validation, const std::vector<uint64_t>& list,
                                   uint64_t position, uint32_t element_type, uint64_t index) {
    if (position >= list.size()) return nullptr;
    SidecarCheckedChunk& chunk = validation.chunks[list[position]];
    const SidecarChunk& d = chunk.descriptor;
    if (d.element_type != element_type || index < d.first || index - d.first >= d.count) return nullptr;
    return &chunk;
}

SidecarCheckedChunk* find_chunk(ViewportSceneValidation& validation, uint32_t section, uint32_t element_type,
                                uint64_t index) {
    const std::vector<uint64_t>& list = validation.section_chunks[section];
    if (list.empty()) return nullptr;
    // Every chunk of a kind but its last is full, so an element's chunk lies a quotient away from
    // the kind's first chunk (the list's first) or, for the spatial entries that follow the bucket
    // heads, from its last (the list's last). Requests look a chunk up for every element they
    // read, and a large file has hundreds of chunks; a guess counts only once it is seen to hold
    // the element, and anything else is left to the search.
    const SidecarChunk& head = validation.chunks[list.front()].descriptor;
    const uint64_t capacity = sidecar_chunk_capacity(section, element_type);
    if (capacity != 0) {
        if (index >= head.first) {
            if (SidecarCheckedChunk* found =
                    chunk_holding(validation, list, (index - head.first) / capacity, element_type, index))
                return found;
        }
        const SidecarChunk& tail = validation.chunks[list.back()].descriptor;
        if (index >= tail.first) return chunk_holding(validation, list, list.size() - 1, element_type, index);
        const uint64_t back = (tail.first - index + capacity - 1) / capacity;
        if (back < list.size()) {
            if (SidecarCheckedChunk* found = chunk_holding(validation, list, list.size() - 1 - back, element_type, index))
                return found;
        }
    }
    const auto after = std::upper_bound(list.begin(), list.end(), index, [&](uint64_t value, uint64_t chunk) {
        return value < validation.chunks[chunk].descriptor.first;
    });
    if (after == list.begin()) return nullptr;
    return chunk_holding(validation, list, uint64_t(after - 1 - list.begin()), element_type, index);
}

// The cell whose range of one record kind holds `index`, or no_index. Ranges of consecutive cells
// follow each other (the cell table was checked at open), so the last cell starting at or before
// the index is the only candidate.
uint64_t cell_holding(const ViewportScene& scene, ViewportRange ViewportCellRecord::*range, uint64_t index) {
    const auto& cells = scene.cells;
    const auto after = std::upper_bound(cells.begin(), cells.end(), index, [&](uint64_t value, const ViewportCellRecord& cell) {
        return value < (cell.*range).first;
    });
    if (after == cells.begin()) return no_index;
    const ViewportRange& held = (*(after - 1)).*range;
    if (index - held.first >= held.count) return no_index;
    return uint64_t(after - 1 - cells.begin());
}

// The cell whose grid holds bucket head or spatial entry `index`, or no_index.
uint64_t grid_holding(const ViewportScene& scene, bool entries, uint64_t index) {
    uint64_t low = 0;
    uint64_t high = scene.cells.size();
    while (low < high) {  // last grid whose range starts at or before the index
        const uint64_t middle = low + (high - low) / 2;
        const ViewportCellGrid grid = scene.cell_grid(middle);
        if ((entries ? grid.first_entry : grid.first_bucket) <= index) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) return no_index;
    const ViewportCellGrid grid = scene.cell_grid(low - 1);
    const uint64_t first = entries ? grid.first_entry : grid.first_bucket;
    const uint64_t count = entries ? grid.entry_count : grid.bucket_count;
    return index - first < count ? low - 1 : no_index;
}

bool range_within(const ViewportRange& range, uint64_t total) {
    return range.first <= total && range.count <= total - range.first;
}

// The ordinary geometry whose stored elements of one kind hold stored index `stored`; `per_quad` is
// what a quad-coded geometry would have stored of that kind. Quad-coded records hold no stored
// elements, so the search passes over them.
bool owner_by_stored_index(const ViewportScene& scene, uint64_t stored, uint64_t per_quad,
                           ViewportRange ViewportGeometryRecord::*range, ViewportGeometryRecord& owner,
                           uint64_t& quads_before) {
    uint64_t low = 0;
    uint64_t high = scene.geometry_count();
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        ViewportGeometryRecord record;
        uint32_t flags;
        if (!read_mapped_geometry(scene, middle, record, flags)) return false;
        const uint64_t before = flags >> 1;
        const ViewportRange held = record.*range;
        if (held.first < per_quad * before) return false;
        const uint64_t stored_first = held.first - per_quad * before;
        const uint64_t stored_count = record.quad_coded ? 0 : held.count;
        if (stored < stored_first) {
            high = middle;
        } else if (stored - stored_first < stored_count) {
            owner = std::move(record);
            quads_before = before;
            return true;
        } else {
            low = middle + 1;
        }
    }
    return false;
}

bool finite_int64_after_rounding(long double value) {
    if (!std::isfinite(value)) return false;
    const long double rounded = std::round(value);
    return rounded >= -0x1p63L && rounded < 0x1p63L;
}

}  // namespace

bool mapped_placement_fits(const ViewportScene& scene, uint64_t index, const ViewportPlacementRecord& record) {
    const std::vector<uint64_t>& levels = scene.cell_levels;
    const uint64_t parent = record.parent_cell;
    if (levels.size() != scene.cells.size() || parent >= levels.size() || record.child_cell >= levels.size() ||
        levels[record.child_cell] <= levels[parent])
        return false;
    // The cells' placement ranges follow each other (checked at open): the parent's holding the
    // index makes it the one cell whose range does.
    const ViewportRange& owned = scene.cells[parent].placement_range;
    if (index < owned.first || index - owned.first >= owned.count) return false;
    if (!(record.scaling > 0.0) || viewport_instance_count(record) > scene.instance_count) return false;
    if (record.repetition_kind == viewport_repetition_grid) {
        if (record.point_range.count != 0 || record.columns < 1 || record.rows < 1) return false;
        for (const uint32_t column : {uint32_t(0), record.columns - 1}) {
            for (const uint32_t row : {uint32_t(0), record.rows - 1}) {
                for (std::size_t axis = 0; axis < 2; ++axis) {
                    const long double value = (long double)record.base[axis] +
                                              (long double)column * record.column_step[axis] +
                                              (long double)row * record.row_step[axis];
                    if (!finite_int64_after_rounding(value)) return false;
                }
            }
        }
        return true;
    }
    return record.columns == record.point_range.count && record.rows == 1 &&
           range_within(record.point_range, scene.repetition_point_count());
}

namespace {

// The checks of one chunk's records, run by the thread that claimed it.
class ChunkChecker {
public:
    ChunkChecker(const ViewportScene& scene, const SidecarCheckedChunk& chunk)
        : scene_(scene), chunk_(chunk.descriptor), bytes_(chunk.bytes) {}

    bool run() {
        switch (chunk_.section) {
            case sidecar_section_geometries: return geometries();
            case sidecar_section_placements: return placements();
            case sidecar_section_ring_ends: return ring_ends();
            case sidecar_section_mesh_vertices: return mesh_vertices();
            case sidecar_section_triangles: return mesh_indices(3, 2, &ViewportGeometryRecord::triangle_range);
            case sidecar_section_edges: return mesh_indices(2, 4, &ViewportGeometryRecord::edge_range);
            case sidecar_section_spatial_index:
                return chunk_.element_type == sidecar_elements_bucket_heads ? bucket_heads() : spatial_entries();
            default: return true;  // coordinates and repetition points: any value is a value
        }
    }

    // The check that failed and its record (spatial entries counted from 0), after `run` gave false.
    SidecarCheck failed_check() const { return check_; }
    uint64_t failed_record() const { return record_; }

private:
    bool fail(SidecarCheck check, uint64_t record) {
        check_ = check;
        record_ = record;
        return false;
    }

    uint64_t u64_at(uint64_t element, uint64_t field) const { return load_le<uint64_t>(bytes_ + element + field); }

    bool geometries() {
        const ViewportMappedTables& tables = scene_.mapped_tables();
        const std::array<uint64_t, 6> totals{0,
                                             tables.total_coordinate_count,
                                             tables.total_ring_end_count,
                                             tables.total_mesh_vertex_count,
                                             tables.total_triangle_count,
                                             tables.total_edge_count};
        std::array<uint64_t, 6> counters = chunk_.starts;
        // Decoded into one record for the whole chunk: a fresh record per element would be zeroed
        // tens of thousands of times per chunk for nothing.
        ViewportGeometryRecord record;
        // Rectangles of one layout mostly share a few codes: a code once accepted is not taken
        // apart again for the next record (no code at or past 2^44 is valid, so the start matches none).
        uint64_t accepted_code = ~uint64_t(0);
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            uint32_t flags;
            if (!decode_geometry_record(bytes_ + i * sidecar_geometry_record_size, sidecar_geometry_record_size, record,
                                        flags))
                return fail(SidecarCheck::record_decode, chunk_.first + i);
            const uint64_t cell = cell_holding(scene_, &ViewportCellRecord::geometry_range, chunk_.first + i);
            if (cell == no_index || cell != record.cell || cell >= scene_.cell_layers.size())
                return fail(SidecarCheck::geometry_cell, chunk_.first + i);
            const std::vector<uint64_t>& layers = scene_.cell_layers[cell];
            if (record.layer >= scene_.layers.size() || !std::binary_search(layers.begin(), layers.end(), record.layer))
                return fail(SidecarCheck::geometry_layer, chunk_.first + i);
            const Box2i& box = record.bounds;
            if (box.min[0] > box.max[0] || box.min[1] > box.max[1])
                return fail(SidecarCheck::geometry_bounds, chunk_.first + i);
            if (counters[0] >= (uint64_t(1) << 31) || flags != sidecar_geometry_flags(counters[0], record.quad_coded))
                return fail(SidecarCheck::geometry_flags, chunk_.first + i);
            const std::array<const ViewportRange*, 6> ranges{nullptr,
                                                             &record.coordinate_range,
                                                             &record.ring_range,
                                                             &record.mesh_vertex_range,
                                                             &record.triangle_range,
                                                             &record.edge_range};
            for (std::size_t k = 1; k < 6; ++k)
                if (ranges[k]->first != counters[k] || !range_within(*ranges[k], totals[k]))
                    return fail(SidecarCheck::geometry_ranges, chunk_.first + i);
            if (record.quad_coded) {
                if (box.min[0] >= box.max[0] || box.min[1] >= box.max[1] || record.ring_range.count != 1 ||
                    record.mesh_vertex_range.count != 4 || record.triangle_range.count != 2 ||
                    record.edge_range.count != 4)
                    return fail(SidecarCheck::geometry_ranges, chunk_.first + i);
                if (record.quad_code != accepted_code) {
                    if (!is_valid_quad_code(record.quad_code)) return fail(SidecarCheck::quad_code, chunk_.first + i);
                    accepted_code = record.quad_code;
                }
                counters[0] += 1;
            }
            for (std::size_t k = 1; k < 6; ++k) counters[k] += ranges[k]->count;  // within the totals: no overflow
        }
        return counters == chunk_.ends || fail(SidecarCheck::chunk_counters, chunk_.first + chunk_.count - 1);
    }

    // Point lists take their points in table order, each from where the one before ended. A
    // grid's point range is empty (mapped_placement_fits) and its start is never read, so it
    // starts wherever its writer left it: a builder leaves it at 0.
    bool placements() {
        uint64_t points = chunk_.starts[0];
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            ViewportPlacementRecord record;
            if (!decode_placement_record(bytes_ + i * sidecar_placement_record_size, sidecar_placement_record_size,
                                         record))
                return fail(SidecarCheck::record_decode, chunk_.first + i);
            if (!mapped_placement_fits(scene_, chunk_.first + i, record))
                return fail(SidecarCheck::placement_fit, chunk_.first + i);
            if (record.repetition_kind != viewport_repetition_points) continue;
            if (record.point_range.first != points) return fail(SidecarCheck::point_list_start, chunk_.first + i);
            points += record.point_range.count;
        }
        return points == chunk_.ends[0] || fail(SidecarCheck::chunk_counters, chunk_.first + chunk_.count - 1);
    }

    bool ring_ends() {
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            const uint64_t stored = chunk_.first + i;
            const uint64_t value = u64_at(i * 8, 0);
            ViewportGeometryRecord owner;
            uint64_t before;
            if (!owner_by_stored_index(scene_, stored, 1, &ViewportGeometryRecord::ring_range, owner, before) ||
                owner.ring_range.count == 0)
                return fail(SidecarCheck::ring_end, stored);
            const uint64_t ring = stored + before;
            uint64_t lower = owner.coordinate_range.first;
            if (ring != owner.ring_range.first) {
                if (i > 0) {
                    lower = u64_at((i - 1) * 8, 0);
                } else {
                    uint64_t size;
                    const uint8_t* previous =
                        sidecar_element_bytes(scene_, sidecar_section_ring_ends, sidecar_elements_plain, stored - 1, size);
                    if (previous == nullptr) return fail(SidecarCheck::ring_end, stored);
                    lower = load_le<uint64_t>(previous);
                }
            }
            const uint64_t end = owner.coordinate_range.first + owner.coordinate_range.count;
            const bool last = ring - owner.ring_range.first == owner.ring_range.count - 1;
            if (!(lower < value && value <= end) || (last && value != end)) return fail(SidecarCheck::ring_end, stored);
        }
        return true;
    }

    bool mesh_vertices() {
        for (uint64_t i = 0; i < 2 * chunk_.count; ++i)
            if (!std::isfinite(load_le_f64(bytes_ + i * 8)))
                return fail(SidecarCheck::mesh_vertex, chunk_.first + i / 2);
        return true;
    }

    bool mesh_indices(uint64_t width, uint64_t per_quad, ViewportRange ViewportGeometryRecord::*range) {
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            ViewportGeometryRecord owner;
            uint64_t before;
            if (!owner_by_stored_index(scene_, chunk_.first + i, per_quad, range, owner, before))
                return fail(SidecarCheck::mesh_index, chunk_.first + i);
            const ViewportRange& vertices = owner.mesh_vertex_range;
            if (vertices.count == 0) return fail(SidecarCheck::mesh_index, chunk_.first + i);
            for (uint64_t k = 0; k < width; ++k)
                if (u64_at(i * width * 8, k * 8) - vertices.first >= vertices.count)
                    return fail(SidecarCheck::mesh_index, chunk_.first + i);
        }
        return true;
    }

    bool bucket_heads() {
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            const uint64_t cell = grid_holding(scene_, false, chunk_.first + i);
            if (cell == no_index) return fail(SidecarCheck::bucket_head, chunk_.first + i);
            const auto head = int64_t(u64_at(i * 8, 0));
            const ViewportCellGrid grid = scene_.cell_grid(cell);
            if (head != -1 && (head < 0 || uint64_t(head) - grid.first_entry >= grid.entry_count))
                return fail(SidecarCheck::bucket_head, chunk_.first + i);
        }
        return true;
    }

    bool spatial_entries() {
        const uint64_t heads = bucket_heads_of(scene_);
        for (uint64_t i = 0; i < chunk_.count; ++i) {
            const uint64_t entry = chunk_.first + i - heads;  // first >= heads: checked at open
            const uint64_t cell = grid_holding(scene_, true, entry);
            if (cell == no_index) return fail(SidecarCheck::spatial_entry, entry);
            const ViewportCellGrid grid = scene_.cell_grid(cell);
            const ViewportRange& geometries = scene_.cells[cell].geometry_range;
            const uint64_t geometry = u64_at(i * 16, 0);
            const auto next = int64_t(u64_at(i * 16, 8));
            if (geometry - geometries.first >= geometries.count) return fail(SidecarCheck::spatial_entry, entry);
            if (next != -1 && (next < 0 || uint64_t(next) < grid.first_entry || uint64_t(next) >= entry))
                return fail(SidecarCheck::spatial_entry, entry);
            if (entry == grid.first_entry) {
                if (geometry != geometries.first) return fail(SidecarCheck::spatial_entry, entry);
            } else {
                uint64_t previous_geometry;
                if (i > 0) {
                    previous_geometry = u64_at((i - 1) * 16, 0);
                } else {
                    uint64_t size;
                    const uint8_t* previous = sidecar_element_bytes(scene_, sidecar_section_spatial_index,
                                                                    sidecar_elements_spatial_entries, entry - 1, size);
                    if (previous == nullptr) return fail(SidecarCheck::spatial_entry, entry);
                    previous_geometry = load_le<uint64_t>(previous);
                }
                if (geometry > previous_geometry && geometry - previous_geometry > 1)
                    return fail(SidecarCheck::spatial_entry, entry);
            }
            if (entry - grid.first_entry == grid.entry_count - 1 && geometry != geometries.first + geometries.count - 1)
                return fail(SidecarCheck::spatial_entry, entry);
        }
        return true;
    }

    const ViewportScene& scene_;
    const SidecarChunk& chunk_;
    const uint8_t* bytes_;
    SidecarCheck check_ = SidecarCheck::contradiction;
    uint64_t record_ = sidecar_no_record;
};

// The chunk holding element `index` (spatial entries counted after the bucket heads), once it is
// valid; null otherwise, with the scene marked failed. Exactly one thread hashes and checks a chunk:
// the one whose compare-and-swap moves it from unchecked to checking; the others yield until it is
// final. A check waits only for earlier chunks of its own section or for geometry chunks, whose
// checks wait for nothing, so no two threads wait for each other.
const SidecarCheckedChunk* valid_chunk(const ViewportScene& scene, uint32_t section, uint32_t element_type,
                                       uint64_t index) {
    ViewportSceneValidation& validation = *scene.validation;
    if (validation.failed.load() != 0) return nullptr;
    if (section < 1 || section > sidecar_section_count) {
        scene.mark_sidecar_failed();
        return nullptr;
    }
    if (section == sidecar_section_spatial_index && element_type == sidecar_elements_spatial_entries) {
        if (index > no_index - bucket_heads_of(scene)) {
            scene.mark_sidecar_failed();
            return nullptr;
        }
        index += bucket_heads_of(scene);
    }
    SidecarCheckedChunk* chunk = find_chunk(validation, section, element_type, index);
    if (chunk == nullptr) {
        scene.mark_sidecar_failed(SidecarCheck::chunk_missing, section,
                                  entry_index(scene, section, element_type, index), element_type);
        return nullptr;
    }
    for (;;) {
        if (validation.failed.load() != 0) return nullptr;
        uint8_t state = chunk->state.load(std::memory_order_acquire);
        if (state == sidecar_chunk_checking) {
            std::this_thread::yield();
            continue;
        }
        if (state == sidecar_chunk_valid) return validation.failed.load() == 0 ? chunk : nullptr;
        if (state == sidecar_chunk_invalid) return nullptr;
        if (chunk->state.compare_exchange_strong(state, sidecar_chunk_checking, std::memory_order_acq_rel)) break;
    }
    validation.chunk_checks.fetch_add(1, std::memory_order_relaxed);
    // Bytes not read before are read only from the file as it was mapped: past the end of a file
    // shortened since, they would fault.
    const SidecarChunk& d = chunk->descriptor;
    bool valid = false;
    if (scene.sidecar_mapping && !scene.sidecar_mapping->unchanged()) {
        scene.mark_sidecar_failed(SidecarCheck::file_changed, 0, sidecar_no_record);
    } else if (fnv1a64(chunk->bytes, std::size_t(d.size)) != d.hash) {
        scene.mark_sidecar_failed(SidecarCheck::chunk_hash, section, entry_index(scene, section, element_type, d.first),
                                  element_type);
    } else {
        ChunkChecker checker(scene, *chunk);
        valid = checker.run();
        if (!valid) scene.mark_sidecar_failed(checker.failed_check(), section, checker.failed_record(), element_type);
    }
    if (!valid) {
        chunk->state.store(sidecar_chunk_invalid, std::memory_order_release);
        return nullptr;
    }
    chunk->state.store(sidecar_chunk_valid, std::memory_order_release);
    return validation.failed.load() == 0 ? chunk : nullptr;
}

}  // namespace

const SidecarCheckedChunk* valid_sidecar_chunk(const ViewportScene& scene, uint32_t section, uint32_t element_type,
                                               uint64_t index) {
    if (!scene.validation) return nullptr;
    return valid_chunk(scene, section, element_type, index);
}

bool ViewportScene::ensure_chunk_valid(uint32_t section, uint32_t element_type, uint64_t index) const {
    return !validation || valid_chunk(*this, section, element_type, index) != nullptr;
}

const uint8_t* sidecar_element_bytes(const ViewportScene& scene, uint32_t section, uint32_t element_type,
                                     uint64_t index, uint64_t& size) {
    if (!scene.validation) return nullptr;
    const SidecarCheckedChunk* chunk = valid_chunk(scene, section, element_type, index);
    if (chunk == nullptr) return nullptr;
    if (section == sidecar_section_spatial_index && element_type == sidecar_elements_spatial_entries)
        index += bucket_heads_of(scene);
    size = sidecar_element_size(section, element_type);
    return chunk->bytes + (index - chunk->descriptor.first) * size;
}

std::shared_ptr<ViewportSceneValidation> make_sidecar_validation(std::span<const SidecarChunk> descriptors,
                                                                 const uint8_t* file, const SidecarLayout& layout,
                                                                 uint64_t bucket_head_count) {
    const SidecarSectionSpan& spatial = layout.sections[sidecar_section_spatial_index];
    if (bucket_head_count > spatial.size / 8 || (spatial.size - 8 * bucket_head_count) % 16 != 0) return {};
    auto validation = std::make_shared<ViewportSceneValidation>();
    validation->chunks = std::make_unique<SidecarCheckedChunk[]>(descriptors.size());
    validation->chunk_count = descriptors.size();

    // Chunks come by section, element type and offset; `covered` is how far the current kind got.
    uint32_t section = 0;
    uint32_t element_type = 0;
    uint64_t covered = 0;
    bool last_full = true;
    std::array<std::array<uint64_t, 3>, sidecar_section_count + 1> ends{};
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        const SidecarChunk& d = descriptors[index];
        const uint64_t size = sidecar_element_size(d.section, d.element_type);
        if (size == 0 || d.count == 0 || d.count > sidecar_chunk_capacity(d.section, d.element_type) ||
            d.size != d.count * size)
            return {};
        // Counters a kind does not keep are written as zeros; anything else is not our file.
        const std::size_t kept = d.section == sidecar_section_geometries ? 6 : d.section == sidecar_section_placements ? 1 : 0;
        for (std::size_t k = kept; k < 6; ++k)
            if (d.starts[k] != 0 || d.ends[k] != 0) return {};
        const uint64_t kind_start =
            d.element_type == sidecar_elements_spatial_entries ? 8 * bucket_head_count : 0;
        if (d.section == section && d.element_type == element_type) {
            if (!last_full || d.offset != covered) return {};
        } else {
            if (std::pair(d.section, d.element_type) < std::pair(section, element_type) || d.offset != kind_start)
                return {};
            section = d.section;
            element_type = d.element_type;
        }
        const SidecarSectionSpan& span = layout.sections[d.section];
        const uint64_t limit = d.element_type == sidecar_elements_bucket_heads ? 8 * bucket_head_count : span.size;
        if (d.offset > limit || d.size > limit - d.offset) return {};
        if (d.first != bucket_head_count * (d.element_type == sidecar_elements_spatial_entries) + (d.offset - kind_start) / size)
            return {};
        covered = d.offset + d.size;
        last_full = d.count == sidecar_chunk_capacity(d.section, d.element_type);
        ends[d.section][d.element_type] = covered;
        SidecarCheckedChunk& chunk = validation->chunks[index];
        chunk.descriptor = d;
        chunk.bytes = file + span.offset + d.offset;
        validation->section_chunks[d.section].push_back(index);
    }
    for (uint32_t id = 1; id <= sidecar_section_count; ++id) {
        if (!is_chunked(id)) continue;
        const uint64_t size = layout.sections[id].size;
        if (id == sidecar_section_spatial_index) {
            if (ends[id][sidecar_elements_bucket_heads] != 8 * bucket_head_count) return {};
            const uint64_t entries_end = ends[id][sidecar_elements_spatial_entries];
            if (size != 8 * bucket_head_count ? entries_end != size : entries_end != 0) return {};
        } else if (ends[id][sidecar_elements_plain] != size) {
            return {};
        }
    }
    return validation;
}

}  // namespace tessel
