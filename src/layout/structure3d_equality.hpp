// Equality of solids: exact by kind, with operands of constructive solids compared by content.
#pragma once

namespace tessel {

class Structure3D;

// The same object, or the same kind, media equal by the medium's own comparison, and:
// polyhedra: the same vertices and triangles in the same order; extruded solids: the same face
// object or equal faces (planar equality), equal limits, dilations and axis; constructive solids:
// the same operation and, set by set, members that are the same objects or equal solids, one for
// one. Properties and identifiers never
// take part.
bool structures3d_equal(const Structure3D& a, const Structure3D& b);

}  // namespace tessel
