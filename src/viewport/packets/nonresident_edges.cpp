// Gathers the outline edges of nonresident cells, cell by cell, within the section's fixed limits.
#include "viewport/packets/nonresident_edges.hpp"

#include <cmath>
#include <limits>

#include "core/byte_order.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Collects the outline edges of cells that hold geometry but have no geometry slot, and packs them
// into one little-endian byte section. Cells are visited in id order, and each is counted first,
// then read, then appended whole or left out whole. Cell entries point into a shared run list and
// both point into a shared edge list, so those lists grow together and only after a cell has
// passed its checks. Limits merely leave cells out, while a sidecar failure or an unusable layer
// discards the whole result.
constexpr uint64_t header_size = 32;
constexpr uint64_t layer_number_limit = uint64_t(1) << 31;
// Compared as a double before narrowing, because converting a double beyond the float range is
// undefined behaviour.
constexpr double f32_max = 3.4028234663852886e38;

// A stretch of consecutive edges on one layer; first_edge counts from the start of the section's
// edge list, not from the cell's first edge.
struct Run {
    uint32_t layer = 0;
    uint32_t datatype = 0;
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    uint32_t color = 0;
};

struct CellEntry {
    uint32_t cell = 0;
    uint32_t first_run = 0;
    uint32_t run_count = 0;
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    Vector2d origin{};
};

// The writer fills 32 bytes of header, 40 per cell, 24 per run and 16 per edge, so the record size
// constants must match those widths or it would overrun or underfill the buffer.
uint64_t payload_size(uint64_t cells, uint64_t runs, uint64_t edges) {
    return header_size + nonresident_cell_record_size * cells + nonresident_run_record_size * runs +
           nonresident_edge_record_size * edges;
}

// The single-precision form of a coordinate; false when it has none.
bool to_f32(double value, float& out) {
    if (!std::isfinite(value) || value > f32_max || value < -f32_max) return false;
    out = float(value);
    return true;
}

class EdgeGatherer {
public:
    EdgeGatherer(const ViewportScene& scene, ErrorHandler& errors) : scene_(scene), errors_(errors) {}

    bool run() {
        uint64_t scanned = 0;
        for (uint64_t id = 0; id < scene_.cells.size(); ++id) {
            const ViewportCellRecord& cell = scene_.cells[id];
            const uint64_t count = cell.geometry_range.count;
            // The id is stored in 32 bits, so cells beyond that range are passed over.
            if (count == 0 || count > nonresident_max_cell_geometries || cell.geometry_slot >= 0 ||
                id > std::numeric_limits<uint32_t>::max())
                continue;
            // Ends the scan instead of skipping the cell, so later, smaller cells are not tried,
            // but those already gathered are kept. The subtraction cannot wrap because scanned
            // never passes the limit.
            if (count > nonresident_max_scanned_geometries - scanned) break;
            // Charged before the cell is examined, so a cell that is then left out still uses up
            // the scan budget.
            scanned += count;
            bool failed = false;
            add_cell(id, cell, failed);
            if (failed) return false;
        }
        return true;
    }

    std::vector<uint8_t> payload() const {
        std::vector<uint8_t> out(payload_size(cells_.size(), runs_.size(), edges_.size() / 4));
        uint8_t* p = out.data();
        const uint32_t header[8] = {uint32_t(cells_.size()),       uint32_t(runs_.size()),
                                    uint32_t(edges_.size() / 4),   nonresident_cell_record_size,
                                    nonresident_run_record_size,   nonresident_edge_record_size,
                                    nonresident_max_cell_edges,    nonresident_max_section_bytes};
        for (const uint32_t value : header) p = put(p, value);
        for (const CellEntry& c : cells_) {
            for (const uint32_t value : {c.cell, 1u, c.first_run, c.run_count, c.first_edge, c.edge_count})
                p = put(p, value);
            store_le_f64(p, c.origin[0]);
            store_le_f64(p + 8, c.origin[1]);
            p += 16;
        }
        for (const Run& r : runs_)
            for (const uint32_t value : {r.layer, r.datatype, r.first_edge, r.edge_count, r.color, 0u}) p = put(p, value);
        for (const float value : edges_) {
            store_le_f32(p, value);
            p += 4;
        }
        return out;
    }

private:
    static uint8_t* put(uint8_t* p, uint32_t value) {
        store_le(p, value);
        return p + 4;
    }

