// Staging of streamed geometry: encoded records in anonymous temporary files, per-cell chunks and totals.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "viewport/scene/viewport_records.hpp"

namespace tessel {

struct ErrorHandler;
struct ViewportBulkTables;
struct ViewportGeometryEvent;

// One anonymous temporary file (`open_anonymous_temporary_file`: private, in the temporary
// directory $TMPDIR names, gone once closed or when the process ends). `size` always equals the
// write position.
struct StagingFile {
    std::FILE* file = nullptr;
    uint64_t size = 0;
    // Left at zero while staging; for the writer that drains the file.
    uint64_t pending_record_count = 0;
    uint64_t pending_payload_record_count = 0;
};

// Consecutive records of one cell in one staging file: bytes [start, end).
struct StagingChunk {
    uint8_t list = 0;
    uint64_t file_index = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t record_count = 0;
    uint64_t payload_record_count = 0;  // records that carry arrays (not implicit rectangles)
};

// What a cell has staged. Totals count an implicit rectangle as 4 coordinates, 4 mesh vertices,
// 2 triangles and 4 edges.
struct StagedCellSummary {
    std::vector<StagingChunk> chunks;
    uint64_t geometry_count = 0;
    uint64_t implicit_count = 0;
    uint64_t coordinate_total = 0;
    uint64_t mesh_vertex_total = 0;
    uint64_t triangle_total = 0;
    uint64_t edge_total = 0;
    // Layer changes between consecutive geometries, the first counting as one.
    uint64_t layer_run_count = 0;
    Layer last_layer;
    bool has_last_layer = false;
    std::vector<Layer> layers;  // distinct, in order of first appearance
    Box2i bounds{};
    bool has_bounds = false;
};

// One record read back. Triangle and edge indices are local (0 is the first mesh vertex). An
// implicit rectangle carries only its bounds and `quad_code`, its arrays left empty.
struct StagedGeometry {
    Layer layer;
    int32_t source_type = 0;
    bool implicit = false;
    Box2i bounds{};
    uint64_t quad_code = 0;
    uint64_t tag = 0;
    std::vector<Vector2i> coordinates;
    std::vector<Vector2d> mesh_vertices;
    std::vector<ViewportTriangle> triangles;
    std::vector<ViewportEdge> edges;
};

// Bytes of one staged record: an 8-byte payload length, an 88-byte header, and the arrays.
inline constexpr uint64_t staging_header_size = 88;
inline constexpr uint64_t staging_implicit_record_size = 96;
// A record goes to a new file once it would carry its file past this size (a bigger record is
// written alone into a fresh file).
inline constexpr uint64_t staging_file_limit = 0x4000000;

// The staging files of one streaming build, in two lists: 0 for ordinary cells, 1 for the cells the
// builder makes for repeated elements. Used by one thread; closes every file it opened.
class ViewportGeometryStaging {
public:
    // `file_limit` is `staging_file_limit` but in tests of the switch to a new file.
    explicit ViewportGeometryStaging(uint64_t file_limit = staging_file_limit);
    ~ViewportGeometryStaging();
    ViewportGeometryStaging(const ViewportGeometryStaging&) = delete;
    ViewportGeometryStaging& operator=(const ViewportGeometryStaging&) = delete;

    // Encodes the event (its points are consumed) and appends it to list `list` (0 or 1) for
    // `cell`. False after an error in `errors`; a record already written when a total would
    // overflow stays in its file but is not counted.
    bool stage(uint64_t cell, ViewportGeometryEvent& event, uint8_t list, GridSettings settings,
               ErrorHandler& errors);

    // Reads every record of `chunk` back in order. The bytes are trusted no further than their own
    // structure: every length and count is bounded by the bytes left in the chunk, indices by
    // their record's mesh, and a chunk whose records do not fill it exactly is refused with
    // "Viewport geometry staging file is invalid or corrupted." (or the read error).
    bool read_chunk(const StagingChunk& chunk, std::vector<StagedGeometry>& out, ErrorHandler& errors) const;
    // The same reading and checks, handing each record to `visit` as soon as it is read (one
    // object, refilled for every record), so that a chunk of millions of records is never held
    // whole. False as `read_chunk` fails, or without a message of its own when `visit` returns
    // false. Records already visited when a later one fails came from a refused chunk: callers
    // abandon whatever they made of them.
    bool visit_chunk(const StagingChunk& chunk, const std::function<bool(const StagedGeometry&)>& visit,
                     ErrorHandler& errors) const;

    // Summaries by cell index; cells that staged nothing may lie past the end.
    const std::vector<StagedCellSummary>& cells() const { return cells_; }
    const std::vector<std::unique_ptr<StagingFile>>& files(uint8_t list) const { return lists_[list & 1]; }
    // For tests of damaged files: the open file behind (list, index).
    std::FILE* file_handle(uint8_t list, uint64_t index) const { return lists_[list & 1][index]->file; }

private:
    std::array<std::vector<std::unique_ptr<StagingFile>>, 2> lists_;
    std::vector<StagedCellSummary> cells_;
    uint64_t file_limit_;
    // Scratch of `stage`, emptied for each record but kept allocated: a streamed layout stages
    // millions of records, and fresh tables and buffers cost more than encoding a rectangle.
    std::unique_ptr<ViewportBulkTables> scratch_tables_;
    std::vector<uint8_t> scratch_bytes_;
};

}  // namespace tessel
