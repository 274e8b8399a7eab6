// Geometry staging files: the record format, sequential appends with chunk bookkeeping, and the checked read-back.
#include "viewport/scene/geometry_staging.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/anonymous_file.hpp"
#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "geometry/rings.hpp"
#include "viewport/scene/geometry_encoding.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// The largest counts whose arrays still have a 64-bit byte size, at 16 bytes per point, vertex or
// edge and 24 per triangle; both products come to 2^64 - 16.
constexpr uint64_t max_count_16 = (uint64_t(1) << 60) - 1;
constexpr uint64_t max_triangles = 0xaaaaaaaaaaaaaaaULL;
const char* const corrupted_message = "Viewport geometry staging file is invalid or corrupted.";

// The payload size of a record with these counts; false when it does not fit 64 bits.
bool payload_size(uint64_t coordinates, uint64_t vertices, uint64_t triangles, uint64_t edges, uint64_t& out) {
    if (coordinates > max_count_16 || vertices > max_count_16 || edges > max_count_16 || triangles > max_triangles)
        return false;
    // The result is the size of the whole record: header, arrays and the 8 bytes of the length
    // prefix added last. Three points, three vertices, one triangle and three edges take 48 + 48 +
    // 24 + 48 = 168 bytes besides header and prefix. The limits above keep the products from
    // wrapping, the checked additions the sum.
    uint64_t total = staging_header_size;
    return !__builtin_add_overflow(total, 16 * coordinates, &total) &&
           !__builtin_add_overflow(total, 16 * vertices, &total) &&
           !__builtin_add_overflow(total, 24 * triangles, &total) &&
           !__builtin_add_overflow(total, 16 * edges, &total) && !__builtin_add_overflow(total, 8, &out);
}

// Little-endian on any host, to match the `load_le` calls of the read-back.
void put64(std::vector<uint8_t>& bytes, uint64_t value) {
    uint8_t b[8];
    store_le<uint64_t>(b, value);
    bytes.insert(bytes.end(), b, b + 8);
}

void put_f64(std::vector<uint8_t>& bytes, double value) {
    uint8_t b[8];
    store_le_f64(b, value);
    bytes.insert(bytes.end(), b, b + 8);
}

// On overflow `total` is left with the wrapped value, so callers add into a copy they can drop.
bool add_to(uint64_t& total, uint64_t value) { return !__builtin_add_overflow(total, value, &total); }

}  // namespace

ViewportGeometryStaging::ViewportGeometryStaging(uint64_t file_limit) : file_limit_(file_limit) {}

// An entry can hold a null file, since `stage` adds it to the list before it checks that opening
// succeeded.
ViewportGeometryStaging::~ViewportGeometryStaging() {
    for (auto& list : lists_)
        for (auto& file : list)
            if (file && file->file) std::fclose(file->file);
}

