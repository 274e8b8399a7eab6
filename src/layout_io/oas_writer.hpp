// The state of one OASIS write and the record writers that share it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/properties.hpp"
#include "core/vector.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/shape_export_notes.hpp"

namespace tessel {
class Component;
class Label;
class Path;
class Polygon;
class Reference;
class Rectangle;
class Structure;
class Circle;
}  // namespace tessel

namespace tessel::layout {

struct Rational;

// Which standard property names are left out when properties are written.
enum class OasPropertyScope : int { file = 0, cell = 1, element = 2 };

// Table slots of `OasWriter::table_offsets`, in the order of the END record.
inline constexpr std::size_t oas_table_cellname = 0;
inline constexpr std::size_t oas_table_textstring = 1;
inline constexpr std::size_t oas_table_propname = 2;
inline constexpr std::size_t oas_table_propstring = 3;
inline constexpr std::size_t oas_table_layername = 4;
inline constexpr std::size_t oas_table_xname = 5;

// One OASIS write. The export entry prepares the export list, target map, options and numbered
// string tables; `write_file` then writes the file in one pass. Every writer returns false after
// one report into `error` (the first error wins) and stops at the first false.
class OasWriter {
public:
    using ExportList = std::vector<std::shared_ptr<Component>>;
    using TargetMap = std::unordered_map<Component*, std::shared_ptr<Component>>;

    OasWriter(const ExportList& export_list, const TargetMap& target_map, bool paths_to_polygons,
              uint8_t compression_level, std::shared_ptr<Properties> library_properties, ErrorHandler& error);

    // --- values ----------------------------------------------------------------------------------
    // Bit 0 of `which`: the layer ("OASIS geometry layer"); bit 1: the datatype.
    bool write_layer_datatype(OutputStream& stream, unsigned which, const Layer& layer);
    // Signed x (label + " x"), then signed y (label + " y").
    bool write_xy(OutputStream& stream, int64_t x, int64_t y, std::string_view label);
    // Length (label + " length"), then the bytes; refused above 64 MiB.
    bool write_bytes(OutputStream& stream, std::string_view bytes, std::string_view label);
    // One explicit name record per entry in key order; the offset of the first record goes into
    // `table_offsets[slot]`. An empty table writes nothing.
    bool write_name_table(OutputStream& stream, const std::map<std::string, uint64_t>& entries, uint64_t record_id,
                          std::size_t slot, std::string_view label);
    // A finite double as real type 7, read back unchanged.
    bool write_double_real(OutputStream& stream, std::string_view label, double value);

    // --- properties ------------------------------------------------------------------------------
    // One PROPERTY record: the name by PROPNAME reference, never reusing modal values.
    bool write_property_record(OutputStream& stream, const std::string& name, const PropertyArray& values);
    // The records of one object's properties, names in byte order, standard names of the scope
    // left out: a scalar value gives a one-value record, an array one record of its elements, an
    // empty list one record without values.
    bool write_properties(OutputStream& stream, const std::shared_ptr<Properties>& properties, OasPropertyScope scope);
    // Checks and collects the names and text values of one object's properties.
    bool collect_property_names(const std::shared_ptr<Properties>& properties, std::set<std::string>& names,
                                std::set<std::string>& strings, OasPropertyScope scope);

    // --- geometry --------------------------------------------------------------------------------
    // RECTANGLE or POLYGON records of a polygon (internal units), holes cut open or triangulated.
    bool write_polygon(OutputStream& stream, const Polygon& polygon, const Layer& layer,
                       const std::shared_ptr<Properties>& properties);
    // One hole-free point list in grid steps: RECTANGLE when it is an axis-parallel rectangle, else
    // POLYGON; fewer than three points write nothing.
    bool write_polygon_record(OutputStream& stream, const std::vector<Vector2i>& points, const Layer& layer,
                              const std::shared_ptr<Properties>& properties);
    // A RECTANGLE record from its low corner and its width and height (grid steps).
    bool write_rectangle_record(OutputStream& stream, const Vector2i& low, uint64_t width, uint64_t height,
                                const Layer& layer, const std::shared_ptr<Properties>& properties);
    // A path of constant width without offset and with the joins of a path record: a PATH record,
    // or polygons when its caps are round.
    bool write_path(OutputStream& stream, const Path& path, const Layer& layer);

