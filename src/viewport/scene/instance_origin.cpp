// Where one instance of a placement's repetition sits, without trusting the repetition's numbers.
#include "core/units.hpp"
#include "viewport/scene/scene_builder_units.hpp"
#include "viewport/sidecar/sidecar_failure.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Turns a repetition kind and an instance index into one scene position: grids use `column` and
// `row`, point lists use `point`, and the arguments meant for the other kind are ignored. An index
// out of range, a sum outside int64 or a kind that is neither of the two marks the sidecar failed
// through `fail`. `out` is written only on success, since both branches build a local `position`
// first.
bool ViewportScene::instance_origin(const ViewportPlacementRecord& placement, uint32_t column, uint32_t row,
                                    uint64_t point, Vector2i& out) const {
    const auto fail = [this] {
        return mark_sidecar_failed(SidecarCheck::instance_position, sidecar_section_placements, sidecar_no_record);
    };
    if (placement.repetition_kind == viewport_repetition_grid) {
        if (column >= placement.columns || row >= placement.rows) return fail();
        const double x = column * placement.column_step[0] + placement.base[0] + row * placement.row_step[0];
        const double y = column * placement.column_step[1] + placement.base[1] + row * placement.row_step[1];
        Vector2i position;
        if (round_to_int64(x, position[0]) != Rounding::ok || round_to_int64(y, position[1]) != Rounding::ok) {
            return fail();
        }
        out = position;
        return true;
    }
    if (placement.repetition_kind == viewport_repetition_points) {
        const ViewportRange points = placement.point_range;
        // The second test keeps `points.first + point` below from wrapping round to a small, wrong
        // index.
        if (point >= points.count || points.first > UINT64_MAX - point) return fail();
        Vector2i offset;
        if (!read_repetition_point(points.first + point, offset) || !sidecar_valid()) return fail();
        Vector2i position;
        // On overflow the builtin stores the wrapped sum, which stays in `position`.
        if (__builtin_add_overflow(placement.origin[0], offset[0], &position[0]) ||
            __builtin_add_overflow(placement.origin[1], offset[1], &position[1])) {
            return fail();
        }
        out = position;
        return true;
    }
    return fail();
}

}  // namespace tessel
