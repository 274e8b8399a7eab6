// Writes the atlas recipe section from the recipe plan, sized before it is written.
#include "viewport/packets/atlas_recipe_section.hpp"


#include "core/byte_appender.hpp"
#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "viewport/packets/atlas_recipe_plan.hpp"
#include "viewport/packets/cell_coverage.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Turns the recipe plan into the atlas recipe section. A first pass over the planned placements
// checks their ranges and decides which point lists fit, which fixes the exact size; then the
// header, cell records, placement records and points are written in that order. The passes share
// the plan's order and the `included` flags, and the point offsets in the placement records are
// right only while both stay the same from pass to pass. Each scene read is followed by a check
// that ends the call with an empty section.
constexpr uint64_t header_size = 40;
constexpr uint64_t u32_limit = 0xFFFFFFFF;

std::vector<uint8_t> fail(ErrorHandler& errors, const char* message) {
    // A message that is already there is kept, so the first error wins.
    if (!errors.has_error()) errors.error(message);
    return {};
}

}  // namespace

std::vector<uint8_t> write_atlas_recipe_section(const ViewportScene& scene, ErrorHandler& errors) {
    const uint64_t cell_count = scene.cells.size();
    if (cell_count > u32_limit) return fail(errors, "Viewport atlas recipe count exceeds the packet limit.");
    const AtlasRecipePlan plan = atlas_recipe_plan(scene);
    // The plan itself reports nothing: after a failed read it comes back incomplete, and this
    // check is what stops it from being used.
    if (!scene.check_sidecar(errors)) return {};
    const uint64_t placement_count = plan.placements.size();

    // Which point lists fit, decided before anything is written.
    std::vector<bool> included(placement_count, false);
    uint64_t point_count = 0;
    for (uint64_t k = 0; k < placement_count; ++k) {
        const ViewportPlacementRecord placement = scene.placement_record(plan.placements[k]);
        if (!scene.check_sidecar(errors)) return {};
        const uint64_t points = placement.point_range.count;
        if (placement.child_cell > u32_limit || points > u32_limit)
            return fail(errors, "Viewport atlas placement exceeds the packet limit.");
        // Lists are taken greedily. After fifteen lists of 4,096 points (61,440) one of 3,000
        // still fits, the next of 2,000 does not, and one of 1,000 after it does, for 65,440 in
        // all. The subtraction cannot wrap, since point_count stays within the limit.
        if (placement.repetition_kind == viewport_repetition_points && points <= atlas_max_placement_points &&
            points <= atlas_max_points - point_count) {
            included[k] = true;
            point_count += points;
        }
    }

    std::vector<uint8_t> out;
    // Two cells, one placement and three points take 40 + 144 + 112 + 48 = 344 bytes.
    out.reserve(header_size + atlas_recipe_record_size * cell_count + atlas_placement_record_size * placement_count +
                atlas_point_record_size * point_count);
    ByteAppender w(out);
    for (const uint64_t value : {cell_count, placement_count, point_count, uint64_t(atlas_recipe_record_size),
                                 uint64_t(atlas_placement_record_size), uint64_t(atlas_point_record_size),
                                 atlas_max_cell_placements, atlas_max_placements, atlas_max_placement_points,
                                 atlas_max_points})
        w.u32(uint32_t(value));

    for (uint64_t c = 0; c < cell_count; ++c) {
        const ViewportCellRecord& cell = scene.cells[c];
        // 2^32 - 1 itself is refused as well, because it marks a nonresident cell in the record.
        if (cell.geometry_slot >= int64_t(u32_limit))
            return fail(errors, "Viewport atlas cell range exceeds the packet limit.");
        const Box2d bounds = cell.bounds_valid ? box_to_microns(cell.bounds) : Box2d{};
        const DominantLayer dominant = cell_dominant_layer(scene, cell);
        if (!scene.check_sidecar(errors)) return {};
        const AtlasRecipeEntry& entry = plan.entries[c];
        const bool resident = cell.geometry_slot >= 0;
        for (const double v : {bounds.min[0], bounds.min[1], bounds.max[0], bounds.max[1]}) w.f64(v);
        w.u32(resident ? uint32_t(cell.geometry_slot) : uint32_t(u32_limit));
        w.u32(dominant.layer);
        w.u32(dominant.datatype);
        // A resident recipe cell with bounds and geometry gets 1 + 2 + 4 + 16 = 23. Bits 4 and 8
        // do not occur together, since only nonresident cells are sampled.
        w.u8(uint8_t((cell.bounds_valid ? 1 : 0) | (cell.geometry_range.count != 0 ? 2 : 0) | (resident ? 4 : 0) |
                     (dominant.sampled ? 8 : 0) | (entry.recipe ? 16 : 0)));
        // Fills the flag byte up to four bytes, which the 72-byte record size counts on.
        for (int k = 0; k < 3; ++k) w.u8(0);
        // Both fit: the plan's list holds at most 65,536 placements.
        w.u32(uint32_t(entry.first));
        w.u32(uint32_t(entry.count));
        w.u64(cell.geometry_range.count);
        w.f32(dominant.coverage);
        w.u32(0);
    }

    uint64_t first_point = 0;
    for (uint64_t k = 0; k < placement_count; ++k) {
        const ViewportPlacementRecord placement = scene.placement_record(plan.placements[k]);
        if (!scene.check_sidecar(errors)) return {};
        const bool points = placement.repetition_kind == viewport_repetition_points;
        const uint64_t taken = included[k] ? placement.point_range.count : 0;
        const Affine2 linear = placement_linear_transform(placement);
        w.u32(uint32_t(placement.child_cell));
        w.u32(placement.repetition_kind);
        w.u32(points && !included[k] ? 2 : 1);
        // Grows only by the points really included. Lists of 3, 5,000 and 2 points, the middle one
        // over the limit, get first points 0, 3, 3 and counts 3, 0, 2.
        w.u32(uint32_t(first_point));
        w.u32(uint32_t(taken));
        w.u32(points ? uint32_t(placement.point_range.count) : 0);
        w.u32(placement.columns);
        w.u32(placement.rows);
        // `c` goes before `b` because the matrix is sent column after column.
        for (const double v : {linear.a, linear.c, linear.b, linear.d}) w.f64(v);
        // A point list is placed from its integer origin, which its point records are offsets
        // from; a grid is placed from its base and the steps that follow.
        if (points) {
            w.f64(double(placement.origin[0]) * user_length_per_unit);
            w.f64(double(placement.origin[1]) * user_length_per_unit);
        } else {
            w.f64(placement.base[0] / units_per_user_length);
            w.f64(placement.base[1] / units_per_user_length);
        }
        for (const double v : {placement.column_step[0], placement.column_step[1], placement.row_step[0],
                               placement.row_step[1]})
            w.f64(v / units_per_user_length);
        first_point += taken;
    }

    // Runs in the same order as the placement records and skips the same lists, so that each list
    // starts at the first point given for it.
    for (uint64_t k = 0; k < placement_count; ++k) {
        if (!included[k]) continue;
        const ViewportPlacementRecord placement = scene.placement_record(plan.placements[k]);
        if (!scene.check_sidecar(errors)) return {};
        for (uint64_t i = 0; i < placement.point_range.count; ++i) {
            Vector2i origin;
            // Called only for its range check: the origin is not written, but a point whose origin
            // cannot be represented must end the section.
            if (!scene.instance_origin(placement, 0, 0, i, origin)) {
                scene.check_sidecar(errors);
                return {};
            }
            const Vector2i offset = scene.repetition_point(placement.point_range.first + i);
            if (!scene.check_sidecar(errors)) return {};
            w.f64(double(offset[0]) / units_per_user_length);
            w.f64(double(offset[1]) / units_per_user_length);
        }
    }
    return out;
}

}  // namespace tessel
