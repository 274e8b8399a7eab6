// Polyhedra: the closed-mesh test, checked indices, bounds, text forms, copies through a memo, and
// PLY output read back by a small parser, written atomically.
#include "layout/polyhedron.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_polyhedron {
namespace {

using namespace solid_test;

// Exercises a triangle mesh whose triangles hold indices into its vertex list, so most checks turn
// on the two lists staying consistent. The first tests feed index lists to the closed-mesh check,
// then push valid and invalid changes through the constructor and setters, and compare bounds,
// text and copies. The remaining tests write PLY text, into a scratch directory or a stream, and
// read it back with a strict parser, so the writer is judged by the mesh that returns as well as
// by exact strings. The tetrahedron fixture runs through nearly all of it.
struct ClosedCase {
    const char* name;
    std::vector<TriangleIndices> triangles;
    bool closed;
};

TEST(Polyhedron, ClosedMeshTest) {
    const auto tetra = tetrahedron()->triangles();
    auto reversed_face = tetra;
    // Swapping two corners turns the last face from (1, 2, 3) into (2, 1, 3), so each of its edges
    // now runs the same way as in the neighbouring face.
    std::swap(reversed_face[3][0], reversed_face[3][1]);
    // A second tetrahedron on vertices 1, 2, 4, 5 shares the edge (1, 2) with the first.
    std::vector<TriangleIndices> two = tetra;
    // These four faces are closed on their own. Added to the first tetrahedron they put four
    // triangles on edge (1, 2), two in each direction, so balanced directions alone must not count
    // as closed.
    for (const TriangleIndices& t : std::vector<TriangleIndices>{{1, 4, 2}, {1, 2, 5}, {1, 5, 4}, {4, 5, 2}})
        two.push_back(t);
    // A mesh counts as closed when each edge is used by two triangles in opposite directions. No
    // triangles satisfy that trivially, and (0, 1, 2) with (0, 2, 1) satisfies it without
    // enclosing any volume.
    const ClosedCase cases[] = {
        {"empty", {}, true},
        {"one triangle", {{0, 1, 2}}, false},
        {"tetrahedron", tetra, true},
        {"tetrahedron with a face reversed", reversed_face, false},
        {"two faces, opposite orientation", {{0, 1, 2}, {0, 2, 1}}, true},
        {"two faces, same orientation", {{0, 1, 2}, {0, 1, 2}}, false},
        {"two tetrahedra sharing an edge", two, false},
        {"a face repeated instead of the fourth", {tetra[0], tetra[1], tetra[2], tetra[0]}, false},
    };
    for (const ClosedCase& c : cases) EXPECT_EQ(is_closed_mesh(c.triangles), c.closed) << c.name;

    // Reordering the triangles or rotating the corners of one never changes the answer.
    auto rotated = tetra;
    // Turning (a, b, c) into (b, c, a) keeps the directed edges, unlike the swap of two corners
    // above. The braces build the new triangle before the old one is overwritten.
    rotated[2] = {rotated[2][1], rotated[2][2], rotated[2][0]};
    std::swap(rotated[0], rotated[3]);
    EXPECT_TRUE(is_closed_mesh(rotated));
}

TEST(Polyhedron, IndicesStayBelowTheVertexCount) {
    const std::vector<Vector3i> three{p3(0, 0, 0), p3(1, 0, 0), p3(0, 1, 0)};
    // Three vertices allow indices 0 to 2, so 3 is the first bad one. The constructor has no error
    // handler to report through and throws, while the setters below return false.
    EXPECT_THROW(Polyhedron(medium(), three, {{0, 1, 3}}), std::invalid_argument);
    EXPECT_NO_THROW(Polyhedron(medium(), three, {{0, 1, 2}}));

    auto p = tetrahedron();
    // Plain auto takes copies here, so the later comparison is against the state before the
    // refused calls and not against the object itself.
    const auto vertices = p->vertices();
    const auto triangles = p->triangles();
    ErrorHandler errors;
    // Shrinking the vertices is checked against the triangles already held. With one vertex left,
    // 1, 2 and 3 are all out of range; the message names 2, neither the smallest nor the largest.
    EXPECT_FALSE(p->set_vertices({p3(0, 0, 0)}, errors));
    EXPECT_EQ(errors.message, "Triangle index 2 is out of range for 1 vertices.");
    // Each refusal gets a fresh handler, so an error left by an earlier call cannot satisfy a
    // later check.
    ErrorHandler more;
    EXPECT_FALSE(p->set_triangles({{0, 1, 2}, {2, 3, 4}}, more));
    EXPECT_EQ(more.message, "Triangle index 4 is out of range for 4 vertices.");
    ErrorHandler mesh;
    // Index 0 would suit the four vertices still held, so the refusal shows that set_mesh checks
    // the new triangles against the new, empty vertex list.
    EXPECT_FALSE(p->set_mesh({}, {{0, 0, 0}}, mesh));
    EXPECT_TRUE(mesh.has_error());
    // Refused changes leave everything as it was.
    EXPECT_EQ(p->vertices(), vertices);
    EXPECT_EQ(p->triangles(), triangles);

    ErrorHandler fine;
    // The order matters: once the triangles are gone, a single vertex is accepted, though the same
    // kind of call was refused above. Going back needs set_mesh, because the old triangles do not
    // fit one vertex and must arrive together with their vertices.
    EXPECT_TRUE(p->set_triangles({}, fine));
    EXPECT_TRUE(p->set_vertices({p3(5, 5, 5)}, fine));
    EXPECT_TRUE(p->set_mesh(vertices, triangles, fine));
    EXPECT_EQ(fine.level, 0);
    EXPECT_TRUE(is_closed_mesh(*p));
}

TEST(Polyhedron, BoundsAndTextForms) {
    ErrorHandler errors;
    auto empty = std::make_shared<Polyhedron>(medium(), std::vector<Vector3i>{}, std::vector<TriangleIndices>{});
    // With no vertices the box is the default one, not an inverted box left over from a minimum
    // and maximum search.
    EXPECT_EQ(empty->bounds(errors), Box3i{});
    EXPECT_EQ(empty->to_string(true), "Polyhedron(vertices=[], triangles=[], medium=NamedMedium('Si'))");
    EXPECT_EQ(empty->to_string(false), "Polyhedron with 0 vertices and 0 triangles");

    // Text divides coordinates by 100000 and keeps six significant digits: 25000 prints as 0.25
    // and 123456789012 as 1.23457e+06. The last coordinate also exceeds 32 bits, and the triangle
    // (0, 1, 1) shows that a repeated corner is accepted as long as its indices are in range.
    auto p =
        std::make_shared<Polyhedron>(medium(), std::vector<Vector3i>{p3(25000, 0, -100000), p3(-1, 7, 123456789012)},
                                     std::vector<TriangleIndices>{{0, 1, 1}});
    // Each axis is taken separately, so the low corner mixes x from the second vertex with z from
    // the first.
    EXPECT_EQ(p->bounds(errors), (Box3i{p3(-1, 0, -100000), p3(25000, 7, 123456789012)}));
    EXPECT_EQ(p->to_string(true),
              "Polyhedron(vertices=[(0.25, 0, -1), (-1e-05, 7e-05, 1.23457e+06)], triangles=[(0, 1, 1)], "
              "medium=NamedMedium('Si'))");
    EXPECT_EQ(p->to_string(false), "Polyhedron with 2 vertices and 1 triangles");
    // The sixfold volume is 10 cubed, a whole number, where the volume itself would be 166.67.
    EXPECT_EQ(six_times_volume(*tetrahedron(10)), 1000);
}

TEST(Polyhedron, CopiesThroughAMemo) {
    auto p = tetrahedron();
    BaseType::add_gds_property(p->properties, 1, "one");
    CopyMemo memo;
    auto first = p->copy(false, memo);
    EXPECT_EQ(p->copy(true, memo), first);  // recorded: the same copy whatever the flag
    // A new memo has no record of the first copy, so the same source yields another object.
    CopyMemo other;
    auto second = p->copy(true, other);
    EXPECT_NE(second, first);

    // The cast is unchecked; the kind and store type are compared next, before the mesh is read
    // through the pointer.
    auto copy = std::static_pointer_cast<Polyhedron>(first);
    EXPECT_EQ(copy->kind(), Structure3DKind::Polyhedron);
    EXPECT_EQ(copy->store_type, StoreType::Polyhedron);
    EXPECT_EQ(copy->medium, p->medium);  // shared, never copied
    EXPECT_EQ(copy->vertices(), p->vertices());
    EXPECT_EQ(copy->triangles(), p->triangles());
    ASSERT_TRUE(copy->properties);
    EXPECT_NE(copy->properties, p->properties);
    // Adding to the copy alone must make the two sets differ; if they shared storage they would
    // still compare equal.
    BaseType::add_gds_property(copy->properties, 2, "two");
    EXPECT_FALSE(*copy->properties == *p->properties);
    EXPECT_NE(copy->id(), p->id());
}

// Parses the PLY text this system writes: header lines, vertices, faces; fails on anything else.
struct PlyMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<TriangleIndices> faces;
};

