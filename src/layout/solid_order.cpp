// The content order of solids: comparisons by kind, bounds and the kinds' own fields.
#include "layout/solid_order.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/structure.hpp"

namespace tessel {

namespace {

// Sorts a set of solids by content. `ordered_members` pairs each solid with its bounds and sorts
// the pairs with `comes_before`, which tries kind, box, the kind's own fields and finally the
// text. The helpers return a negative, zero or positive number, and the first non-zero result
// decides, so the cheaper keys spare the later ones.
template <typename T, std::size_t N>
int compare_arrays(const std::array<T, N>& a, const std::array<T, N>& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Lexicographic: {1, 3} follows {1, 2, 3} because the second elements differ, while {1, 2}
// precedes it as a prefix.
template <typename T, typename Compare>
int compare_lists(const std::vector<T>& a, const std::vector<T>& b, Compare compare) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = compare(a[i], b[i])) return c;
    return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

int compare_boxes(const Box3i& a, const Box3i& b) {
    if (int c = compare_arrays(a.min.c, b.min.c)) return c;
    return compare_arrays(a.max.c, b.max.c);
}

int compare_polyhedra(const Polyhedron& a, const Polyhedron& b) {
    auto points = [](const Vector3i& p, const Vector3i& q) { return compare_arrays(p.c, q.c); };
    if (int c = compare_lists(a.vertices(), b.vertices(), points)) return c;
    return compare_lists(a.triangles(), b.triangles(), [](const auto& s, const auto& t) { return compare_arrays(s, t); });
}

int compare_extruded(const Extruded& a, const Extruded& b) {
    std::array<int64_t, 5> ka{a.axis(), a.limits[0], a.limits[1], a.dilations[0], a.dilations[1]};
    std::array<int64_t, 5> kb{b.axis(), b.limits[0], b.limits[1], b.dilations[0], b.dilations[1]};
    if (int c = compare_arrays(ka, kb)) return c;
    // An extrusion without a face sorts before one with a face; two without tie.
    if (!a.face || !b.face) return int(bool(a.face)) - int(bool(b.face));
    int kind_a = int(a.face->structure_kind()), kind_b = int(b.face->structure_kind());
    if (kind_a != kind_b) return kind_a < kind_b ? -1 : 1;
    ErrorHandler ignored;
    // Faces of one kind are compared by bounds alone, so different outlines in equal boxes give 0
    // here and are left to the text comparison.
    Box2i box_a = a.face->bounds(ignored), box_b = b.face->bounds(ignored);
    if (int c = compare_arrays(box_a.min.c, box_b.min.c)) return c;
    return compare_arrays(box_a.max.c, box_b.max.c);
}

int compare_constructive(const ConstructiveSolid& a, const ConstructiveSolid& b) {
    // Operands are counted, not visited, so solids with the same operation and counts tie here
    // whatever their operands are.
    std::array<uint64_t, 3> ka{uint64_t(a.operation()), a.operand1().size(), a.operand2().size()};
    std::array<uint64_t, 3> kb{uint64_t(b.operation()), b.operand1().size(), b.operand2().size()};
    return compare_arrays(ka, kb);
}

// Holds the box beside its solid so that sorting doesn't compute bounds again at each comparison.
struct Keyed {
    std::shared_ptr<Structure3D> solid;
    Box3i box;
};

// Both solids must be of the same kind: the switch looks only at `a`, and the casts of `b` rely on
// it. `comes_before` checks this first.
int compare_fields(const Structure3D& a, const Structure3D& b) {
    switch (a.kind()) {
        case Structure3DKind::Polyhedron:
            return compare_polyhedra(static_cast<const Polyhedron&>(a), static_cast<const Polyhedron&>(b));
        case Structure3DKind::Extruded:
            return compare_extruded(static_cast<const Extruded&>(a), static_cast<const Extruded&>(b));
        case Structure3DKind::ConstructiveSolid:
            return compare_constructive(static_cast<const ConstructiveSolid&>(a),
                                        static_cast<const ConstructiveSolid&>(b));
    }
    return 0;
}

// Must stay a strict weak ordering for the sort, so two equal solids give false both ways round.
bool comes_before(const Keyed& x, const Keyed& y) {
    const Structure3D& a = *x.solid;
    const Structure3D& b = *y.solid;
    if (a.kind() != b.kind()) return a.kind() < b.kind();
    if (int c = compare_boxes(x.box, y.box)) return c < 0;
    if (int c = compare_fields(a, b)) return c < 0;
    // Members alike in all of the above (nested solids, faces with equal bounds, other media) are
    // told apart by their text, so that listings and texts never depend on addresses.
    return a.to_string(true) < b.to_string(true);
}

}  // namespace

std::vector<std::shared_ptr<Structure3D>> ordered_members(const OperandSet& members) {
    std::vector<Keyed> keyed;
    keyed.reserve(members.size());
    ErrorHandler ignored;  // bounds only order here; their problems surface where they matter
    for (const auto& member : members) keyed.push_back({member, member->bounds(ignored)});
    // Members that tie even in their text keep the order in which the set yielded them.
    std::stable_sort(keyed.begin(), keyed.end(), comes_before);
    std::vector<std::shared_ptr<Structure3D>> result;
    result.reserve(keyed.size());
    for (auto& entry : keyed) result.push_back(std::move(entry.solid));
    return result;
}

}  // namespace tessel
