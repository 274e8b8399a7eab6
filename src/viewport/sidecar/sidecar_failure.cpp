// What each check of a mapped scene tests, in words, and the failure word that names one.
#include "viewport/sidecar/sidecar_failure.hpp"

#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

namespace {

// Packs one failed check into a 64-bit word and turns such a word back into an error sentence.
// From the low end the word holds the check in 8 bits, the section in 8, the element type in 2 and
// the record plus one in 40, with the top bit set in every packed word. Packing and unpacking
// share these constants, so a field can only be moved or widened for both together.
constexpr uint64_t present_bit = uint64_t(1) << 63;
constexpr unsigned section_shift = 8;
constexpr unsigned type_shift = 16;
constexpr unsigned record_shift = 18;
// Serves both as the bound on records when packing and as the mask when unpacking.
constexpr uint64_t record_limit = (uint64_t(1) << 40) - 1;  // record + 1 fits 40 bits

// The switch has no default, so a value cast from a word that matches no case drops through to the
// last return.
const char* check_text(SidecarCheck check) {
    switch (check) {
        case SidecarCheck::contradiction: return "read consistency check";
        case SidecarCheck::file_changed: return "unchanged file check";
        case SidecarCheck::chunk_missing: return "chunk lookup check";
        case SidecarCheck::chunk_hash: return "chunk hash check";
        case SidecarCheck::record_decode: return "record decoding check";
        case SidecarCheck::index_past_table: return "table index check";
        case SidecarCheck::cell_ranges: return "cell range check";
        case SidecarCheck::geometry_cell: return "geometry cell check";
        case SidecarCheck::geometry_layer: return "geometry layer check";
        case SidecarCheck::geometry_bounds: return "geometry bounds check";
        case SidecarCheck::geometry_flags: return "geometry flags check";
        case SidecarCheck::geometry_ranges: return "geometry element range check";
        case SidecarCheck::quad_code: return "rectangle code check";
        case SidecarCheck::chunk_counters: return "chunk counter check";
        case SidecarCheck::placement_fit: return "placement check";
        case SidecarCheck::point_list_start: return "point list start check";
        case SidecarCheck::ring_end: return "ring end check";
        case SidecarCheck::mesh_vertex: return "mesh vertex check";
        case SidecarCheck::mesh_index: return "mesh vertex index check";
        case SidecarCheck::bucket_head: return "bucket head check";
        case SidecarCheck::spatial_entry: return "spatial entry check";
        case SidecarCheck::instance_position: return "instance position check";
    }
    return "unknown check";
}

// The spatial index section holds two tables, bucket heads and entries, so the element type is
// needed to tell them apart; the other sections ignore it.
const char* section_name(uint32_t section, uint32_t element_type) {
    switch (section) {
        case sidecar_section_source: return "source";
        case sidecar_section_scene_header: return "scene header";
        case sidecar_section_cells: return "cells";
        case sidecar_section_layers: return "layers";
        case sidecar_section_geometries: return "geometries";
        case sidecar_section_placements: return "placements";
        case sidecar_section_labels: return "labels";
        case sidecar_section_ports: return "ports";
        case sidecar_section_coordinates: return "coordinates";
        case sidecar_section_ring_ends: return "ring ends";
        case sidecar_section_mesh_vertices: return "mesh vertices";
        case sidecar_section_triangles: return "triangles";
        case sidecar_section_edges: return "edges";
        case sidecar_section_repetition_points: return "repetition points";
        case sidecar_section_spatial_index:
            return element_type == sidecar_elements_spatial_entries ? "spatial index entries" : "spatial index buckets";
        case sidecar_section_manifest: return "manifest";
        default: return "unknown section";
    }
}

}  // namespace

// Section and element type are masked to their fields, but the check is not, so its values must
// stay below 256 or they would spill into the section.
uint64_t pack_sidecar_failure(SidecarCheck check, uint32_t section, uint32_t element_type, uint64_t record) {
    // Zero stands for no record, so record 0 is stored as 1 and record 7 as 8. A record too large
    // for the field is dropped rather than cut down to a wrong number.
    const uint64_t stored = record < record_limit ? record + 1 : 0;
    // The top bit keeps the word from being zero whatever the other fields hold, since zero means
    // that no failure was named.
    return present_bit | uint64_t(check) | (uint64_t(section & 0xff) << section_shift) |
           (uint64_t(element_type & 3) << type_shift) | (stored << record_shift);
}

std::string sidecar_failure_message(uint64_t packed) {
    std::string message = "Viewport scene sidecar validation failed";
    // A word without the top bit names no check, so only the general sentence is given.
    if ((packed & present_bit) == 0) return message + ".";
    const auto check = SidecarCheck(packed & 0xff);
    const auto section = uint32_t((packed >> section_shift) & 0xff);
    const auto element_type = uint32_t((packed >> type_shift) & 3);
    const uint64_t stored = (packed >> record_shift) & record_limit;
    message += ": ";
    message += check_text(check);
    // Section 0 means no section was named; the record is then left out too, as its number says
    // nothing without its table.
    if (section != 0) {
        message += " (section " + std::to_string(section) + " " + section_name(section, element_type);
        // A hash covers a chunk: its failure names the chunk by its first record.
        if (stored != 0)
            message += (check == SidecarCheck::chunk_hash ? ", chunk from record " : ", record ") +
                       std::to_string(stored - 1);
        message += ")";
    }
    return message + ".";
}

}  // namespace tessel
