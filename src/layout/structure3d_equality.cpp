// Exact equality of solids by kind.
#include "layout/structure3d_equality.hpp"

#include <algorithm>
#include <vector>

#include "core/medium.hpp"
#include "layout/structure_equality.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"

namespace tessel {

namespace {

bool media_equal(const Structure3D& a, const Structure3D& b) {
    if (!a.medium) return !b.medium;
    return a.medium->equals(b.medium);
}

bool polyhedra_equal(const Polyhedron& a, const Polyhedron& b) {
    return a.vertices() == b.vertices() && a.triangles() == b.triangles();
}

bool extruded_equal(const Extruded& a, const Extruded& b) {
    if (a.face != b.face && !(a.face && b.face && structures_equal(*a.face, *b.face))) return false;
    return a.limits == b.limits && a.dilations == b.dilations && a.axis() == b.axis();
}

// Equal members one for one: each member of b is the same object as, or equal in content to, a
// member of a not matched before, and the sizes agree. Copies and reloaded solids hold new operand
// objects, so identity alone would make a solid unequal to its own copy.
bool same_members(const OperandSet& a, const OperandSet& b) {
    if (a.size() != b.size()) return false;
    std::vector<const Structure3D*> unmatched;
    unmatched.reserve(a.size());
    for (const auto& member : a) unmatched.push_back(member.get());
    for (const auto& member : b) {
        auto same = std::find(unmatched.begin(), unmatched.end(), member.get());
        if (same == unmatched.end()) {
            same = std::find_if(unmatched.begin(), unmatched.end(), [&](const Structure3D* candidate) {
                return candidate && member && structures3d_equal(*candidate, *member);
            });
        }
        if (same == unmatched.end()) return false;
        unmatched.erase(same);
    }
    return true;
}

bool constructive_solids_equal(const ConstructiveSolid& a, const ConstructiveSolid& b) {
    const ConstructiveNestingGuard guard;
    return a.operation() == b.operation() && same_members(a.operand1(), b.operand1()) &&
           same_members(a.operand2(), b.operand2());
}

}  // namespace

bool structures3d_equal(const Structure3D& a, const Structure3D& b) {
    if (&a == &b) return true;
    if (a.kind() != b.kind()) return false;
    if (!media_equal(a, b)) return false;
    switch (a.kind()) {
        case Structure3DKind::Polyhedron:
            return polyhedra_equal(static_cast<const Polyhedron&>(a), static_cast<const Polyhedron&>(b));
        case Structure3DKind::Extruded:
            return extruded_equal(static_cast<const Extruded&>(a), static_cast<const Extruded&>(b));
        case Structure3DKind::ConstructiveSolid:
            return constructive_solids_equal(static_cast<const ConstructiveSolid&>(a),
                                             static_cast<const ConstructiveSolid&>(b));
    }
    return false;
}

}  // namespace tessel
