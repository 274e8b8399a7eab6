// Writes the assets packet: the resident cells' meshes and outlines, then the sections that describe
// every cell for the viewer's overlays, atlas and far-away outlines.
#include "viewport/packets/assets_packet.hpp"

#include <array>
#include <limits>

#include "core/bounded_byte_writer.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "viewport/packets/atlas_recipe_section.hpp"
#include "viewport/packets/nonresident_edges.hpp"
#include "viewport/packets/overlay_definitions.hpp"
#include "viewport/packets/packet_frame.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Puts the assets packet together from four sections, of which the resident one is built here by
// ResidentAssets. That class reads the scene twice: the first reading counts vertices and layer
// runs into the shared slot and run lists, so the exact size is known and checked before anything
// is allocated, and the second fills the buffer. The order matters, because the slot records set
// the centres that the vertex positions are then taken relative to. A failed step returns false up
// the chain, and write_assets_packet turns that into an empty packet.
constexpr uint64_t u32_limit = std::numeric_limits<uint32_t>::max();
// Tested per run and lower than the u32 limit on the totals, so it can be hit first: 715,827,882
// triangles (2,147,483,646 vertices) fit in one run, one more triangle does not.
constexpr uint64_t run_vertex_limit = 2147483647;
// Exclusive, unlike the two limits above: 2,147,483,647 passes and 2,147,483,648 is refused.
constexpr uint64_t layer_number_limit = uint64_t(1) << 31;

// Consecutive geometries of one slot on the same layer record. Layers 3, 3, 5, 3 make three runs,
// since the last 3 does not rejoin the first. A geometry without triangles or edges still opens or
// continues a run.
struct Run {
    uint64_t layer = 0;  // layer record index
    uint64_t triangle_vertices = 0;
    uint64_t edge_vertices = 0;
};

// A resident cell and its share of the vertex blocks. The ranges are filled by count_runs, and
// `centre` only by write_slot_record; it stays (0, 0) for a cell without valid bounds.
struct Slot {
    // Points into the scene's own cell list, which must not change while the packet is written.
    const ViewportCellRecord* cell = nullptr;
    uint64_t first_triangle_vertex = 0;
    uint64_t triangle_vertices = 0;
    uint64_t first_edge_vertex = 0;
    uint64_t edge_vertices = 0;
    uint64_t first_run = 0;  // into the flat run list
    uint64_t run_count = 0;
    Vector2d centre{};
};

// Scales 0..255 to 0..1: a component of 51 becomes 0.2 and 255 becomes exactly 1.
std::array<float, 3> layer_colour(const ViewportLayerRecord& layer) {
    return {float(layer.color[0]) / 255.0f, float(layer.color[1]) / 255.0f, float(layer.color[2]) / 255.0f};
}

// Good for one write call per object: the slot and run lists are appended to and not cleared, so a
// second call would count everything twice.
class ResidentAssets {
public:
    ResidentAssets(const ViewportScene& scene, ErrorHandler& errors) : scene_(scene), errors_(errors) {}

    // Section 1 into `out`; false when the call must end (an error is reported, or the silent case
    // of a bad layer index in memory).
    bool write(std::vector<uint8_t>& out) {
        if (!collect_slots() || !count_runs()) return false;
        // 16 is the four counts S, T, E and R; 68 is two 8-byte ranges, the 48-byte record and a
        // 4-byte run count; 20 is a position (8) and a colour (12). One slot with one triangle and
        // three edges on one layer gives 16 + 68 + 20 * (3 + 6) + 16 = 280. The counts are each
        // within a u32 by now, so the sum cannot wrap.
        const uint64_t size = 16 + 68 * slots_.size() + 20 * (triangle_vertices_ + edge_vertices_) + 16 * runs_.size();
        if (size > resident_assets_max_bytes) return report("Viewport asset packet is too large.");
        out.assign(size, 0);
        // Bounded, so that a scene whose second reading disagrees with its first cannot write outside the
        // section.
        BoundedByteWriter r(out.data(), size);
        // The narrowing casts here and below lose nothing, because collect_slots and count_runs
        // refused larger values.
        r.u32(uint32_t(slots_.size()));
        r.u32(uint32_t(triangle_vertices_));
        r.u32(uint32_t(edge_vertices_));
        for (const Slot& s : slots_) r.u32(uint32_t(s.first_triangle_vertex)), r.u32(uint32_t(s.triangle_vertices));
        for (const Slot& s : slots_) r.u32(uint32_t(s.first_edge_vertex)), r.u32(uint32_t(s.edge_vertices));
        // Must come before the vertices: this loop also stores each slot's centre, hence the
        // non-const reference.
        for (Slot& s : slots_)
            if (!write_slot_record(s, r)) return false;
        if (!write_vertices(r, false) || !write_vertices(r, true)) return false;
        r.u32(uint32_t(runs_.size()));
        for (const Slot& s : slots_) r.u32(uint32_t(s.run_count));
        for (const Run& run : runs_) {
            // The slot records checked only the first run of each slot, so the index is tested
            // again for each run before it is used.
            if (run.layer >= scene_.layers.size()) return damaged();
            const ViewportLayerRecord& layer = scene_.layers[run.layer];
            if (layer.layer.layer >= layer_number_limit || layer.layer.datatype >= layer_number_limit)
                return report("Viewport layer exceeds the packet limit.");
            r.u32(layer.layer.layer);
            r.u32(layer.layer.datatype);
            r.u32(uint32_t(run.triangle_vertices));
            r.u32(uint32_t(run.edge_vertices));
        }
        // A second reading that yields fewer vertices than the first would leave zero bytes at the
        // end, so a section that is not filled counts as damage too.
        if (!r.full()) return damaged();
        return true;
    }

private:
    bool report(const char* message) {
        errors_.error(message);
        return false;
    }

