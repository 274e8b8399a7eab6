// Polyhedra: construction with checked indices, text forms, bounds, the closed-mesh test and PLY
// output.
#include "layout/polyhedron.hpp"

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/copy_memo.hpp"
#include "core/medium.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"

namespace tessel {

namespace {

void write_point(std::ostream& out, const Vector3i& p, const char* separator) {
    // Grid units become user units here for both text forms; the caller picks the separator, ", "
    // for the repr and a space for PLY.
    out << format_number(double(p[0]) * user_length_per_unit) << separator
        << format_number(double(p[1]) * user_length_per_unit) << separator
        << format_number(double(p[2]) * user_length_per_unit);
}

}  // namespace

Polyhedron::Polyhedron(std::shared_ptr<Medium> solid_medium, std::vector<Vector3i> vertices,
                       std::vector<TriangleIndices> triangles)
    : Structure3D(StoreType::Polyhedron, Structure3DKind::Polyhedron, std::move(solid_medium)),
      vertices_(std::move(vertices)),
      triangles_(std::move(triangles)) {
    // The check reads the members, not the parameters, which have been moved from by now. When it
    // throws, no object comes into being, so the index invariant holds for every polyhedron built
    // this way.
    if (const uint64_t* bad = first_bad_index(triangles_, vertices_.size()))
        throw std::invalid_argument(bad_index_message(*bad, vertices_.size()));
}

Polyhedron::~Polyhedron() = default;

// The result points into `triangles` and is valid only while that vector is unchanged. With 4
// vertices the indices 0 to 3 pass and 4 is returned; with no vertices the first index of any
// triangle is already bad.
const uint64_t* Polyhedron::first_bad_index(const std::vector<TriangleIndices>& triangles, uint64_t vertex_count) {
    for (const TriangleIndices& t : triangles)
        for (const uint64_t& index : t)
            if (index >= vertex_count) return &index;
    return nullptr;
}

std::string Polyhedron::bad_index_message(uint64_t index, uint64_t vertex_count) {
    return "Triangle index " + std::to_string(index) + " is out of range for " + std::to_string(vertex_count) +
           " vertices.";
}

bool Polyhedron::set_vertices(std::vector<Vector3i> vertices, ErrorHandler& errors) {
    // The new vertices are checked against the triangles in place: going from 8 vertices to 4 is
    // refused while some triangle still uses index 7.
    if (const uint64_t* bad = first_bad_index(triangles_, vertices.size())) {
        errors.error(bad_index_message(*bad, vertices.size()));
        return false;
    }
    // The move comes after the check, so a refused call leaves the mesh as it was.
    vertices_ = std::move(vertices);
    return true;
}

bool Polyhedron::set_triangles(std::vector<TriangleIndices> triangles, ErrorHandler& errors) {
    if (const uint64_t* bad = first_bad_index(triangles, vertices_.size())) {
        errors.error(bad_index_message(*bad, vertices_.size()));
        return false;
    }
    triangles_ = std::move(triangles);
    return true;
}

bool Polyhedron::set_mesh(std::vector<Vector3i> vertices, std::vector<TriangleIndices> triangles,
                          ErrorHandler& errors) {
    // The two new sequences are checked against each other and not against the current mesh. Both
    // can thus change at once, whereas with the single setters triangles must go first when
    // shrinking and vertices first when growing.
    if (const uint64_t* bad = first_bad_index(triangles, vertices.size())) {
        errors.error(bad_index_message(*bad, vertices.size()));
        return false;
    }
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    return true;
}

std::string Polyhedron::to_string(bool repr) const {
    std::ostringstream out;
    if (!repr) {
        out << "Polyhedron with " << vertices_.size() << " vertices and " << triangles_.size() << " triangles";
        return out.str();
    }
    out << "Polyhedron(vertices=[";
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        out << (i > 0 ? ", (" : "(");
        write_point(out, vertices_[i], ", ");
        out << ')';
    }
    out << "], triangles=[";
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        const TriangleIndices& t = triangles_[i];
        out << (i > 0 ? ", (" : "(") << t[0] << ", " << t[1] << ", " << t[2] << ')';
    }
    out << "], medium=" << (medium ? medium->to_string(true) : std::string("None")) << ')';
    return out.str();
}

std::shared_ptr<Structure3D> Polyhedron::copy(bool, CopyMemo& memo) const {
    // A polyhedron met again under the same memo yields the copy made the first time, so shared
    // references stay shared among the copies.
    if (auto existing = recorded_copy(memo)) return existing;
    // The vertex and triangle lists are duplicated, while the medium pointer is passed on, so
    // original and copy refer to the same medium.
    auto result = std::make_shared<Polyhedron>(medium, vertices_, triangles_);
    record_copy(memo, result);
    return result;
}

Box3i Polyhedron::bounds(ErrorHandler&) const {
    // This guard must stay ahead of `front()`, which is undefined on an empty vector.
    if (vertices_.empty()) return Box3i{};
    // Starting from the first vertex keeps the origin out of the box unless the mesh reaches it.
    Box3i box{vertices_.front(), vertices_.front()};
    for (const Vector3i& v : vertices_) include_box(box, Box3i{v, v});
    return box;
}

bool Polyhedron::print_ply(std::ostream& out) const {
    // The counts announced here must equal the number of lines written below; both come from the
    // same two vectors.
    out << "ply\nformat ascii 1.0\nelement vertex " << vertices_.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << triangles_.size()
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const Vector3i& v : vertices_) {
        write_point(out, v, " ");
        out << '\n';
    }
    // The leading 3 is the length of the index list that the header declares for each face.
    for (const TriangleIndices& t : triangles_) out << "3 " << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
    // Stream errors persist until cleared, so one test at the end also catches a failure in an
    // earlier line.
    return !out.fail();
}

bool Polyhedron::write_ply(std::string& filename) const {
    if (filename.empty()) {
        std::ostringstream name;
        name << "polyhedron_" << static_cast<const void*>(this) << ".ply";
        // The generated name reaches the caller's string before the file is opened, so it is set
        // even when writing fails.
        filename = name.str();
    }
    AtomicFile file(filename);
    if (!file.ok()) return false;
    if (!print_ply(*file.stream())) {
        file.abort();
        return false;
    }
    // The text counts as written only once the commit succeeds, so its result is the one returned.
    return file.commit();
}

}  // namespace tessel