// Meshes the event in scratch tables, appends the record to the last file of the chosen list, then
// brings the cell's summary up to date. The record itself does not name its cell; only the chunks
// in the summary tie the bytes to it.
bool ViewportGeometryStaging::stage(uint64_t cell, ViewportGeometryEvent& event, uint8_t list,
                                    GridSettings settings, ErrorHandler& errors) {
    // Empty tables make the record's mesh indices local already.
    if (!scratch_tables_) scratch_tables_ = std::make_unique<ViewportBulkTables>();
    ViewportBulkTables& tables = *scratch_tables_;
    tables.geometries.clear();
    tables.coordinates.clear();
    tables.ring_ends.clear();
    tables.mesh_vertices.clear();
    tables.triangles.clear();
    tables.edges.clear();
    // Layer index 0 is a filler: the header below takes the layer from the event, not from the
    // record.
    if (!encode_viewport_geometry(tables, cell, 0, event, settings, errors)) return false;
    const ViewportGeometryRecord& record = tables.geometries.back();
    const bool implicit = record.quad_coded;
    const uint64_t coordinates = record.coordinate_range.count;
    const uint64_t vertices = record.mesh_vertex_range.count;
    const uint64_t triangles = record.triangle_range.count;
    const uint64_t edges = record.edge_range.count;
    uint64_t record_size = staging_implicit_record_size;
    if (!implicit && !payload_size(coordinates, vertices, triangles, edges, record_size)) {
        errors.error("Viewport staged geometry size overflow.");
        return false;
    }

    auto& files = lists_[list & 1];
    // An empty file takes a record of any size, so one larger than the limit gets a file to itself
    // instead of opening files without end. With a limit of 1000 and 900 bytes used, a record of
    // 200 starts a new file. The inner test for a file at or over the limit keeps the unsigned
    // difference from wrapping.
    const bool fresh =
        files.empty() || (files.back()->size != 0 &&
                          (files.back()->size >= file_limit_ ? 0 : file_limit_ - files.back()->size) < record_size);
    if (fresh) {
        auto file = std::make_unique<StagingFile>();
        file->file = open_anonymous_temporary_file();
        files.push_back(std::move(file));
        if (!files.back()->file) {
            errors.error("Unable to create viewport geometry staging file.");
            return false;
        }
    }
    StagingFile& staging = *files.back();
    // Reached with a null file when an earlier call failed to open one: that entry has size 0, so
    // it does not count as full and the same error is reported again.
    if (!staging.file) {
        errors.error("Unable to create viewport geometry staging file.");
        return false;
    }
    // Chunks are byte ranges computed from `size`, so the stream must stand exactly there before
    // each append. A read that did not put the position back, or a partial write that moved it, is
    // caught here.
    const off_t position = ftello(staging.file);
    if (position < 0 || uint64_t(position) != staging.size) {
        errors.error("Viewport geometry staging lost chunk contiguity.");
        return false;
    }
    const uint64_t start = staging.size;

    std::vector<uint8_t>& bytes = scratch_bytes_;
    bytes.clear();
    bytes.reserve(implicit ? staging_implicit_record_size : std::min<uint64_t>(record_size, 1 << 20));
    // The prefix does not count its own 8 bytes; the reader compares it with the bytes left after
    // it.
    put64(bytes, record_size - 8);
    uint8_t header[staging_header_size] = {};
    store_le<uint32_t>(header + 0, event.layer.layer);
    store_le<uint32_t>(header + 4, event.layer.datatype);
    store_le<uint32_t>(header + 8, uint32_t(record.source_type));
    store_le<uint32_t>(header + 12, implicit ? 1u : 0u);
    store_le<uint64_t>(header + 16, uint64_t(record.bounds.min[0]));
    store_le<uint64_t>(header + 24, uint64_t(record.bounds.min[1]));
    store_le<uint64_t>(header + 32, uint64_t(record.bounds.max[0]));
    store_le<uint64_t>(header + 40, uint64_t(record.bounds.max[1]));
    // This slot has two meanings, told apart by the flag at offset 12: the quad code of an
    // implicit rectangle, or the number of coordinates. An implicit ring has 4 points by
    // definition, so its count need not be stored.
    store_le<uint64_t>(header + 48, implicit ? record.quad_code : coordinates);
    store_le<uint64_t>(header + 56, vertices);
    store_le<uint64_t>(header + 64, triangles);
    store_le<uint64_t>(header + 72, edges);
    store_le<uint64_t>(header + 80, record.tag);
    bytes.insert(bytes.end(), header, header + staging_header_size);
    // The arrays go out in the order in which `visit_chunk` takes them apart; changing one side
    // means changing the other. An implicit record ends with its header, as box and code describe
    // its mesh.
    if (!implicit) {
        for (const Vector2i& p : tables.coordinates) {
            put64(bytes, uint64_t(p[0]));
            put64(bytes, uint64_t(p[1]));
        }
        for (const Vector2d& v : tables.mesh_vertices) {
            put_f64(bytes, v[0]);
            put_f64(bytes, v[1]);
        }
        for (const ViewportTriangle& t : tables.triangles)
            for (uint64_t index : t) put64(bytes, index);
        for (const ViewportEdge& e : tables.edges)
            for (uint64_t index : e) put64(bytes, index);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), staging.file) != bytes.size()) {
        errors.error("Unable to write viewport geometry staging data.");
        return false;
    }
    // Raised only once the whole record has been accepted, so `size` counts complete records.
    staging.size += record_size;

    // Summaries are indexed by cell number; cells skipped over get an empty one.
    if (cells_.size() <= cell) cells_.resize(cell + 1);
    StagedCellSummary& summary = cells_[cell];
    const uint64_t file_index = files.size() - 1;
    // Only the cell's latest chunk can grow, and only if the new record begins where it ends in
    // the same file of the same list. If cell 0 wrote bytes 0 to 100 and cell 1 bytes 100 to 200,
    // the next record of cell 0 starts at 200 and opens a second chunk. The list is compared too,
    // since both lists number their files from 0.
    if (!summary.chunks.empty() && summary.chunks.back().list == (list & 1) &&
        summary.chunks.back().file_index == file_index && summary.chunks.back().end == start) {
        StagingChunk& chunk = summary.chunks.back();
        ++chunk.record_count;
        chunk.end = staging.size;
        if (!implicit) ++chunk.payload_record_count;
    } else {
        summary.chunks.push_back(
            StagingChunk{uint8_t(list & 1), file_index, start, staging.size, 1, implicit ? 0u : 1u});
    }

    // Summed in a copy, so that an overflow in a later total does not leave the earlier ones
    // changed.
    StagedCellSummary totals = summary;
    if (totals.geometry_count == UINT64_MAX || !add_to(totals.coordinate_total, coordinates) ||
        !add_to(totals.mesh_vertex_total, vertices) || !add_to(totals.triangle_total, triangles) ||
        !add_to(totals.edge_total, edges)) {
        errors.error("Viewport staged geometry count overflow.");
        return false;
    }
    summary.coordinate_total = totals.coordinate_total;
    summary.mesh_vertex_total = totals.mesh_vertex_total;
    summary.triangle_total = totals.triangle_total;
    summary.edge_total = totals.edge_total;
    // Counts stretches of equal layers in staging order: layers A, A, B, A make three runs, while
    // `layers` below lists A and B once each, in order of first appearance.
    if (!summary.has_last_layer || summary.last_layer != event.layer) {
        ++summary.layer_run_count;
        summary.last_layer = event.layer;
        summary.has_last_layer = true;
    }
    if (std::find(summary.layers.begin(), summary.layers.end(), event.layer) == summary.layers.end())
        summary.layers.push_back(event.layer);
    ++summary.geometry_count;
    if (implicit) ++summary.implicit_count;
    // The first record sets the box outright; merging it with an unset box could stretch the
    // result to points that no geometry covers.
    if (!summary.has_bounds) {
        summary.bounds = record.bounds;
        summary.has_bounds = true;
    } else {
        for (int axis = 0; axis < 2; ++axis) {
            summary.bounds.min[axis] = std::min(summary.bounds.min[axis], record.bounds.min[axis]);
            summary.bounds.max[axis] = std::max(summary.bounds.max[axis], record.bounds.max[axis]);
        }
    }
    return true;
}