    // A read that contradicts the scene's own tables: a mapped scene fails with its sidecar message,
    // an in-memory one ends the call without a message.
    bool damaged() {
        scene_.mark_sidecar_failed();
        scene_.check_sidecar(errors_);
        return false;
    }

    bool collect_slots() {
        uint64_t resident = 0;
        // Counted first so that the limit is tested before memory is reserved. Slots follow cell
        // order; the value of geometry_slot is only tested for its sign here, while the recipe
        // section sends the value itself.
        for (const ViewportCellRecord& cell : scene_.cells)
            if (cell.geometry_slot >= 0) ++resident;
        if (resident > u32_limit) return report("Viewport asset slot count exceeds the packet limit.");
        slots_.reserve(resident);
        for (const ViewportCellRecord& cell : scene_.cells)
            if (cell.geometry_slot >= 0) slots_.push_back(Slot{.cell = &cell});
        return true;
    }

    bool count_runs() {
        uint64_t t = 0;
        uint64_t e = 0;
        for (Slot& slot : slots_) {
            // The running totals become the slot's start, so the slots' ranges lie end to end:
            // slots of 6 and 9 triangle vertices start at 0 and 6.
            slot.first_triangle_vertex = t;
            slot.first_edge_vertex = e;
            slot.first_run = runs_.size();
            const ViewportRange range = slot.cell->geometry_range;
            for (uint64_t k = 0; k < range.count; ++k) {
                const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + k);
                if (!scene_.check_sidecar(errors_)) return false;
                // A triangle or edge count near 2^64 would wrap when tripled; it is past the limit anyway.
                if (geometry.triangle_range.count > u32_limit || geometry.edge_range.count > u32_limit)
                    return report("Viewport asset geometry exceeds the packet limit.");
                const uint64_t tv = 3 * geometry.triangle_range.count;
                const uint64_t ev = 2 * geometry.edge_range.count;
                t += tv;
                e += ev;
                // Tested after each geometry, which keeps the totals from wrapping: each is at
                // most 2^32 - 1 before an addition and grows by less than 3 * 2^32.
                if (t > u32_limit || e > u32_limit) return report("Viewport asset geometry exceeds the packet limit.");
                // The run_count test opens a new run at each slot's first geometry, even when the
                // previous slot ended on the same layer. It also keeps back() from being called on
                // an empty list.
                if (slot.run_count == 0 || runs_.back().layer != geometry.layer) {
                    runs_.push_back(Run{.layer = geometry.layer});
                    ++slot.run_count;
                }
                Run& run = runs_.back();
                if (run.triangle_vertices + tv > run_vertex_limit || run.edge_vertices + ev > run_vertex_limit)
                    return report("Viewport asset layer run exceeds the packet limit.");
                run.triangle_vertices += tv;
                run.edge_vertices += ev;
            }
            slot.triangle_vertices = t - slot.first_triangle_vertex;
            slot.edge_vertices = e - slot.first_edge_vertex;
        }
        triangle_vertices_ = t;
        edge_vertices_ = e;
        if (runs_.size() > u32_limit) return report("Viewport asset layer run count exceeds the packet limit.");
        return true;
    }

    bool write_slot_record(Slot& slot, BoundedByteWriter& r) {
        Box2d relative{};
        // Without valid bounds the centre and the relative box stay zero, and the slot's positions
        // go out as plain µm coordinates.
        if (slot.cell->bounds_valid) {
            slot.centre = box_center_microns(slot.cell->bounds);
            const Box2d bounds = box_to_microns(slot.cell->bounds);
            relative = {{bounds.min[0] - slot.centre[0], bounds.min[1] - slot.centre[1]},
                        {bounds.max[0] - slot.centre[0], bounds.max[1] - slot.centre[1]}};
        }
        // A slot without geometry has no run of its own, and first_run may then point past the
        // list or at the next slot's run, so the colour of layer record 0 is used. In a scene
        // without layers even that index fails the check below.
        const uint64_t layer = slot.run_count == 0 ? 0 : runs_[slot.first_run].layer;
        if (layer >= scene_.layers.size()) return damaged();
        r.f64(slot.centre[0]);
        r.f64(slot.centre[1]);
        r.f32(float(relative.min[0]));
        r.f32(float(relative.min[1]));
        r.f32(float(relative.max[0]));
        r.f32(float(relative.max[1]));
        r.f32(0.5f);
        for (const float channel : layer_colour(scene_.layers[layer])) r.f32(channel);
        return true;
    }

    // Positions, then colours, of the triangle vertices or (`edges`) the edge vertices of all slots.
    bool write_vertices(BoundedByteWriter& r, bool edges) {
        // All positions come before the first colour, so one vertex index works in both blocks.
        // With T = 3 the positions take 24 bytes and the colours the next 36.
        for (const Slot& slot : slots_)
            if (!write_positions(slot, r, edges)) return false;
        for (const Slot& slot : slots_)
            if (!write_colours(slot, r, edges)) return false;
        return true;
    }

    bool write_position(const Slot& slot, uint64_t vertex, BoundedByteWriter& r) {
        const Vector2d p = scene_.mesh_vertex(vertex);
        if (!scene_.check_sidecar(errors_)) return false;
        // The subtraction is done in double and only the small difference is narrowed. Near
        // 100,000 µm neighbouring floats are 0.0078 µm apart, while 5 µm from the centre they are
        // under a millionth apart. A refused write ends in damaged(), which returns false.
        return (r.f32(float(p[0] / units_per_user_length - slot.centre[0])) &&
                r.f32(float(p[1] / units_per_user_length - slot.centre[1]))) ||
               damaged();
    }

    bool write_positions(const Slot& slot, BoundedByteWriter& r, bool edges) {
        const ViewportRange range = slot.cell->geometry_range;
        for (uint64_t k = 0; k < range.count; ++k) {
            const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + k);
            if (!scene_.check_sidecar(errors_)) return false;
            const ViewportRange elements = edges ? geometry.edge_range : geometry.triangle_range;
            for (uint64_t i = 0; i < elements.count; ++i) {
                if (edges) {
                    const ViewportEdge edge = scene_.edge(elements.first + i);
                    // A failed mapped read still returns a value, so the flag is checked before
                    // the vertex indices are used for further reads.
                    if (!scene_.check_sidecar(errors_)) return false;
                    for (const uint64_t vertex : edge)
                        if (!write_position(slot, vertex, r)) return false;
                } else {
                    const ViewportTriangle triangle = scene_.triangle(elements.first + i);
                    if (!scene_.check_sidecar(errors_)) return false;
                    for (const uint64_t vertex : triangle)
                        if (!write_position(slot, vertex, r)) return false;
                }
            }
        }
        return true;
    }

    bool write_colours(const Slot& slot, BoundedByteWriter& r, bool edges) {
        const ViewportRange range = slot.cell->geometry_range;
        for (uint64_t k = 0; k < range.count; ++k) {
            const ViewportGeometryRecord geometry = scene_.geometry_record(range.first + k);
            if (!scene_.check_sidecar(errors_)) return false;
            if (geometry.layer >= scene_.layers.size()) return damaged();
            const std::array<float, 3> colour = layer_colour(scene_.layers[geometry.layer]);
            // Must give as many vertices as write_positions visits for the same geometry: three
            // per triangle, two per edge. Otherwise colours would shift against positions.
            const uint64_t vertices = edges ? 2 * geometry.edge_range.count : 3 * geometry.triangle_range.count;
            for (uint64_t v = 0; v < vertices; ++v)
                for (const float channel : colour)
                    if (!r.f32(channel)) return damaged();
        }
        return true;
    }

    const ViewportScene& scene_;
    ErrorHandler& errors_;
    std::vector<Slot> slots_;
    std::vector<Run> runs_;  // slot after slot
    // Totals over all slots, set only when count_runs has gone through every slot.
    uint64_t triangle_vertices_ = 0;
    uint64_t edge_vertices_ = 0;
};

}  // namespace

