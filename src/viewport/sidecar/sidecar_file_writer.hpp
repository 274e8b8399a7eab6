// Writing a streamed viewport scene into its sidecar, and the passes over the staged geometry that the writer makes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

class SidecarWriter;
class ViewportGeometryStaging;
class ViewportScene;
class ViewportSceneBuilder;
struct StagedCellSummary;
struct StagedGeometry;
struct StagingChunk;

// Writes `scene`, freshly built by `builder` from a streamed layout whose geometry still lies in
// `staging`, into the sidecar `path` and publishes it there by one rename; true only once it is
// published. `source` is what the file was made from (path, size and write time of the layout as
// read before streaming, the top-cell request, the technology fingerprint); its resolved top-cell
// name is taken from the scene. Scene cell p is builder cell `builder.selected_cells[p]`, whose
// staged geometry is its geometry range in the scene; layers map through `builder.layer_indices`.
// Reports nothing: every failure (staging damage, a scene whose tables do not fit its staging, a
// count that overflows, a placement cycle, a failed write or rename) returns false, removes the
// temporary file and leaves an older file under `path` as it was. Consumes the staging: files may
// be closed afterwards, and the staging must not be written from again. Geometry is streamed from
// the staging files one staging chunk at a time and never held whole; one thread.
bool write_viewport_sidecar(const ViewportSceneBuilder& builder, ViewportGeometryStaging& staging,
                            const std::string& path, const ViewportScene& scene, const SidecarSource& source);

// --- the writer's steps, for the writer and its tests --------------------------------------------

// The staged geometry of a scene being written, cell by cell in scene order.
struct SidecarStagedScene {
    const ViewportSceneBuilder& builder;
    ViewportGeometryStaging& staging;
    // The staged summary of scene cell `cell` (an empty one for a cell that staged nothing).
    const StagedCellSummary& cell(uint64_t cell) const;
    uint64_t cell_count() const;
};

// The records of one staging chunk, read back and checked, each handed to `visit` as it is read
// (`ViewportGeometryStaging::visit_chunk`); `closed`, with nothing visited, when its staging file
// was already closed (the caller decides whether the chunk could still be needed); `failed` also
// when `visit` returned false.
enum class StagedChunkRead { records, closed, failed };
StagedChunkRead read_staged_chunk(const SidecarStagedScene& staged, const StagingChunk& chunk,
                                  const std::function<bool(const StagedGeometry&)>& visit);

// The columns and rows of a cell's spatial grid for `geometries` geometries over a box `width` ×
// `height` (each taken as at least 1): about 64 geometries a bucket, at most 131,072 buckets, the
// buckets near square in the box's shape; 0 × 0 without geometry.
struct SidecarGridShape {
    uint64_t columns = 0;
    uint64_t rows = 0;
};
SidecarGridShape sidecar_grid_shape(uint64_t geometries, long double width, long double height);

// The spatial index of all cells: bucket heads (8 bytes each, all ones for an empty bucket) and
// entries ({geometry, next}, 16 bytes each) in two anonymous scratch files, and one grid per cell.
// A geometry that touches at most four buckets is listed in each of them; any other goes on the
// cell's spill list. Closes its files when it goes.
struct SidecarSpatialScratch {
    std::FILE* heads = nullptr;
    std::FILE* entries = nullptr;
    uint64_t bucket_count = 0;
    uint64_t entry_count = 0;
    std::vector<ViewportCellGrid> grids;

    SidecarSpatialScratch() = default;
    SidecarSpatialScratch(const SidecarSpatialScratch&) = delete;
    SidecarSpatialScratch& operator=(const SidecarSpatialScratch&) = delete;
    ~SidecarSpatialScratch();
};
// False for a scratch file that cannot be made or written, staging damage, or a cell whose staged
// records do not number its geometry range.
bool build_sidecar_spatial_index(const SidecarStagedScene& staged, const ViewportScene& scene,
                                 SidecarSpatialScratch& out);

// Counts each staging file's pending records (those of the scene's cells) and closes every file
// that no cell needs.
void release_unneeded_staging_files(const SidecarStagedScene& staged);

// Section 5 at the writer's position: one 144-byte record per staged geometry, scene cell p's
// records naming cell p; one descriptor per chunk appended to `chunks`. Closes each staging file
// after its last record when no payload pass needs it. False on any failure.
bool write_geometry_section(const SidecarStagedScene& staged, SidecarWriter& writer,
                            std::vector<SidecarChunk>& chunks);

// One of sections 9 to 13 (`array` 0 coordinates, 1 ring ends, 2 mesh vertices, 3 triangles,
// 4 edges): the stored elements of every geometry that is not an implicit rectangle, in geometry
// order, ring ends and mesh indices counted logically. False on any failure.
bool write_payload_section(const SidecarStagedScene& staged, uint32_t array, SidecarWriter& writer,
                           std::vector<SidecarChunk>& chunks);

// Copies `count` elements of `element_size` bytes from the scratch file into section 15 as chunks
// of element type `element_type`, numbered from `first_element` at byte `section_offset` of the
// section. False for a short read or a failed write.
bool copy_spill_file_chunks(std::FILE* scratch, SidecarWriter& writer, uint32_t element_type, uint64_t element_size,
                            uint64_t count, uint64_t section_offset, uint64_t first_element,
                            std::vector<SidecarChunk>& chunks);

}  // namespace tessel
