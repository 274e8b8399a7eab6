// Slab stacks: a lone slab comes out as its pieces, consecutive slabs join into one closed solid
// per region without inner caps, a join that does not close gives back every piece, and a slab that
// does not continue the stack starts a new one.
#include "layout/slab_stack.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../geometry/kernel_test_support.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/polyhedron.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_slab_stack {
namespace {

using kernel_test::box;
using solid_test::six_times_volume;
using solid_test::text;

using Solids = std::vector<std::shared_ptr<Structure3D>>;

// A cross-section of squares of one half side around the given centres, at a height.
struct Section {
    int64_t z;
    RingTreeNode tree;
    CapList caps;
};

Section section(int64_t z, int64_t half, const std::vector<int64_t>& centres_x) {
    std::vector<PolygonRings> squares;
    for (int64_t cx : centres_x)
        squares.push_back(snapped_rings(box(cx - half, -half, cx + half, half), {}, global_config.grid));
    Section s{z, build_ring_tree(std::span<const PolygonRings>(squares)), nullptr};
    s.caps = ring_tree_triangulations(s.tree, global_config.grid);
    return s;
}

// Sections of shrinking squares, `count` slabs high, 1000 units apart.
std::vector<Section> shrinking_sections(std::size_t count, const std::vector<int64_t>& centres_x) {
    std::vector<Section> sections;
    for (std::size_t k = 0; k <= count; ++k)
        sections.push_back(section(int64_t(k) * 1000, 10000 - int64_t(k) * 1000, centres_x));
    return sections;
}

std::vector<TriangleMesh> mesh(const Section& lower, const Section& upper) {
    // The squares shrink by 1000 units per level.
    return mesh_between_levels(lower.tree, upper.tree, lower.caps, upper.caps, lower.z, upper.z, -1000,
                               global_config.grid);
}

const Polyhedron& polyhedron(const Solids& solids, std::size_t i) {
    return dynamic_cast<const Polyhedron&>(*solids.at(i));
}

void expect_same_mesh(const Polyhedron& p, const TriangleMesh& m, const std::string& what) {
    EXPECT_EQ(p.vertices(), m.vertices) << what;
    EXPECT_EQ(p.triangles(), m.triangles) << what;
}

// Triangles whose three corners lie at height z.
std::size_t flat_triangles_at(const Polyhedron& p, int64_t z) {
    std::size_t count = 0;
    for (const TriangleIndices& t : p.triangles()) {
        if (p.vertices()[t[0]][2] == z && p.vertices()[t[1]][2] == z && p.vertices()[t[2]][2] == z) ++count;
    }
    return count;
}

TEST(SlabStack, FinishingAnEmptyStackAppendsNothing) {
    SlabStack stack(solid_test::medium());
    Solids result;
    stack.finish(result);
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(stack.empty());
}

TEST(SlabStack, OneSlabComesOutAsItsPiecesInRegionOrder) {
    const auto medium = solid_test::medium();
    const std::vector<Section> s = shrinking_sections(1, {0, 30000});
    const std::vector<TriangleMesh> pieces = mesh(s[0], s[1]);
    ASSERT_EQ(pieces.size(), 2u);
    SlabStack stack(medium);
    Solids result;
    stack.push_slab(pieces, s[0].caps, s[1].caps, result);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(stack.slab_count(), 1u);
    stack.finish(result);
    ASSERT_EQ(result.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expect_same_mesh(polyhedron(result, i), pieces[i], "region " + std::to_string(i));
        EXPECT_EQ(result[i]->medium, medium);
    }
    EXPECT_TRUE(stack.empty());
}

TEST(SlabStack, ConsecutiveSlabsJoinIntoOneSolidPerRegion) {
    struct Case {
        std::size_t slabs;
        std::vector<int64_t> centres_x;
    };
    const Case cases[] = {{2, {0}}, {3, {0}}, {3, {0, 30000}}, {5, {-30000, 0, 30000}}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.slabs) + " slabs of " + std::to_string(c.centres_x.size()) + " regions";
        const auto medium = solid_test::medium("SiN");
        const std::vector<Section> s = shrinking_sections(c.slabs, c.centres_x);
        std::vector<std::vector<TriangleMesh>> pieces;
        SlabStack stack(medium);
        Solids result;
        for (std::size_t k = 0; k < c.slabs; ++k) {
            pieces.push_back(mesh(s[k], s[k + 1]));
            ASSERT_EQ(pieces.back().size(), c.centres_x.size()) << name;
            stack.push_slab(pieces.back(), s[k].caps, s[k + 1].caps, result);
        }
        EXPECT_TRUE(result.empty()) << name;
        EXPECT_EQ(stack.slab_count(), c.slabs) << name;
        stack.finish(result);
        ASSERT_EQ(result.size(), c.centres_x.size()) << name;
        for (std::size_t i = 0; i < result.size(); ++i) {
            const std::string what = name + ", region " + std::to_string(i);
            const Polyhedron& joined = polyhedron(result, i);
            EXPECT_EQ(joined.medium, medium) << what;
            EXPECT_TRUE(is_closed_mesh(joined)) << what;

            // The first piece's vertices, then each further piece's vertices above its lower cap;
            // the inner caps cancel out of the volume.
            std::vector<Vector3i> vertices = pieces[0][i].vertices;
            std::size_t triangles = 0;
            int128 volume = 0;
            for (std::size_t k = 0; k < c.slabs; ++k) {
                const TriangleMesh& piece = pieces[k][i];
                const Triangulation& lower_cap = (*s[k].caps)[i];
                const Triangulation& upper_cap = (*s[k + 1].caps)[i];
                if (k > 0)
                    vertices.insert(vertices.end(), piece.vertices.begin() + int64_t(lower_cap.vertices.size()),
                                    piece.vertices.end());
                triangles += piece.triangles.size();
                if (k > 0) triangles -= lower_cap.triangles.size();
                if (k + 1 < c.slabs) triangles -= upper_cap.triangles.size();
                volume += mesh_test::six_times_volume(piece);
            }
            EXPECT_EQ(joined.vertices(), vertices) << what;
            EXPECT_EQ(joined.triangles().size(), triangles) << what;
            EXPECT_EQ(text(six_times_volume(joined)), text(volume)) << what;

            // The bottom cap of the first slab comes first, unchanged; only the outer caps remain.
            const std::size_t bottom_cap = (*s[0].caps)[i].triangles.size();
            for (std::size_t j = 0; j < bottom_cap; ++j)
                EXPECT_EQ(joined.triangles()[j], pieces[0][i].triangles[j]) << what;
            EXPECT_EQ(flat_triangles_at(joined, s.front().z), bottom_cap) << what;
            EXPECT_EQ(flat_triangles_at(joined, s.back().z), (*s.back().caps)[i].triangles.size()) << what;
            for (std::size_t k = 1; k < c.slabs; ++k) EXPECT_EQ(flat_triangles_at(joined, s[k].z), 0u) << what;
        }
        EXPECT_TRUE(stack.empty()) << name;
    }
}

