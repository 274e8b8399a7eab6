// Shared pieces of the solid tests: the test medium (support/test_medium.hpp) and its reading
// prototype, small meshes, and the exact invariants (closure, orientation, volume) that meshes are
// checked against, the measures of ../geometry/mesh_test_support.hpp taken on polyhedra.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../geometry/mesh_test_support.hpp"
#include "../support/test_medium.hpp"
#include "layout/polyhedron.hpp"

namespace tessel::solid_test {

using test_support::MediumPrototype;
using test_support::NamedMedium;

inline std::shared_ptr<Medium> medium(const std::string& name = "Si") { return std::make_shared<NamedMedium>(name); }

using mesh_test::p3;
using mesh_test::text;
using mesh_test::twice_projected_area;

// The tetrahedron on the origin and the three unit points (scaled), faces counter-clockwise seen
// from outside.
inline std::shared_ptr<Polyhedron> tetrahedron(int64_t size = 100000, std::shared_ptr<Medium> m = medium()) {
    return std::make_shared<Polyhedron>(
        std::move(m), std::vector<Vector3i>{p3(0, 0, 0), p3(size, 0, 0), p3(0, size, 0), p3(0, 0, size)},
        std::vector<TriangleIndices>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// Six times the signed volume enclosed by the triangles (positive when they face outward), exact.
inline int128 six_times_volume(const Polyhedron& p) { return mesh_test::six_times_volume(p.vertices(), p.triangles()); }

// The z component of a triangle's normal, twice the projected area.
inline int128 normal_z(const Polyhedron& p, const TriangleIndices& t) { return mesh_test::normal_z(p.vertices(), t); }

}  // namespace tessel::solid_test
