// The OASIS writer state and its value writers: layers, positions, strings, name tables and reals.
#include "layout_io/oas_writer.hpp"

#include <cmath>
#include <utility>

#include "layout_io/oas_encode.hpp"
#include "layout_io/rational.hpp"

namespace tessel::layout {

// The export list, target map and error handler are held by reference and must outlive the writer;
// the library properties are shared.
OasWriter::OasWriter(const ExportList& export_list_, const TargetMap& target_map_, bool paths_to_polygons_,
                     uint8_t compression_level_, std::shared_ptr<Properties> library_properties_,
                     ErrorHandler& error_)
    : export_list(export_list_),
      target_map(target_map_),
      paths_to_polygons(paths_to_polygons_),
      compression_level(compression_level_),
      library_properties(std::move(library_properties_)),
      error(error_) {}

void OasWriter::clear_modal_state() {
    // The flags matter more than the zeros: a cleared value counts as unset, not as layer 0.
    layer_set = datatype_set = false;
    layer = datatype = 0;
    textlayer_set = texttype_set = text_string_set = false;
    textlayer = texttype = 0;
    text_string = 0;
    placement_cell_set = false;
    placement_cell = 0;
}

// Records the new values as already written, so the caller must write what the returned bits
// announce, or later records would rely on values the file never got. After layer 1, datatype 0, a
// shape on layer 1, datatype 5 adds only 0x02.
uint8_t OasWriter::geometry_info(uint8_t info, const Layer& key) {
    if (!layer_set || layer != key.layer) {
        info |= 0x01;
        layer_set = true;
        layer = key.layer;
    }
    if (!datatype_set || datatype != key.datatype) {
        info |= 0x02;
        datatype_set = true;
        datatype = key.datatype;
    }
    return info;
}

bool OasWriter::write_layer_datatype(OutputStream& out, unsigned which, const Layer& key) {
    // Bits 0 and 1 of `which` match those `geometry_info` sets. The layer comes first, the order
    // in which the reader takes them.
    if ((which & 1) != 0 && !write_oas_uint(out, key.layer, error, "OASIS geometry layer")) return false;
    if ((which & 2) != 0 && !write_oas_uint(out, key.datatype, error, "OASIS geometry datatype")) return false;
    return true;
}

bool OasWriter::write_xy(OutputStream& out, int64_t x, int64_t y, std::string_view label) {
    // Every shape and placement ends with a position: the labels " x" and " y" are only joined
    // when a write fails, so the common path allocates nothing.
    return write_oas_sint(out, x, error, label, " x") && write_oas_sint(out, y, error, label, " y");
}

bool OasWriter::write_bytes(OutputStream& out, std::string_view bytes, std::string_view label) {
    // Checked before the length goes out, so a refused string leaves nothing in the stream.
    if (bytes.size() > oas_max_string_bytes) {
        if (!error.has_error()) error.error(std::string(label) + " exceeds the configured size bound");
        return false;
    }
    if (!write_oas_uint(out, bytes.size(), error, std::string(label) + " length")) return false;
    return bytes.empty() || out.write_item(bytes.data(), bytes.size(), error, label);
}

bool OasWriter::write_name_table(OutputStream& out, const std::map<std::string, uint64_t>& entries,
                                 uint64_t record_id, std::size_t slot, std::string_view label) {
    // The slot of an empty table keeps the value it had, zero from the start.
    if (entries.empty()) return true;
    // Taken before the first record is written, so that it points at the record's start and not
    // past it.
    table_offsets[slot] = out.written;
    const std::string base(label);
    for (const auto& [text, number] : entries) {
        if (!write_oas_uint(out, record_id, error, base + " record")) return false;
        if (!write_bytes(out, text, base + " string")) return false;
        // The number is written out with each name, so the key order of the map need not follow
        // the numbering.
        if (!write_oas_uint(out, number, error, base + " reference")) return false;
    }
    return true;
}

bool OasWriter::write_double_real(OutputStream& out, std::string_view label, double value) {
    // Infinities and NaN have no rational form, so they are refused before the conversion.
    if (!std::isfinite(value)) {
        if (!error.has_error()) error.error(std::string(label) + " must be finite");
        return false;
    }
    return write_oas_real(out, rational_from_double(value), oas_real_double, error);
}

}  // namespace tessel::layout
