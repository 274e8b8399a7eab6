// Placement of bends and S bends between route poses, and the cells of direct port connections.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "core/copy_memo.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"

namespace tessel {

namespace {

// Places shared bend and S-bend components between route poses, and lists the grid cells that a
// direct link between two ports covers. Directions are first reduced to 0 to 359, negative ones
// included, so that the switches can match the four axis headings. The bend methods find a corner
// from the two poses, copy the stamp and move the copy there, mirrored for a right turn; S bends
// are moved to a given point instead. A heading with no placement yields the copy unmoved, never
// null. Port links are handled apart, as a straight run of cells or a generated S bend.
int32_t modulo_360(int32_t degrees) { return (degrees % 360 + 360) % 360; }

// A placement copy sharing the stamp's component. Stamps always hold a component, for which the
// shallow copy cannot fail; the plain copy only keeps a stray empty reference from becoming null.
std::shared_ptr<Reference> placement_copy(const Reference& stamp_reference) {
    CopyMemo memo;
    std::shared_ptr<Reference> copy = stamp_reference.copy(false, false, memo);
    return copy ? copy : std::make_shared<Reference>(stamp_reference);
}

int32_t sign(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

// Needs one axis-aligned end for a 45° bend. The result is positioned by its corner, which matches
// the stamp because validate_bend puts that corner at the origin.
std::shared_ptr<Reference> OpticalRouter::make_bend_reference(const Reference& stamp_reference,
                                                              int32_t first_direction, int32_t second_direction,
                                                              const Vector2i& first_point,
                                                              const Vector2i& second_point, bool right_angle) const {
    const int32_t a = modulo_360(first_direction);
    const bool axis_entry = is_axis_aligned(a);
    const Vector2i& p = axis_entry ? first_point : second_point;
    const Vector2i& q = axis_entry ? second_point : first_point;
    // The bend is laid from its axis-aligned end. A route turning from 45 to 90 is placed as if
    // run backwards from second_point, heading 270.
    const int32_t r = axis_entry ? a : modulo_360(second_direction + 180);

    std::shared_ptr<Reference> result = placement_copy(stamp_reference);
    // Wide arithmetic: path-length matching places bends between any two points, and a corner
    // that no coordinate can hold leaves the copy unplaced rather than wrapping around.
    using Wide = __int128;
    // A right angle leaves both distances at zero, so the corner is where the two port axes cross.
    // A 45° bend backs off from q by the sideways distance, since a diagonal covers equal amounts
    // on both axes.
    const Wide dx = right_angle ? 0 : (q[0] > p[0] ? Wide(q[0]) - p[0] : Wide(p[0]) - q[0]);
    const Wide dy = right_angle ? 0 : (q[1] > p[1] ? Wide(q[1]) - p[1] : Wide(p[1]) - q[1]);
    Wide corner_x = 0;
    Wide corner_y = 0;
    bool reflect = false;
    switch (r) {
        // Heading 0 from (0, 0) to (10, 4) with a 45° bend gives dy = 4 and corner (6, 0), from
        // which the diagonal meets (10, 4). The right-angle corner would be (10, 0). Here q lies
        // to the left, so nothing is mirrored.
        case 0: corner_x = q[0] - dy, corner_y = p[1], reflect = p[1] > q[1]; break;
        case 90: corner_x = p[0], corner_y = q[1] - dx, reflect = p[0] < q[0]; break;
        case 180: corner_x = q[0] + dy, corner_y = p[1], reflect = p[1] < q[1]; break;
        case 270: corner_x = p[0], corner_y = q[1] + dx, reflect = p[0] > q[0]; break;
        default: return result;  // a bend never joins two diagonal directions
    }
    constexpr Wide low = std::numeric_limits<int64_t>::min();
    constexpr Wide high = std::numeric_limits<int64_t>::max();
    if (corner_x < low || corner_x > high || corner_y < low || corner_y > high) return result;
    result->transform(Vector2i{{int64_t(corner_x), int64_t(corner_y)}}, double(r), 1.0, reflect);
    return result;
}

std::shared_ptr<Reference> OpticalRouter::make_bend90_reference(int32_t first_direction, int32_t second_direction,
                                                                const Vector2i& first_point,
                                                                const Vector2i& second_point) const {
    return make_bend_reference(bend90_stamp.reference, first_direction, second_direction, first_point, second_point,
                               true);
}

// Mirrors the copy when other_point lies to the right of the heading, seen from point. With no
// sideways difference it stays unmirrored.
std::shared_ptr<Reference> OpticalRouter::make_section_reference(const Reference& stamp_reference, int32_t direction,
                                                                 const Vector2i& point,
                                                                 const Vector2i& other_point) const {
    std::shared_ptr<Reference> result = placement_copy(stamp_reference);
    const int32_t d = modulo_360(direction);
    bool right = false;
    switch (d) {
        case 0: right = other_point[1] < point[1]; break;
        case 90: right = other_point[0] > point[0]; break;
        case 180: right = other_point[1] > point[1]; break;
        case 270: right = other_point[0] < point[0]; break;
        default: return result;  // S bends are laid along axis directions only
    }
    result->transform(point, double(d), 1.0, right);
    return result;
}

// Returns the number of cells, or 0 when the ports cannot be linked directly. The list is cleared
// first, so each early return of 0 leaves it empty rather than holding an earlier result.
int64_t OpticalRouter::connection_cells(const Port& from, const Port& to, const SBendFactory& s_bend_factory,
                                        std::vector<Cell>& cells) const {
    cells.clear();
    const PortOffset relation = port_offset(from, to);
    if (!relation.valid || relation.along < 1) return 0;

    if (relation.across == 0) {
        const Cell a = to_cells(from.center);
        const Cell b = to_cells(to.center);
        for (const Cell& c : {a, b})
            for (int axis = 0; axis < 2; ++axis)
                if (c[axis] < min_state_coordinate || c[axis] > max_state_coordinate) return 0;
        const int64_t dx = int64_t(b[0]) - a[0];
        const int64_t dy = int64_t(b[1]) - a[1];
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        // Ports far apart on a fine grid would otherwise ask for a line of unbounded size.
        if (n + 1 > max_raster_cells) return 0;
        const int32_t sx = sign(dx);
        const int32_t sy = sign(dy);
        cells.reserve(std::size_t(n + 1));
        // Both ends are included: from cell (2, 5) to (5, 5), n is 3, the steps are (1, 0) and
        // four cells are stored.
        for (int64_t i = 0; i <= n; ++i)
            cells.push_back(Cell{{static_cast<int32_t>(a[0] + i * sx), static_cast<int32_t>(a[1] + i * sy)}});
        return n + 1;
    }

    if (!s_bend_factory) return 0;
    ErrorHandler errors;
    // Errors go to a local handler, so a failing S bend means only that there is no direct link
    // and does not fail the caller's run.
    std::shared_ptr<Component> component = s_bend_factory(relation.along, relation.across, from.spec, errors);
    if (errors.has_error() || !component || component->ports.size() != 2) return 0;

    auto reference = std::make_shared<Reference>(component);
    const std::string& entry_name = component->ports.begin()->first;
    const std::string& exit_name = std::next(component->ports.begin())->first;
    if (!reference->connect(entry_name, from, 0, errors) || errors.has_error()) return 0;
    // The component was attached at its entry alone. This confirms that its other end really meets
    // the target port before its cells are used.
    const std::vector<Port> exit = reference->get_port(exit_name);
    if (exit.size() != 1 || !exit.front().is_connected_to(to)) return 0;
    return reference_cells(*reference, cells);
}

}  // namespace tessel