    // Appends the cell when it fits; `failed` after an error has been reported.
    void add_cell(uint64_t id, const ViewportCellRecord& cell, bool& failed) {
        const ViewportRange range = cell.geometry_range;
        // First pass: records and layers only, to decide whether the cell fits before any vertex
        // is read.
        cell_runs_.clear();
        uint64_t cell_edges = 0;
        bool have_previous = false;
        uint64_t previous_layer = 0;
        for (uint64_t k = 0; k < range.count; ++k) {
            const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + k);
            if (!scene_.check_sidecar(errors_)) return void(failed = true);
            if (geometry.layer >= scene_.layers.size()) {
                report("Viewport nonresident edge layer index exceeds the packet limit.");
                return void(failed = true);
            }
            const ViewportLayerRecord& layer = scene_.layers[geometry.layer];
            if (layer.layer.layer >= layer_number_limit || layer.layer.datatype >= layer_number_limit) {
                report("Viewport nonresident edge layer exceeds the packet limit.");
                return void(failed = true);
            }
            const uint64_t edges = geometry.edge_range.count;
            // Leaves the cell out without an error. Checking before adding keeps cell_edges within
            // the limit, so neither the subtraction nor the 32-bit casts below can wrap.
            if (edges > nonresident_max_cell_edges - cell_edges) return;
            // Skipped before previous_layer is updated, so a record without edges does not split a
            // run: layers 5, 7 (no edges), 5 give one run.
            if (edges == 0) continue;
            if (have_previous && previous_layer == geometry.layer) {
                cell_runs_.back().edge_count += uint32_t(edges);
            } else {
                const uint32_t color = uint32_t(layer.color[0]) | uint32_t(layer.color[1]) << 8 |
                                       uint32_t(layer.color[2]) << 16;
                // With 10 edges already stored, records of 3 and 2 edges on one layer and 4 on the
                // next give runs starting at 10 and 15, with counts 5 and 4.
                cell_runs_.push_back({layer.layer.layer, layer.layer.datatype,
                                      uint32_t(edges_.size() / 4 + cell_edges), uint32_t(edges), color});
            }
            cell_edges += edges;
            have_previous = true;
            previous_layer = geometry.layer;
        }
        if (cell_edges == 0) return;
        // Nothing shared has changed yet, so the cell drops out cleanly and a smaller one after it
        // may still fit.
        if (payload_size(cells_.size() + 1, runs_.size() + cell_runs_.size(), edges_.size() / 4 + cell_edges) >
            nonresident_max_section_bytes)
            return;

        // Subtracting the centre in double precision keeps fine detail: near 100000 a float steps
        // by about 0.008, so an offset of 0.001 would be lost without it.
        const Vector2d origin = cell.bounds_valid ? box_center_microns(cell.bounds) : Vector2d{};
        // Second pass: the vertices, into a buffer of exactly the counted size.
        cell_coordinates_.clear();
        cell_coordinates_.reserve(cell_edges * 4);
        for (uint64_t k = 0; k < range.count; ++k) {
            const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + k);
            if (!scene_.check_sidecar(errors_)) return void(failed = true);
            for (uint64_t e = 0; e < geometry.edge_range.count; ++e) {
                const ViewportEdge edge = scene_.edge(geometry.edge_range.first + e);
                // Checked after each read, so indices from a failed read are never used to fetch
                // vertices.
                if (!scene_.check_sidecar(errors_)) return void(failed = true);
                const Vector2d from = scene_.mesh_vertex(edge[0]);
                if (!scene_.check_sidecar(errors_)) return void(failed = true);
                const Vector2d to = scene_.mesh_vertex(edge[1]);
                if (!scene_.check_sidecar(errors_)) return void(failed = true);
                if (cell_coordinates_.size() == cell_edges * 4) return;  // more edges than counted
                float values[4];
                // A coordinate with no finite float form drops the whole cell, without reporting
                // an error.
                if (!to_f32(from[0] / units_per_user_length - origin[0], values[0]) ||
                    !to_f32(from[1] / units_per_user_length - origin[1], values[1]) ||
                    !to_f32(to[0] / units_per_user_length - origin[0], values[2]) ||
                    !to_f32(to[1] / units_per_user_length - origin[1], values[3]))
                    return;
                cell_coordinates_.insert(cell_coordinates_.end(), values, values + 4);
            }
        }
        if (cell_coordinates_.size() != cell_edges * 4) return;

        // Must come before the two inserts, since the current list sizes are the cell's first run
        // and first edge.
        cells_.push_back({uint32_t(id), uint32_t(runs_.size()), uint32_t(cell_runs_.size()), uint32_t(edges_.size() / 4),
                          uint32_t(cell_edges), origin});
        runs_.insert(runs_.end(), cell_runs_.begin(), cell_runs_.end());
        edges_.insert(edges_.end(), cell_coordinates_.begin(), cell_coordinates_.end());
    }

    void report(const char* message) {
        // Keeps the first error when one is already recorded.
        if (!errors_.has_error()) errors_.error(message);
    }

    const ViewportScene& scene_;
    ErrorHandler& errors_;
    std::vector<CellEntry> cells_;
    std::vector<Run> runs_;
    std::vector<float> edges_;  // four per edge
    // Scratch lists for the cell in progress, cleared and reused so their storage carries over
    // between cells.
    std::vector<Run> cell_runs_;
    std::vector<float> cell_coordinates_;
};

}  // namespace

std::vector<uint8_t> write_nonresident_edge_layers(const ViewportScene& scene, ErrorHandler& errors) {
    EdgeGatherer gatherer(scene, errors);
    // Failure gives an empty vector, whereas a scene with no qualifying cells still gives a
    // 32-byte header with zero counts.
    if (!gatherer.run()) return {};
    return gatherer.payload();
}

}  // namespace tessel