// Appends to the mesh, so callers pass an empty one, and a false return may leave it partly
// filled. Header lines are compared whole and in a fixed order; a carriage return at a line's end
// would fail the comparison.
bool parse_ply(const std::string& text, PlyMesh& mesh) {
    std::istringstream in(text);
    std::string line;
    std::size_t vertex_count = 0;
    std::size_t face_count = 0;
    const char* fixed[] = {"ply", "format ascii 1.0"};
    for (const char* expected : fixed)
        if (!std::getline(in, line) || line != expected) return false;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "element vertex %zu", &vertex_count) != 1) return false;
    for (const char* expected : {"property float x", "property float y", "property float z"})
        if (!std::getline(in, line) || line != expected) return false;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "element face %zu", &face_count) != 1) return false;
    for (const char* expected : {"property list uchar int vertex_indices", "end_header"})
        if (!std::getline(in, line) || line != expected) return false;
    for (std::size_t i = 0; i < vertex_count; ++i) {
        std::array<double, 3> v{};
        if (!(in >> v[0] >> v[1] >> v[2])) return false;
        mesh.vertices.push_back(v);
    }
    for (std::size_t i = 0; i < face_count; ++i) {
        int corners = 0;
        TriangleIndices f{};
        // A face line starts with its corner count, so "3 1 2 3" is the triangle (1, 2, 3).
        if (!(in >> corners >> f[0] >> f[1] >> f[2]) || corners != 3) return false;
        mesh.faces.push_back(f);
    }
    in >> std::ws;
    // The final newline was skipped just before; without that step the stream would not be at its
    // end yet. Any other text left over makes the parse fail.
    return in.eof();
}

