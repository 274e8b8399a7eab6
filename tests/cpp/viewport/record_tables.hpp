// One comparison of record tables for the tests of the readers that must give back what was
// written: whole records through their operator==, each difference named by its index and shown
// field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "viewport/scene/viewport_records.hpp"

namespace tessel::test_support {

inline std::string describe(const ViewportRange& r) {
    return "{" + std::to_string(r.first) + ", " + std::to_string(r.count) + "}";
}

inline std::string describe(const ViewportGeometryRecord& g) {
    std::ostringstream out;
    out << "{cell " << g.cell << ", layer " << g.layer << ", source_type " << g.source_type << ", bounds ("
        << g.bounds.min[0] << ", " << g.bounds.min[1] << ", " << g.bounds.max[0] << ", " << g.bounds.max[1]
        << "), coordinates " << describe(g.coordinate_range) << ", rings " << describe(g.ring_range)
        << ", mesh vertices " << describe(g.mesh_vertex_range) << ", triangles " << describe(g.triangle_range)
        << ", edges " << describe(g.edge_range) << ", tag " << g.tag << ", quad_coded " << g.quad_coded
        << ", quad_code " << g.quad_code << "}";
    return out.str();
}

inline std::string describe(const ViewportPlacementRecord& p) {
    std::ostringstream out;
    out << "{parent " << p.parent_cell << ", child " << p.child_cell << ", origin (" << p.origin[0] << ", "
        << p.origin[1] << "), rotation " << p.rotation << ", scaling " << p.scaling << ", x_reflection "
        << p.x_reflection << ", " << p.columns << " x " << p.rows << ", spacing (" << p.spacing[0] << ", "
        << p.spacing[1] << "), kind " << int(p.repetition_kind) << ", base (" << p.base[0] << ", " << p.base[1]
        << "), column step (" << p.column_step[0] << ", " << p.column_step[1] << "), row step (" << p.row_step[0]
        << ", " << p.row_step[1] << "), points " << describe(p.point_range) << ", tag " << p.tag << "}";
    return out.str();
}

// Records 0 to `count` - 1 of two tables, `got(i)` against `want(i)`.
template <typename Got, typename Want>
void expect_same_records(uint64_t count, Got got, Want want) {
    for (uint64_t i = 0; i < count; ++i) {
        const auto a = got(i);
        const auto b = want(i);
        if (!(a == b)) ADD_FAILURE() << "record " << i << "\n  got  " << describe(a) << "\n  want " << describe(b);
    }
}

}  // namespace tessel::test_support
