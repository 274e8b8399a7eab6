// The triangle-mesh solid: integer vertices, triangles indexing them, and a medium; with the
// closed-mesh test and PLY output.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "geometry/triangle_mesh.hpp"
#include "layout/structure3d.hpp"

namespace tessel {

template <typename K>
struct Record;  // the stored forms (persistence)

// Store type 16, kind Polyhedron. Every triangle index is below the vertex count: the constructor,
// the setters and the readers hold to that, so code walking the mesh may index freely. Whether the
// mesh is closed is not part of the invariant (see `is_closed_mesh`).
class Polyhedron : public Structure3D {
public:
    // Takes the sequences. Throws std::invalid_argument when a triangle index is not below the
    // number of vertices; callers holding unchecked data use `first_bad_index` first.
    Polyhedron(std::shared_ptr<Medium> solid_medium, std::vector<Vector3i> vertices,
               std::vector<TriangleIndices> triangles);
    ~Polyhedron() override;

    // repr: "Polyhedron(vertices=[(x, y, z), ...], triangles=[(i, j, k), ...], medium=<repr>)" in
    // user units; str: "Polyhedron with N vertices and M triangles".
    std::string to_string(bool repr) const override;
    // Deep and shallow copies are alike: a polyhedron refers to no other structure.
    std::shared_ptr<Structure3D> copy(bool deep, CopyMemo& memo) const override;
    // Per-axis extremes of the vertices; both corners at the origin without vertices.
    Box3i bounds(ErrorHandler& errors) const override;

    const std::vector<Vector3i>& vertices() const { return vertices_; }
    const std::vector<TriangleIndices>& triangles() const { return triangles_; }
    // Replace one sequence as a whole. A triangle index that would not be below the vertex count is
    // reported ("Triangle index I is out of range for N vertices.") and nothing changes.
    bool set_vertices(std::vector<Vector3i> vertices, ErrorHandler& errors);
    bool set_triangles(std::vector<TriangleIndices> triangles, ErrorHandler& errors);
    bool set_mesh(std::vector<Vector3i> vertices, std::vector<TriangleIndices> triangles, ErrorHandler& errors);

    // The first triangle index that is not below `vertex_count`, in triangle order; none when all
    // are valid.
    static const uint64_t* first_bad_index(const std::vector<TriangleIndices>& triangles, uint64_t vertex_count);
    // "Triangle index I is out of range for N vertices."
    static std::string bad_index_message(uint64_t index, uint64_t vertex_count);

    // ASCII PLY: the nine header lines, one line per vertex in user units (six significant
    // digits), one "3 i j k" line per triangle, each line ended by a line feed. True when the
    // stream is good afterwards.
    bool print_ply(std::ostream& out) const;
    // Writes the PLY text to a new file beside `filename`, which replaces `filename` only when the
    // whole text was written; on failure an existing file is left as it was. An empty name is
    // replaced, in the caller's text, by "polyhedron_0x<address>.ply" in the current directory.
    bool write_ply(std::string& filename) const;

private:
    friend struct Record<Polyhedron>;  // the stored forms read and write the fields directly
    std::vector<Vector3i> vertices_;
    std::vector<TriangleIndices> triangles_;
};

// The closed-mesh test of the polyhedron's triangles.
inline bool is_closed_mesh(const Polyhedron& polyhedron) { return is_closed_mesh(polyhedron.triangles()); }

}  // namespace tessel