class PlyFiles : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("ply_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static std::string read_file(const std::filesystem::path& path) {
        // Binary mode stops newline translation, which could otherwise hide the carriage returns
        // that a test looks for.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
};

TEST_F(PlyFiles, ClosedMeshReadsBack) {
    auto p = std::make_shared<Polyhedron>(
        medium(), std::vector<Vector3i>{p3(25000, 0, -100000), p3(100000, 0, 0), p3(0, 100000, 0), p3(0, 0, 150000)},
        tetrahedron()->triangles());
    ASSERT_TRUE(is_closed_mesh(*p));
    // The name is a plain variable because write_ply can fill it in; one that is already set must
    // come back unchanged.
    std::string name = (dir_ / "tetra.ply").string();
    ASSERT_TRUE(p->write_ply(name));
    EXPECT_EQ(name, (dir_ / "tetra.ply").string());
    const std::string text = read_file(name);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("3 1 2 3\n"), text.size() - 8);  // nothing after the last face line

    PlyMesh mesh;
    ASSERT_TRUE(parse_ply(text, mesh)) << text;
    ASSERT_EQ(mesh.vertices.size(), p->vertices().size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(mesh.vertices[i][k], double(p->vertices()[i][k]) / 100000.0) << i << ", " << k;
    EXPECT_EQ(mesh.faces, p->triangles());
    EXPECT_TRUE(is_closed_mesh(mesh.faces));

    std::ostringstream direct;
    EXPECT_TRUE(p->print_ply(direct));
    EXPECT_EQ(direct.str(), text);
    EXPECT_NE(text.find("\n0.25 0 -1\n"), std::string::npos);

    // An empty polyhedron is the header alone.
    std::ostringstream empty;
    Polyhedron(medium(), {}, {}).print_ply(empty);
    const std::string header = empty.str();
    PlyMesh none;
    EXPECT_TRUE(parse_ply(header, none));
    // The nine lines are the two fixed ones, the vertex element with three properties, the face
    // element with its list property, and end_header.
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 9);
    EXPECT_NE(header.find("element vertex 0\n"), std::string::npos);
    EXPECT_NE(header.find("element face 0\n"), std::string::npos);
}

TEST_F(PlyFiles, FailedWriteLeavesTheFileAlone) {
    const std::filesystem::path target = dir_ / "kept.ply";
    { std::ofstream(target) << "previous content"; }
    auto p = tetrahedron();
    // A directory where the file would go: nothing can be created there.
    std::string missing = (dir_ / "no_such_dir" / "x.ply").string();
    EXPECT_FALSE(p->write_ply(missing));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no_such_dir"));
    // The target is a directory: the new file cannot replace it, and nothing is left beside it.
    std::filesystem::create_directory(dir_ / "occupied.ply");
    std::string occupied = (dir_ / "occupied.ply").string();
    EXPECT_FALSE(p->write_ply(occupied));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "occupied.ply"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 2u);  // kept.ply and the directory, no temporary file
    EXPECT_EQ(read_file(target), "previous content");

    // A successful write replaces the old content as a whole.
    std::string name = target.string();
    ASSERT_TRUE(p->write_ply(name));
    PlyMesh mesh;
    // The parser rejects stray text before or after the mesh, so any remnant of the old content
    // would show here.
    EXPECT_TRUE(parse_ply(read_file(target), mesh));
}

TEST_F(PlyFiles, EmptyNameIsMadeUp) {
    const auto previous = std::filesystem::current_path();
    // The made-up name has no directory and lands in the working directory, so that is moved to
    // the scratch directory. It is restored before the first ASSERT, which would otherwise leave
    // the test early with the process still inside.
    std::filesystem::current_path(dir_);
    auto p = tetrahedron();
    std::string name;
    const bool written = p->write_ply(name);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(name.rfind("polyhedron_0x", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".ply");
    // The prefix is 13 characters long, and the first character after it that is not a lowercase
    // hex digit must be the dot of the extension. In "polyhedron_0x1f.ply" that is position 15,
    // which is 19 - 4.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 13), name.size() - 4) << name;
    EXPECT_TRUE(std::filesystem::exists(dir_ / name));
}

}  // namespace
}  // namespace tessel::test_polyhedron
