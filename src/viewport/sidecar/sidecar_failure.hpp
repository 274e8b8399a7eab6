// The checks that give up a mapped scene, and the message that names the first of them to fail.
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

// One row per check a mapped scene's reads run. `contradiction` is the catch-all of the request
// walks: a read whose value contradicts the scene's own tables (a cycle, a range past a table).
enum class SidecarCheck : uint8_t {
    contradiction = 0,
    file_changed,
    chunk_missing,
    chunk_hash,
    record_decode,
    index_past_table,
    cell_ranges,
    geometry_cell,
    geometry_layer,
    geometry_bounds,
    geometry_flags,
    geometry_ranges,
    quad_code,
    chunk_counters,
    placement_fit,
    point_list_start,
    ring_end,
    mesh_vertex,
    mesh_index,
    bucket_head,
    spatial_entry,
    instance_position,
};

// Where no record is named (the message then gives the section alone, or nothing for section 0).
inline constexpr uint64_t sidecar_no_record = ~uint64_t(0);

// A failure in one word, so that the first one is kept with a single compare-and-swap: the check,
// the section (0 for none) and its element type, and the record. Never 0, which stands for no
// failure named yet. Records from 2^40 - 1 on are kept as no record (no sidecar holds that many).
uint64_t pack_sidecar_failure(SidecarCheck check, uint32_t section, uint32_t element_type, uint64_t record);

// "Viewport scene sidecar validation failed: <check> check (section <id> <name>, record <index>)."
// for a packed failure ("chunk from record <index>" for a chunk's hash), without the parenthesis
// where no section is named and without the record where none is; the message without the detail
// for 0.
std::string sidecar_failure_message(uint64_t packed);

}  // namespace tessel