TEST(SlabStack, AJoinThatDoesNotCloseGivesBackEveryPiece) {
    const auto medium = solid_test::medium();
    const std::vector<Section> s = shrinking_sections(2, {0, 30000});
    std::vector<TriangleMesh> bottom = mesh(s[0], s[1]);
    std::vector<TriangleMesh> top = mesh(s[1], s[2]);
    ASSERT_EQ(bottom.size(), 2u);
    ASSERT_EQ(top.size(), 2u);
    // Region 1 of the upper slab gets one side triangle turned inside out.
    std::swap(top[1].triangles.back()[0], top[1].triangles.back()[1]);
    SlabStack stack(medium);
    Solids result;
    stack.push_slab(bottom, s[0].caps, s[1].caps, result);
    stack.push_slab(top, s[1].caps, s[2].caps, result);
    stack.finish(result);
    // Not even region 0, which would have closed, is joined.
    ASSERT_EQ(result.size(), 4u);
    expect_same_mesh(polyhedron(result, 0), bottom[0], "slab 0, region 0");
    expect_same_mesh(polyhedron(result, 1), bottom[1], "slab 0, region 1");
    expect_same_mesh(polyhedron(result, 2), top[0], "slab 1, region 0");
    expect_same_mesh(polyhedron(result, 3), top[1], "slab 1, region 1");
    for (const auto& solid : result) EXPECT_EQ(solid->medium, medium);
}

TEST(SlabStack, ASlabOnOtherCapsStartsANewStack) {
    const std::vector<Section> s = shrinking_sections(2, {0});
    // The same cross-section triangulated again: equal caps, but not the stack's own.
    const CapList again = ring_tree_triangulations(s[1].tree, global_config.grid);
    const std::vector<TriangleMesh> bottom = mesh(s[0], s[1]);
    const std::vector<TriangleMesh> top =
        mesh_between_levels(s[1].tree, s[2].tree, again, s[2].caps, s[1].z, s[2].z, -1000, global_config.grid);
    SlabStack stack(solid_test::medium());
    Solids result;
    stack.push_slab(bottom, s[0].caps, s[1].caps, result);
    stack.push_slab(top, again, s[2].caps, result);
    ASSERT_EQ(result.size(), 1u);
    expect_same_mesh(polyhedron(result, 0), bottom[0], "the finished slab");
    EXPECT_EQ(stack.slab_count(), 1u);
    stack.finish(result);
    ASSERT_EQ(result.size(), 2u);
    expect_same_mesh(polyhedron(result, 1), top[0], "the new slab");
}

TEST(SlabStack, PiecesThatDoNotMatchTheCapsStandAlone) {
    const std::vector<Section> s = shrinking_sections(2, {0, 30000});
    const std::vector<TriangleMesh> bottom = mesh(s[0], s[1]);
    std::vector<TriangleMesh> top = mesh(s[1], s[2]);
    top.pop_back();  // one piece for two regions
    SlabStack stack(solid_test::medium());
    Solids result;
    stack.push_slab(bottom, s[0].caps, s[1].caps, result);
    stack.push_slab(top, s[1].caps, s[2].caps, result);
    // The stack was finished first, then the odd slab appended as it is.
    ASSERT_EQ(result.size(), 3u);
    expect_same_mesh(polyhedron(result, 0), bottom[0], "slab 0, region 0");
    expect_same_mesh(polyhedron(result, 1), bottom[1], "slab 0, region 1");
    expect_same_mesh(polyhedron(result, 2), top[0], "odd slab");
    EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace tessel::test_slab_stack
