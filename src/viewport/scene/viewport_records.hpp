// The fixed-size records of a viewport scene, with the values its accessors return on failure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/layer.hpp"
#include "core/vector.hpp"
#include "layout/layer_spec.hpp"

namespace tessel {

// Units: lengths, bounds, origins, spacings, port centres, bend radii and widths are int64 counts
// of 1e-5 µm; mesh vertices, connection centres and placement steps are doubles in the same unit;
// rotations are degrees. Records refer to each other by uint64 table index, never by pointer, so
// that a record reads the same from memory and from a sidecar.

// {first, count} into one scene table. Every cell owns one contiguous range per table, and the
// ranges of consecutive cells follow each other without gaps.
struct ViewportRange {
    uint64_t first = 0;
    uint64_t count = 0;
    friend constexpr bool operator==(const ViewportRange&, const ViewportRange&) = default;
};

// The range lies inside a table of `total` elements (its end does not pass the table's).
constexpr bool viewport_range_within(const ViewportRange& range, uint64_t total) {
    return range.first <= total && range.count <= total - range.first;
}

// Three mesh-vertex indices of one triangle and two of one outline edge; absolute indices into the
// scene's mesh-vertex table, inside the owning geometry's mesh-vertex range.
using ViewportTriangle = std::array<uint64_t, 3>;
using ViewportEdge = std::array<uint64_t, 2>;

struct ViewportCellRecord {
    std::string name;
    // Extent of everything the cell draws through all placements; meaningless while `bounds_valid`
    // is false (the cell draws nothing).
    Box2i bounds{};
    bool bounds_valid = false;
    // Resident asset slot, -1 when the cell's geometry is not shipped as a resident asset.
    int64_t geometry_slot = -1;
    ViewportRange geometry_range;
    ViewportRange placement_range;
    ViewportRange label_range;
    ViewportRange port_range;
    ViewportRange connection_range;
    // Geometry occurrences and drawing cell occurrences of the whole subtree, repetitions
    // multiplied out; saturate at 2^64 - 1.
    uint64_t effective_geometry_count = 0;
    uint64_t effective_instance_count = 0;
};

struct ViewportLayerRecord {
    Layer layer;
    std::string name;
    std::string description;
    std::array<uint8_t, 4> color{};  // red, green, blue, alpha
    // Kept as stored: a code above 15 shows as an empty text (`layer_pattern_name`).
    LayerPattern pattern = LayerPattern::solid;
};

// Structure kinds a geometry record came from; the numbering of the structure kinds.
inline constexpr int32_t viewport_source_rectangle = 0;
inline constexpr int32_t viewport_source_circle = 1;
inline constexpr int32_t viewport_source_polygon = 2;
inline constexpr int32_t viewport_source_path = 3;

// One planar structure, already triangulated. A default record is the failure value of
// `ViewportScene::geometry_record`: all zero but `source_type` polygon, so that a caller that
// draws it anyway draws an empty polygon.
struct ViewportGeometryRecord {
    uint64_t cell = 0;
    uint64_t layer = 0;  // index into the layer table
    int32_t source_type = viewport_source_polygon;
    Box2i bounds{};  // of the outer ring
    ViewportRange coordinate_range;
    // Ring k ends (exclusive) at coordinate ring_ends[first + k]; the first ring is the outer
    // boundary, the others holes, and the last ring ends at the end of `coordinate_range`.
    ViewportRange ring_range;
    ViewportRange mesh_vertex_range;
    ViewportRange triangle_range;
    ViewportRange edge_range;
    // Recorded by the builder and carried through the sidecar; nothing here interprets it.
    uint64_t tag = 0;
    // An axis-aligned rectangle recorded by its bounds and a 44-bit code. A mapped scene stores no
    // elements for it; an in-memory scene holds its elements too (expanded from the code when it was
    // streamed from a file; a scene made from a component has no quad-coded records).
    uint64_t quad_code = 0;
    bool quad_coded = false;
    // Field by field: what a reader of the sidecar must give back of what was written.
    friend constexpr bool operator==(const ViewportGeometryRecord&, const ViewportGeometryRecord&) = default;
};

inline constexpr uint8_t viewport_repetition_grid = 0;
inline constexpr uint8_t viewport_repetition_points = 1;

// One reference with its repetition. Element (c, r) of a grid sits at
// round(base + c * column_step + r * row_step); element i of a point list at
// origin + repetition_point(point_range.first + i) (`ViewportScene::instance_origin`).
// A default record is all zero but `scaling` 1; the failure value of `placement_record` also
// points `child_cell` at a leaf cell.
struct ViewportPlacementRecord {
    uint64_t parent_cell = 0;
    uint64_t child_cell = 0;
    Vector2i origin{};
    double rotation = 0.0;  // degrees
    double scaling = 1.0;
    bool x_reflection = false;  // mirrored across the x axis before the rotation
    // For a point list `columns` is the point count and `rows` 1.
    uint32_t columns = 0;
    uint32_t rows = 0;
    // The column step's x and the row step's y rounded, when the lattice is axis-aligned; (0, 0)
    // otherwise.
    Vector2i spacing{};
    uint8_t repetition_kind = viewport_repetition_grid;
    Vector2d base{};  // the origin before rounding
    Vector2d column_step{};
    Vector2d row_step{};
    ViewportRange point_range;  // into the repetition points; point lists only
    // For a scene streamed from a layout file, the byte position of the placement's record there.
    uint64_t tag = 0;
    // Field by field, the reals by value (the sidecar keeps their bits, so a record read back equals
    // the one written).
    friend constexpr bool operator==(const ViewportPlacementRecord&, const ViewportPlacementRecord&) = default;
};

// Instances of one placement: the point count of a point list, columns × rows of a grid (at most
// (2^32 - 1)^2, so it cannot overflow).
constexpr uint64_t viewport_instance_count(const ViewportPlacementRecord& placement) {
    if (placement.repetition_kind == viewport_repetition_points) return placement.point_range.count;
    return uint64_t(placement.columns) * placement.rows;
}

// Anchor = 4 × vertical (0 top, 1 middle, 2 bottom) + horizontal (0 left, 1 centre, 2 right).
struct ViewportLabelRecord {
    uint64_t cell = 0;
    uint64_t layer = 0;  // index into the layer table
    std::string text;
    Vector2i origin{};
    double rotation = 0.0;
    double scaling = 1.0;
    uint32_t anchor = 0;
    bool x_reflection = false;
    uint64_t tag = 0;  // carried through unchanged
};

inline constexpr uint32_t viewport_port_planar = 0;
inline constexpr uint32_t viewport_port_gaussian = 1;
inline constexpr uint32_t viewport_port_fiber = 2;

struct ViewportPortRecord {
    uint64_t cell = 0;
    std::string name;
    uint32_t kind = viewport_port_planar;
    Vector3i center{};  // z is 0 for planar ports
    Vector3d input_vector{};  // (cos θ, sin θ, 0) of a planar port's input direction θ
    int64_t bend_radius = 0;  // 0 for 3D ports
    int64_t width = 0;  // the port specification's width; 0 for 3D ports
    bool electrical = false;
    bool extended = false;
    bool inverted = false;
};

// A virtual connection between two ports of placed cells; `definition_id` is its position in the
// component's list, so dropped connections leave gaps.
struct ViewportConnectionRecord {
    uint64_t cell = 0;
    uint64_t definition_id = 0;
    std::array<std::string, 2> endpoint_names;
    std::array<Vector2d, 2> centers{};
    std::array<Vector2d, 2> normals{};  // unit input directions of the two ports
};

// The spatial grid of one cell over its `bounds`: bucket (c, r) is bucket head
// first_bucket + r × columns + c. Geometries that cover more than four buckets are chained from
// `overflow_head` instead. A default grid is the failure value of `ViewportScene::cell_grid`.
struct ViewportCellGrid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint64_t first_bucket = 0;
    uint64_t bucket_count = 0;
    uint64_t first_entry = 0;
    uint64_t entry_count = 0;
    int64_t overflow_head = -1;  // -1: no overflow chain
    friend constexpr bool operator==(const ViewportCellGrid&, const ViewportCellGrid&) = default;
};

// One link of a bucket or overflow chain. Chains link backwards, to entries stored earlier in the
// same cell, and end at -1.
struct ViewportSpatialEntry {
    uint64_t geometry = 0;
    int64_t next = -1;
    friend constexpr bool operator==(const ViewportSpatialEntry&, const ViewportSpatialEntry&) = default;
};

// The texts under which the records' codes are shown; an unknown code gives "" ("unknown" for
// source types and port kinds). Layer patterns show by `layer_pattern_name`.
std::string_view viewport_source_type_text(int32_t source_type);
std::string_view viewport_anchor_text(uint32_t anchor);
std::string_view viewport_port_kind_text(uint32_t kind);

}  // namespace tessel