    // --- file ------------------------------------------------------------------------------------
    bool write_file(OutputStream& file_stream);
    bool compress_cblock(const std::vector<uint8_t>& body, std::vector<uint8_t>& compressed);

    // Shared state (see `write_file` for the file layout).
    OutputStream* stream = nullptr;
    const ExportList& export_list;
    const TargetMap& target_map;
    bool paths_to_polygons;
    uint8_t compression_level;
    std::shared_ptr<Properties> library_properties;
    ErrorHandler& error;

    // Modal variables of the current cell body, cleared at every CELL record.
    bool layer_set = false;
    bool datatype_set = false;
    uint32_t layer = 0;
    uint32_t datatype = 0;
    bool textlayer_set = false;
    bool texttype_set = false;
    bool text_string_set = false;
    uint32_t textlayer = 0;
    uint32_t texttype = 0;
    uint64_t text_string = 0;
    bool placement_cell_set = false;
    uint64_t placement_cell = 0;

    std::unordered_map<const Component*, uint64_t> cell_numbers;
    std::map<std::string, uint64_t> text_strings;
    std::map<std::string, uint64_t> property_names;
    std::map<std::string, uint64_t> property_strings;
    std::array<uint64_t, 6> table_offsets{};
    uint64_t cblock_work = 0;
    // Cell bodies past this size are deflated on a worker thread while they are being written.
    std::size_t deflate_chunk_bytes = std::size_t(1) << 20;
    // Rectangles at quarter turns written from their corners, without their polygons. False takes
    // every structure through its polygon: the plain form that the direct one matches byte for
    // byte, kept so that tests can compare the two.
    bool direct_shapes = true;
    // Shapes of the cell being written that the file does not get.
    LeftOutShapes left_out;

private:
    void clear_modal_state();
    // The thread's snapping grid and the configured grid, each read once per element and their
    // division-free forms made again only when they change.
    const GridRounder& snap_rounder();
    const NearestDivider& coordinate_divider(int64_t grid);
    // Adds the L and D bits to `info` where the geometry layer or datatype changes.
    uint8_t geometry_info(uint8_t info, const Layer& layer);
    bool write_structure(OutputStream& body, const Structure& structure, const Layer& layer);
    bool write_circle(OutputStream& body, const Circle& circle, const Layer& layer);
    // A rectangle at a quarter turn as the RECTANGLE its polygon would give; `handled` false, with
    // nothing written, whenever the polygon could differ or fail.
    bool write_quarter_turn_rectangle(OutputStream& body, const Rectangle& rectangle, const Layer& layer,
                                      bool& handled);
    // What every record of one reference's placements repeats: the cell and the transform.
    struct PlacementHead;
    bool write_placement(OutputStream& body, const Reference& reference);
    // The record ID, info byte, cell reference and transform of one PLACEMENT record.
    bool write_placement_head(OutputStream& body, const PlacementHead& head, bool repeated);
    // An array with a spacing off the grid: one record per pair of column and row runs
    // (`array_axis_runs`), or one record of every member's displacement where runs would cost more.
    bool write_placement_runs(OutputStream& body, const PlacementHead& head, const Reference& reference);
    bool write_placement_offsets(OutputStream& body, const PlacementHead& head, const Reference& reference);
    // A lattice repetition of spaces in grid steps along x (columns) and y (rows).
    bool write_repetition(OutputStream& body, uint32_t columns, uint32_t rows, int64_t sx, int64_t sy);
    bool write_text(OutputStream& body, const Label& label, const Layer& layer);
    bool write_cell_body(OutputStream& body, const Component& component);
    bool write_cblock(uint64_t uncompressed_size, const std::vector<uint8_t>& compressed);
    bool write_end_record();

    std::optional<GridRounder> rounder_;
    std::optional<NearestDivider> divider_;
};

}  // namespace tessel::layout
