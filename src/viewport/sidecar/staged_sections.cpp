// The sidecar's sections that are streamed from the staging files: geometry records, the five payload arrays, and the spatial index's scratch files.
#include <algorithm>
#include <bit>

#include "core/error_handler.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/sidecar/sidecar_file_writer.hpp"
#include "viewport/sidecar/sidecar_writer.hpp"

namespace tessel {

namespace {

using Counters = SidecarChunkCursor::Counters;

// The logical elements of an implicit rectangle, which the file does not store.
constexpr uint64_t implicit_coordinates = 4;
// The geometry pass and the payload passes both advance by this for a rectangle, so the mesh
// vertex ranges in the records and the absolute indices of triangles and edges stay in step.
constexpr uint64_t implicit_mesh_vertices = 4;
// Counted only in the geometry records: the payload arrays point at coordinates and mesh vertices,
// so they need no running triangle or edge base.
constexpr uint64_t implicit_triangles = 2;
constexpr uint64_t implicit_edges = 4;

StagingFile* staging_file(const SidecarStagedScene& staged, const StagingChunk& chunk) {
    const auto& files = staged.staging.files(chunk.list);
    if (chunk.list > 1 || chunk.file_index >= files.size()) return nullptr;
    return files[chunk.file_index].get();
}

}  // namespace

// Takes a position in the builder's selection, not a staging index. A position or an index out of
// range gives a default summary, which is static so that the returned reference outlives the call.
const StagedCellSummary& SidecarStagedScene::cell(uint64_t cell) const {
    static const StagedCellSummary empty;
    if (cell >= builder.selected_cells.size()) return empty;
    const uint64_t index = builder.selected_cells[cell];
    return index < staging.cells().size() ? staging.cells()[index] : empty;
}

uint64_t SidecarStagedScene::cell_count() const { return builder.selected_cells.size(); }

// A closed file is reported apart from a failure because the section writers accept it when the
// chunk holds nothing they need.
StagedChunkRead read_staged_chunk(const SidecarStagedScene& staged, const StagingChunk& chunk,
                                  const std::function<bool(const StagedGeometry&)>& visit) {
    const StagingFile* file = staging_file(staged, chunk);
    if (!file) return StagedChunkRead::failed;
    if (!file->file) return StagedChunkRead::closed;
    // The writer reports nothing of its own; the caller turns any failure into one message.
    ErrorHandler ignored;
    return staged.staging.visit_chunk(chunk, visit, ignored) ? StagedChunkRead::records : StagedChunkRead::failed;
}

// Recounts what the selected cells need from each staging file, then closes the files they need
// nothing from. write_geometry_section draws the same counts down as it reads, so this belongs
// before it.
void release_unneeded_staging_files(const SidecarStagedScene& staged) {
    for (uint8_t list = 0; list < 2; ++list)
        for (const auto& file : staged.staging.files(list)) {
            // Starting from zero drops the records of unselected cells, which would otherwise hold
            // a file open, and keeps a repeated call from counting twice.
            file->pending_record_count = 0;
            file->pending_payload_record_count = 0;
        }
    for (uint64_t p = 0; p < staged.cell_count(); ++p)
        for (const StagingChunk& chunk : staged.cell(p).chunks)
            if (StagingFile* file = staging_file(staged, chunk)) {
                // Selected chunks of 5 and 3 records in the same file leave it with 8 pending.
                file->pending_record_count += chunk.record_count;
                file->pending_payload_record_count += chunk.payload_record_count;
            }
    for (uint8_t list = 0; list < 2; ++list)
        for (const auto& file : staged.staging.files(list))
            if (file->file && file->pending_record_count == 0) {
                std::fclose(file->file);
                // The null handle is what read_staged_chunk reports as closed, and it keeps the
                // file from being closed a second time.
                file->file = nullptr;
            }
}

// Writes one fixed-size record per staged geometry, cell by cell in selection order. Six running
// counters give the records their ranges and the chunks their starts and ends. The payload passes
// have to visit the same chunks in the same order, since the ranges are positions in the logical
// arrays those passes lay out.
bool write_geometry_section(const SidecarStagedScene& staged, SidecarWriter& writer,
                            std::vector<SidecarChunk>& chunks) {
    SidecarChunkCursor cursor(writer, chunks, sidecar_section_geometries, sidecar_elements_plain);
    // Quad-coded geometries, coordinates, ring ends (one per geometry), mesh vertices, triangles,
    // edges before the next record, all logical.
    Counters counters{};
    uint8_t bytes[sidecar_geometry_record_size];
    for (uint64_t p = 0; p < staged.cell_count(); ++p) {
        for (const StagingChunk& chunk : staged.cell(p).chunks) {
            StagingFile* file = staging_file(staged, chunk);
            const auto write_record = [&](const StagedGeometry& staged_record) {
                // A layer that the builder has no index for fails the whole section.
                const auto layer = staged.builder.layer_indices.find(staged_record.layer);
                if (layer == staged.builder.layer_indices.end()) return false;
                // The flags word keeps the count of quad-coded geometries before a record in 31 bits.
                if (counters[sidecar_geometry_counter_quads] >= (uint64_t(1) << 31)) return false;
                const bool quad = staged_record.implicit;
                ViewportGeometryRecord record;
                // This is the cell's position in the selection, not its staging index.
                record.cell = p;
                record.layer = layer->second;
                record.source_type = staged_record.source_type;
                record.bounds = staged_record.bounds;
                record.coordinate_range = {counters[sidecar_geometry_counter_coordinates],
                                           quad ? implicit_coordinates : staged_record.coordinates.size()};
                record.ring_range = {counters[sidecar_geometry_counter_ring_ends], 1};
                record.mesh_vertex_range = {counters[sidecar_geometry_counter_mesh_vertices],
                                            quad ? implicit_mesh_vertices : staged_record.mesh_vertices.size()};
                record.triangle_range = {counters[sidecar_geometry_counter_triangles],
                                         quad ? implicit_triangles : staged_record.triangles.size()};
                record.edge_range = {counters[sidecar_geometry_counter_edges],
                                     quad ? implicit_edges : staged_record.edges.size()};
                record.tag = staged_record.tag;
                record.quad_code = staged_record.quad_code;
                record.quad_coded = quad;

                // Each geometry has one ring, so the ring end counter is also the number of
                // records written so far and serves as the element index. The counters must still
                // be those before this record, because a chunk opened here stores them as its
                // starts.
                cursor.begin_element(counters[sidecar_geometry_counter_ring_ends], counters);
                encode_geometry_record(record, counters[sidecar_geometry_counter_quads], bytes);
                if (!writer.write_bytes(bytes, sizeof bytes)) return false;
                cursor.end_elements();
                counters[sidecar_geometry_counter_quads] += quad ? 1 : 0;
                // After one rectangle, a geometry of 6 coordinates gets the range first 4, count
                // 6, and the next record starts at 10, although the rectangle's four coordinates
                // are not in the file.
                counters[sidecar_geometry_counter_coordinates] += record.coordinate_range.count;
                counters[sidecar_geometry_counter_ring_ends] += 1;
                counters[sidecar_geometry_counter_mesh_vertices] += record.mesh_vertex_range.count;
                counters[sidecar_geometry_counter_triangles] += record.triangle_range.count;
                counters[sidecar_geometry_counter_edges] += record.edge_range.count;
                return true;
            };
            const StagedChunkRead read = read_staged_chunk(staged, chunk, write_record);
            // An empty chunk adds nothing to its file's pending counts, so the file may already be
            // closed by the time the chunk comes up.
            if (read == StagedChunkRead::closed && chunk.record_count == 0 && chunk.payload_record_count == 0) continue;
            if (read != StagedChunkRead::records) return false;
            // The payload passes read this file again unless all its records are rectangles.
            if (file->pending_record_count < chunk.record_count) return false;
            // The test above keeps this unsigned subtraction from wrapping.
            file->pending_record_count -= chunk.record_count;
            // The payload count is not drawn down here, so a file with any payload record stays
            // open for the later passes. A file with 8 rectangles and no payload records is closed
            // after its last chunk.
            if (file->pending_record_count == 0 && file->pending_payload_record_count == 0) {
                std::fclose(file->file);
                file->file = nullptr;
            }
        }
    }
    // The counters now hold the totals and become the ends of the last chunk. Without any geometry
    // no chunk is open and no descriptor is added.
    cursor.finish(counters);
    return true;
}

// Writes one array per call, reading the staged chunks again each time: 0 coordinates, 1 ring
// ends, 2 mesh vertices, 3 triangles, 4 edges. The number is added to the coordinate section's id,
// so the five section ids must stay consecutive and in this order.
bool write_payload_section(const SidecarStagedScene& staged, uint32_t array, SidecarWriter& writer,
                           std::vector<SidecarChunk>& chunks) {
    if (array > 4) return false;
    SidecarChunkCursor cursor(writer, chunks, sidecar_section_coordinates + array, sidecar_elements_plain);
    // Counts the elements that are really in the file. Rectangles move the two logical bases below
    // but not this.
    uint64_t stored = 0;
    // Logical coordinates before the next geometry (ring ends count in them), and logical mesh
    // vertices before it (triangles and edges are made absolute with it).
    uint64_t coordinate_base = 0;
    // After a rectangle and a geometry of 5 mesh vertices the base is 9, so a staged triangle 0,
    // 1, 2 is written as 9, 10, 11.
    uint64_t mesh_base = 0;
    // Puts one element's write between the cursor's two calls, so a chunk can end between elements
    // but not inside one. A failed write returns before the element is counted.
    const auto element = [&](auto&& write) {
        cursor.begin_element(stored);
        if (!write()) return false;
        cursor.end_elements();
        ++stored;
        return true;
    };
    for (uint64_t p = 0; p < staged.cell_count(); ++p) {
        for (const StagingChunk& chunk : staged.cell(p).chunks) {
            const auto write_arrays = [&](const StagedGeometry& record) {
                if (record.implicit) {
                    coordinate_base += implicit_coordinates;
                    mesh_base += implicit_mesh_vertices;
                    return true;
                }
                bool written = true;
                switch (array) {
                    case 0:
                        for (const Vector2i& c : record.coordinates)
                            written = written && element([&] { return writer.write_point(c[0], c[1]); });
                        break;
                    case 1:
                        // Added before the write because a ring end is the position after the
                        // ring's last coordinate: a ring of 6 that follows a rectangle writes 10.
                        coordinate_base += record.coordinates.size();
                        written = element([&] { return writer.write_u64(coordinate_base); });
                        break;
                    case 2:
                        for (const Vector2d& v : record.mesh_vertices)
                            written = written && element([&] { return writer.write_f64(v[0]) && writer.write_f64(v[1]); });
                        break;
                    case 3:
                        for (const ViewportTriangle& t : record.triangles)
                            written = written && element([&] {
                                return writer.write_u64(mesh_base + t[0]) && writer.write_u64(mesh_base + t[1]) &&
                                       writer.write_u64(mesh_base + t[2]);
                            });
                        break;
                    // The test at the top leaves only array 4 for this case.
                    default:
                        for (const ViewportEdge& e : record.edges)
                            written = written && element([&] {
                                return writer.write_u64(mesh_base + e[0]) && writer.write_u64(mesh_base + e[1]);
                            });
                        break;
                }
                if (!written) return false;
                // Moved on only after the switch, because this geometry's own indices are relative
                // to the base before it.
                mesh_base += record.mesh_vertices.size();
                return true;
            };
            const StagedChunkRead read = read_staged_chunk(staged, chunk, write_arrays);
            // The geometry pass, or the release before it, may have closed a file that holds no
            // payload for the selected cells.
            if (read == StagedChunkRead::closed && chunk.payload_record_count == 0) {
                // Nothing but rectangles, which only move the logical counts on.
                coordinate_base += implicit_coordinates * chunk.record_count;
                // A chunk of 3 rectangles adds 12 to each base, the same as visiting them one by
                // one.
                mesh_base += implicit_mesh_vertices * chunk.record_count;
                continue;
            }
            if (read != StagedChunkRead::records) return false;
        }
    }
    cursor.finish();
    return true;
}

// Copies count fixed-size elements from a scratch file into the spatial index section, a block at
// a time. Element numbers start at first_element, which is also the cursor's base, so the first
// chunk's offset is exactly section_offset.
bool copy_spill_file_chunks(std::FILE* scratch, SidecarWriter& writer, uint32_t element_type, uint64_t element_size,
                            uint64_t count, uint64_t section_offset, uint64_t first_element,
                            std::vector<SidecarChunk>& chunks) {
    // The block length comes from the caller's element size, but the cursor computes offsets and
    // chunk sizes from the format's, so the two must agree. Zero is refused before it can be a
    // divisor.
    if (!scratch || element_size == 0 || element_size != sidecar_element_size(sidecar_section_spatial_index, element_type))
        return false;
    // A stream that was just written must be flushed or repositioned before it is read, and the
    // copy has to start at the first byte.
    if (std::fflush(scratch) != 0 || fseeko(scratch, 0, SEEK_SET) != 0) return false;
    SidecarChunkCursor cursor(writer, chunks, sidecar_section_spatial_index, element_type, first_element,
                              section_offset);
    // Only whole elements count: a limit of 100 bytes with 24-byte elements would give blocks of
    // 4.
    const uint64_t block = sidecar_chunk_byte_limit / element_size;
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < count;) {
        // The last block may be short: 10 elements in blocks of 4 are copied as 4, 4 and 2.
        const uint64_t n = std::min(block, count - done);
        bytes.resize(n * element_size);
        if (std::fread(bytes.data(), 1, bytes.size(), scratch) != bytes.size()) return false;
        // Called once per block, so a chunk can end only between blocks. When the cursor's
        // capacity equals the block, each full block becomes one chunk.
        cursor.begin_element(first_element + done);
        if (!writer.write_bytes(bytes.data(), bytes.size())) return false;
        cursor.end_elements(n);
        done += n;
    }
    cursor.finish();
    return true;
}

}  // namespace tessel
