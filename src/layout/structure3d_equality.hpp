// Equality of solids: exact by kind, with operands of constructive solids compared by identity.
#pragma once

namespace tessel {

class Structure3D;

// The same object, or the same kind, media equal by the medium's own comparison, and:
// polyhedra: the same vertices and triangles in the same order; extruded solids: the same face
// object or equal faces (planar equality), equal limits, dilations and axis; constructive solids:
// the same operation and the same member objects in each set. Properties and identifiers never
// take part.
bool structures3d_equal(const Structure3D& a, const Structure3D& b);

}  // namespace tessel