bool ViewportGeometryStaging::read_chunk(const StagingChunk& chunk, std::vector<StagedGeometry>& out,
                                         ErrorHandler& errors) const {
    // The visitor copies each geometry because `visit_chunk` reuses one object, and it does not
    // stop early, so false here means an error. Records read before the error stay in `out`.
    return visit_chunk(
        chunk,
        [&out](const StagedGeometry& geometry) {
            out.push_back(geometry);
            return true;
        },
        errors);
}

// Reads the chunk's records one after another and hands each to `visit` once all its checks have
// passed. The geometry is overwritten by the next record, so a visitor must copy what it keeps,
// and it must not stage into or read from the same file, as that moves the position being read. A
// visitor returning false ends the walk with false but without an error.
bool ViewportGeometryStaging::visit_chunk(const StagingChunk& chunk,
                                          const std::function<bool(const StagedGeometry&)>& visit,
                                          ErrorHandler& errors) const {
    // The mask keeps the index in range until the next test refuses list numbers above 1.
    const auto& files = lists_[chunk.list & 1];
    if (chunk.list > 1 || chunk.file_index >= files.size() || !files[chunk.file_index]->file ||
        chunk.start > chunk.end || chunk.end > files[chunk.file_index]->size) {
        errors.error(corrupted_message);
        return false;
    }
    std::FILE* file = files[chunk.file_index]->file;
    // Reading moves the shared position; put it back at the end so that staging can go on.
    struct Restore {
        std::FILE* file;
        uint64_t end;
        // Runs on every way out, including errors and a stopped visit. C also requires a
        // positioning call when a stream changes from reading to writing, which this seek
        // provides.
        ~Restore() { fseeko(file, off_t(end), SEEK_SET); }
    } restore{file, files[chunk.file_index]->size};
    // Besides finding the chunk, this seek is the positioning call C requires between the earlier
    // writes and the reads that follow.
    if (fseeko(file, off_t(chunk.start), SEEK_SET) != 0) {
        errors.error("Unable to read viewport geometry staging data.");
        return false;
    }
    uint64_t position = chunk.start;
    std::vector<uint8_t> bytes;
    auto read = [&](uint64_t count) {
        // `count` is already bounded by the bytes left in the chunk, which lie in the file.
        bytes.resize(count);
        if (std::fread(bytes.data(), 1, count, file) != count) return false;
        position += count;
        return true;
    };
    uint64_t records = 0, payload_records = 0;
    StagedGeometry geometry;
    while (position < chunk.end) {
        if (chunk.end - position < 8 || !read(8)) {
            errors.error(corrupted_message);
            return false;
        }
        const uint64_t payload = load_le<uint64_t>(bytes.data());
        // The length is checked against the rest of the chunk before any memory is sized by it, so
        // a damaged value can neither ask for a huge buffer nor run into the next chunk.
        if (payload < staging_header_size || payload > chunk.end - position || !read(payload)) {
            errors.error(corrupted_message);
            return false;
        }
        const uint8_t* h = bytes.data();
        // Fields of the previous record are reset because an implicit record fills no arrays;
        // clearing also keeps their memory for reuse.
        geometry.implicit = false;
        geometry.quad_code = 0;
        geometry.coordinates.clear();
        geometry.mesh_vertices.clear();
        geometry.triangles.clear();
        geometry.edges.clear();
        geometry.layer = Layer{load_le<uint32_t>(h), load_le<uint32_t>(h + 4)};
        geometry.source_type = int32_t(load_le<uint32_t>(h + 8));
        const uint32_t implicit = load_le<uint32_t>(h + 12);
        geometry.bounds.min = Vector2i{int64_t(load_le<uint64_t>(h + 16)), int64_t(load_le<uint64_t>(h + 24))};
        geometry.bounds.max = Vector2i{int64_t(load_le<uint64_t>(h + 32)), int64_t(load_le<uint64_t>(h + 40))};
        const uint64_t first_field = load_le<uint64_t>(h + 48);
        const uint64_t vertices = load_le<uint64_t>(h + 56);
        const uint64_t triangles = load_le<uint64_t>(h + 64);
        const uint64_t edges = load_le<uint64_t>(h + 72);
        geometry.tag = load_le<uint64_t>(h + 80);
        const bool box_ok = geometry.bounds.min[0] <= geometry.bounds.max[0] &&
                            geometry.bounds.min[1] <= geometry.bounds.max[1];
        if (implicit > 1 || geometry.source_type < 0 || geometry.source_type > 3 || !box_ok) {
            errors.error(corrupted_message);
            return false;
        }
        if (implicit == 1) {
            // The fixed counts and the size must match what `stage` writes for a rectangle. A box
            // without area is refused here, though other records may have one, because its four
            // corners would not be distinct.
            if (payload != staging_header_size || vertices != 4 || triangles != 2 || edges != 4 ||
                !is_valid_quad_code(first_field) || geometry.bounds.min[0] == geometry.bounds.max[0] ||
                geometry.bounds.min[1] == geometry.bounds.max[1]) {
                errors.error(corrupted_message);
                return false;
            }
            geometry.implicit = true;
            geometry.quad_code = first_field;
        } else {
            uint64_t size = 0;
            // The counts must account for the payload to the last byte. That bounds the resizes
            // below and keeps `p` inside the buffer through all four arrays, so the loops need no
            // checks of their own. The 8 taken off is the length prefix, which `payload` leaves
            // out.
            if (!payload_size(first_field, vertices, triangles, edges, size) || size - 8 != payload) {
                errors.error(corrupted_message);
                return false;
            }
            const uint8_t* p = h + staging_header_size;
            geometry.coordinates.resize(first_field);
            for (Vector2i& c : geometry.coordinates) {
                c = Vector2i{int64_t(load_le<uint64_t>(p)), int64_t(load_le<uint64_t>(p + 8))};
                p += 16;
            }
            // The bounds of anything but a circle are its ring's box, which catches most damage to
            // either; no mesh vertex is ever infinite or NaN.
            if (geometry.source_type != 1 && points_bounds(geometry.coordinates) != geometry.bounds) {
                errors.error(corrupted_message);
                return false;
            }
            geometry.mesh_vertices.resize(vertices);
            for (Vector2d& v : geometry.mesh_vertices) {
                v = Vector2d{load_le_f64(p), load_le_f64(p + 8)};
                p += 16;
                if (!std::isfinite(v[0]) || !std::isfinite(v[1])) {
                    errors.error(corrupted_message);
                    return false;
                }
            }
            geometry.triangles.resize(triangles);
            for (ViewportTriangle& t : geometry.triangles)
                for (uint64_t& index : t) {
                    index = load_le<uint64_t>(p);
                    p += 8;
                    // Indices are local to the record, so its own vertex count is the limit; with
                    // no vertices, any index is refused.
                    if (index >= vertices) {
                        errors.error(corrupted_message);
                        return false;
                    }
                }
            geometry.edges.resize(edges);
            for (ViewportEdge& e : geometry.edges)
                for (uint64_t& index : e) {
                    index = load_le<uint64_t>(p);
                    p += 8;
                    if (index >= vertices) {
                        errors.error(corrupted_message);
                        return false;
                    }
                }
            ++payload_records;
        }
        ++records;
        // Earlier records have already been visited when a later one turns out damaged, so a
        // caller should treat its results as complete only when the whole call returns true.
        if (!visit(geometry)) return false;
    }
    // Catches a chunk whose bytes parse cleanly but whose range does not match its bookkeeping,
    // such as one ending a record too early.
    if (records != chunk.record_count || payload_records != chunk.payload_record_count) {
        errors.error(corrupted_message);
        return false;
    }
    return true;
}

}  // namespace tessel
