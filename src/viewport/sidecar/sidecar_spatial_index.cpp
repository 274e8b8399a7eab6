// The spatial index of a sidecar, built from the staged geometry into two scratch files before anything is written.
#include <algorithm>
#include <cmath>

#include "core/anonymous_file.hpp"
#include "core/byte_order.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/sidecar/sidecar_file_writer.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

constexpr uint64_t max_buckets = 131072;
constexpr uint64_t geometries_per_bucket = 64;
// Geometries touching more buckets than this go on the cell's spill list instead.
constexpr uint64_t max_listed_buckets = 4;

// The bucket of coordinate `v` among `slots` equal slots over [lo, hi] (lo < hi), clamped to the
// border slots; in extended precision so that no coordinate pair overflows.
uint64_t slot_of(int64_t v, int64_t lo, int64_t hi, uint64_t slots) {
    const long double t = ((long double)v - (long double)lo) / ((long double)hi - (long double)lo);
    if (t <= 0) return 0;
    if (t >= 1) return slots - 1;
    return std::min<uint64_t>(uint64_t(std::floor(t * (long double)slots)), slots - 1);
}

bool put_u64(std::FILE* file, uint64_t value) {
    uint8_t bytes[8];
    store_le(bytes, value);
    return std::fwrite(bytes, 1, 8, file) == 8;
}

}  // namespace

SidecarSpatialScratch::~SidecarSpatialScratch() {
    if (heads) std::fclose(heads);
    if (entries) std::fclose(entries);
}

SidecarGridShape sidecar_grid_shape(uint64_t geometries, long double width, long double height) {
    if (geometries == 0) return {};
    const uint64_t target = geometries <= geometries_per_bucket
                                ? 1
                                : std::min(geometries / geometries_per_bucket +
                                               (geometries % geometries_per_bucket != 0 ? 1 : 0),
                                           max_buckets);
    width = std::max<long double>(width, 1);
    height = std::max<long double>(height, 1);
    // At most sqrt(2^17 · 2^64), so the columns fit easily.
    const long double columns_wanted = std::ceil(std::sqrt((long double)target * width / height));
    SidecarGridShape shape;
    shape.columns = columns_wanted < 1 ? 1 : uint64_t(columns_wanted);
    shape.rows = std::max<uint64_t>((target + shape.columns - 1) / shape.columns, 1);
    // Taking one column (or row) away at a time, columns first while there are at least as many as
    // rows, stops at the first count where the grid fits or the other side becomes the larger;
    // each step below jumps straight there, so a very wide cell takes no more than a few steps.
    while ((unsigned __int128)shape.columns * shape.rows > max_buckets) {
        if (shape.columns >= shape.rows)
            shape.columns = std::max(max_buckets / shape.rows, shape.rows - 1);
        else
            shape.rows = std::max(max_buckets / shape.columns, shape.columns);
    }
    return shape;
}

bool build_sidecar_spatial_index(const SidecarStagedScene& staged, const ViewportScene& scene,
                                 SidecarSpatialScratch& out) {
    out.heads = open_anonymous_temporary_file();
    out.entries = open_anonymous_temporary_file();
    if (!out.heads || !out.entries || staged.cell_count() != scene.cells.size()) return false;
    uint64_t geometry = 0;
    std::vector<int64_t> heads;
    out.grids.reserve(scene.cells.size());
    for (uint64_t p = 0; p < scene.cells.size(); ++p) {
        const ViewportCellRecord& cell = scene.cells[p];
        const StagedCellSummary& summary = staged.cell(p);
        const uint64_t count = cell.geometry_range.count;
        if (cell.geometry_range.first != geometry || summary.geometry_count != count) return false;
        ViewportCellGrid grid;
        grid.first_bucket = out.bucket_count;
        grid.first_entry = out.entry_count;
        if (count == 0) {
            out.grids.push_back(grid);
            continue;
        }
        const Box2i& box = cell.bounds;
        const SidecarGridShape shape = sidecar_grid_shape(count, (long double)box.max[0] - (long double)box.min[0],
                                                          (long double)box.max[1] - (long double)box.min[1]);
        heads.assign(shape.columns * shape.rows, -1);
        int64_t spill = -1;
        const uint64_t end = geometry + count;
        for (const StagingChunk& chunk : summary.chunks) {
            const auto index_record = [&](const StagedGeometry& record) {
                if (geometry == end) return false;
                const Box2i& b = record.bounds;
                uint64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
                if (shape.columns > 1 && box.min[0] < box.max[0]) {
                    c0 = slot_of(b.min[0], box.min[0], box.max[0], shape.columns);
                    c1 = slot_of(b.max[0], box.min[0], box.max[0], shape.columns);
                }
                if (shape.rows > 1 && box.min[1] < box.max[1]) {
                    r0 = slot_of(b.min[1], box.min[1], box.max[1], shape.rows);
                    r1 = slot_of(b.max[1], box.min[1], box.max[1], shape.rows);
                }
                if ((c1 - c0 + 1) * (r1 - r0 + 1) <= max_listed_buckets) {
                    for (uint64_t r = r0; r <= r1; ++r)
                        for (uint64_t c = c0; c <= c1; ++c) {
                            int64_t& head = heads[r * shape.columns + c];
                            if (!put_u64(out.entries, geometry) || !put_u64(out.entries, uint64_t(head))) return false;
                            head = int64_t(out.entry_count++);
                        }
                } else {
                    if (!put_u64(out.entries, geometry) || !put_u64(out.entries, uint64_t(spill))) return false;
                    spill = int64_t(out.entry_count++);
                }
                ++geometry;
                return true;
            };
            const StagedChunkRead read = read_staged_chunk(staged, chunk, index_record);
            if (read == StagedChunkRead::closed && chunk.record_count == 0 && chunk.payload_record_count == 0) continue;
            if (read != StagedChunkRead::records) return false;
        }
        if (geometry != end) return false;
        for (const int64_t head : heads)
            if (!put_u64(out.heads, uint64_t(head))) return false;
        grid.columns = uint32_t(shape.columns);
        grid.rows = uint32_t(shape.rows);
        grid.bucket_count = heads.size();
        grid.entry_count = out.entry_count - grid.first_entry;
        grid.overflow_head = spill;
        out.bucket_count += heads.size();
        out.grids.push_back(grid);
    }
    return std::fflush(out.heads) == 0 && std::fflush(out.entries) == 0;
}

}  // namespace tessel