std::vector<uint8_t> write_assets_packet(const ViewportScene& scene, uint64_t generation, ErrorHandler& errors) {
    const ViewportRequestEnd end{scene, errors};
    if (!scene.check_sidecar_file(errors)) return {};
    std::vector<uint8_t> resident;
    // The result is tested rather than the error handler, because a bad layer index in an
    // in-memory scene ends the write without a message.
    if (!ResidentAssets(scene, errors).write(resident)) return {};
    const std::vector<uint8_t> overlays = write_overlay_definitions(scene, errors);
    if (errors.has_error()) return {};
    const std::vector<uint8_t> recipes = write_atlas_recipe_section(scene, errors);
    if (errors.has_error()) return {};
    const std::vector<uint8_t> edges = write_nonresident_edge_layers(scene, errors);
    if (errors.has_error()) return {};
    // Asked again after the sections have read the scene, so that a failure noticed since the
    // first check gives no packet.
    if (!scene.check_sidecar_file(errors)) return {};
    const PacketSection sections[] = {{packet_section_resident_assets, resident},
                                      {packet_section_overlay_definitions, overlays},
                                      {packet_section_atlas_recipes, recipes},
                                      {packet_section_nonresident_edges, edges}};
    return write_packet(PacketKind::assets, 0, generation, sections, errors);
}

}  // namespace tessel
