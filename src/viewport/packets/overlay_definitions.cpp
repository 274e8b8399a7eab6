// Writes the overlay definitions: records of all cells, resident or not, with one string table.
#include "viewport/packets/overlay_definitions.hpp"

#include <limits>

#include "core/bounded_byte_writer.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "viewport/packets/overlay_string_table.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Serialises the scene's overlay tables into one byte buffer in two passes. The first interns
// every string the records refer to, which fixes the string indices and the total size. The second
// allocates that size and writes header, cells, labels, ports, connections, string entries and
// string bytes in sequence. The size formula, the record-size constants and the writes must
// therefore change together. Any limit that is passed reports one error and returns an empty
// buffer, even when part of the output has been written.
constexpr uint64_t u32_limit = std::numeric_limits<uint32_t>::max();

// First and count are tested separately because each is stored in a u32 field of its own.
bool range_fits(const ViewportRange& range) { return range.first <= u32_limit && range.count <= u32_limit; }

double microns(int64_t value) { return double(value) / units_per_user_length; }

// Has to cover every string that is later looked up with `index`. The order of the loops decides
// the numbering, so changing it changes the output.
bool intern_all(const ViewportScene& scene, OverlayStringTable& strings, ErrorHandler& errors) {
    for (const ViewportCellRecord& cell : scene.cells)
        if (!strings.intern(cell.name, errors)) return false;
    for (const ViewportLabelRecord& label : scene.labels)
        if (!strings.intern(label.text, errors)) return false;
    for (const ViewportPortRecord& port : scene.ports)
        if (!strings.intern(port.name, errors)) return false;
    for (const ViewportConnectionRecord& connection : scene.connections)
        for (const std::string& name : connection.endpoint_names)
            if (!strings.intern(name, errors)) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> write_overlay_definitions(const ViewportScene& scene, ErrorHandler& errors) {
    const uint64_t cells = scene.cells.size();
    const uint64_t labels = scene.labels.size();
    const uint64_t ports = scene.ports.size();
    const uint64_t connections = scene.connections.size();
    // Checked before the size is computed and before the counts are narrowed to u32 for the
    // header.
    if (cells > u32_limit || labels > u32_limit || ports > u32_limit || connections > u32_limit) {
        errors.error("Viewport overlay definition count exceeds the packet limit.");
        return {};
    }
    OverlayStringTable strings;
    if (!intern_all(scene, strings, errors)) return {};

    // Counts within u32 and string bytes within 2^32 keep this far below 2^64.
    const uint64_t size = overlay_header_size + overlay_cell_record_size * cells + overlay_label_record_size * labels +
                          overlay_port_record_size * ports + overlay_connection_record_size * connections +
                          8 * strings.count() + strings.byte_count();
    // A scene with a single cell named "A" and nothing else takes 48 + 32 + 8 + 1 = 89 bytes. A
    // string used by many records is counted once.
    std::vector<uint8_t> out(size);
    // Sized from the very records it writes: no field can fall outside.
    BoundedByteWriter w(out.data(), size);
    // Four counts, four record sizes and the two string totals make 40 bytes; the zeros below fill
    // the header to 48.
    for (const uint64_t count : {cells, labels, ports, connections}) w.u32(uint32_t(count));
    for (const uint32_t record_size : {overlay_cell_record_size, overlay_label_record_size, overlay_port_record_size,
                                       overlay_connection_record_size})
        w.u32(record_size);
    w.u32(uint32_t(strings.count()));
    w.u32(uint32_t(strings.byte_count()));
    w.zeros(8);

    for (const ViewportCellRecord& cell : scene.cells) {
        if (!range_fits(cell.label_range) || !range_fits(cell.port_range) || !range_fits(cell.connection_range)) {
            errors.error("Viewport overlay cell range exceeds the packet limit.");
            return {};
        }
        w.u32(strings.index(cell.name));
        for (const ViewportRange* range : {&cell.label_range, &cell.port_range, &cell.connection_range}) {
            w.u32(uint32_t(range->first));
            w.u32(uint32_t(range->count));
        }
        // The largest u32 marks a cell without a slot, so a real slot must be smaller than it;
        // negative slots get the marker too.
        w.u32(cell.geometry_slot >= 0 && uint64_t(cell.geometry_slot) < u32_limit ? uint32_t(cell.geometry_slot)
                                                                                   : 0xFFFFFFFFu);
    }
    for (const ViewportLabelRecord& label : scene.labels) {
        w.u32(uint32_t(label.cell));
        w.u32(uint32_t(label.layer));
        w.u32(strings.index(label.text));
        w.u32(label.x_reflection ? 1 : 0);
        w.f64(microns(label.origin[0]));
        w.f64(microns(label.origin[1]));
        w.f64(label.rotation);
        w.f64(label.scaling);
        w.u32(label.anchor);
        // Brings the record to 56 bytes, so the 8-byte tag starts at a multiple of 8 and ends the
        // record at 64.
        w.zeros(4);
        w.u64(label.tag);
    }
    for (const ViewportPortRecord& port : scene.ports) {
        w.u32(uint32_t(port.cell));
        w.u32(strings.index(port.name));
        w.u32(port.kind);
        // The flags add up: an electrical, inverted port gives 1 + 4 = 5.
        w.u32((port.electrical ? 1u : 0u) | (port.extended ? 2u : 0u) | (port.inverted ? 4u : 0u));
        for (int axis = 0; axis < 3; ++axis) w.f64(microns(port.center[axis]));
        for (int axis = 0; axis < 3; ++axis) w.f64(port.input_vector[axis]);
        w.f64(microns(port.width));
        w.f64(microns(port.bend_radius));
    }
    for (const ViewportConnectionRecord& connection : scene.connections) {
        // The ID is tested here, just before it is narrowed; returning discards the records
        // already written.
        if (connection.definition_id > u32_limit) {
            errors.error("Viewport connection definition ID exceeds the packet limit.");
            return {};
        }
        const auto& c = connection.centers;
        w.u32(uint32_t(connection.cell));
        w.u32(uint32_t(connection.definition_id));
        w.u32(strings.index(connection.endpoint_names[0]));
        w.u32(strings.index(connection.endpoint_names[1]));
        // Exact comparison: a NaN centre is never coincident.
        w.u32(c[0][0] == c[1][0] && c[0][1] == c[1][1] ? 1 : 0);
        // Five u32 fields take 20 bytes, and these 12 bring the endpoint data to offset 32. Two
        // endpoints of four f64 values add 64, which makes 96.
        w.zeros(12);
        for (int end = 0; end < 2; ++end) {
            // Centres are divided directly because they are floating-point; the integer `microns`
            // helper would cut off their fraction.
            w.f64(c[end][0] / units_per_user_length);
            w.f64(c[end][1] / units_per_user_length);
            w.f64(connection.normals[end][0]);
            w.f64(connection.normals[end][1]);
        }
    }
    // Offsets count from the start of the string bytes, not of the section: "AB" followed by "CDE"
    // gives offsets 0 and 2.
    uint64_t offset = 0;
    for (const std::string* text : strings.texts()) {
        w.u32(uint32_t(offset));
        w.u32(uint32_t(text->size()));
        offset += text->size();
    }
    // Must go through the texts in the same order as the entries above, or offsets and lengths
    // would point at the wrong bytes.
    for (const std::string* text : strings.texts())
        w.bytes({reinterpret_cast<const uint8_t*>(text->data()), text->size()});
    return out;
}

}  // namespace tessel
