// Clipping a component to a box: what stays untouched, what goes, how crossing references,
// rectangles and other structures are cut, and which labels, ports and terminals remain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/label.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_component_clip {
namespace {

using namespace hierarchy_fixtures;
using component_fixtures::optical_port;

constexpr Layer one{1, 0};
constexpr Layer two{2, 0};

const Box2i clip_box = box(0, 0, 10000, 10000);

std::shared_ptr<Polygon> add_polygon(Component& owner, const Layer& layer, Ring outline) {
    auto polygon = std::make_shared<Polygon>(std::move(outline));
    owner.structures[layer].push_back(polygon);
    return polygon;
}

Ring box_ring(const Box2i& b) {
    return Ring{{{b.min[0], b.min[1]}}, {{b.max[0], b.min[1]}}, {{b.max[0], b.max[1]}}, {{b.min[0], b.max[1]}}};
}

std::vector<Box2i> boxes_of(const std::vector<std::shared_ptr<Structure>>& list) {
    std::vector<Box2i> result;
    ErrorHandler errors;
    for (const auto& structure : list) result.push_back(structure->bounds(errors));
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return result;
}

bool within(const Box2i& inner, const Box2i& outer) {
    return outer.min[0] <= inner.min[0] && inner.max[0] <= outer.max[0] && outer.min[1] <= inner.min[1] &&
           inner.max[1] <= outer.max[1];
}

TEST(ComponentClip, ContentInsideStaysAsItIs) {
    auto top = component("top");
    auto cell = component("cell");
    add_rectangle(*cell, one, box(0, 0, 1000, 1000));
    auto rect = add_rectangle(*top, one, box(0, 0, 10000, 5000));  // on the border counts as inside
    auto poly = add_polygon(*top, two, box_ring(box(100, 100, 200, 300)));
    auto label = add_label(*top, one, "in", v(10000, 10000));
    auto reference = add_reference(*top, cell, {.origin = v(9000, 9000)});
    top->structures[Layer{7, 0}];  // empty lists
    top->labels[Layer{8, 0}];
    top->structures[Layer{9, 0}].push_back(nullptr);
    top->virtual_nets = {{{reference, "T", 0, ""}, {nullptr, "A", 0, ""}}};

    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    EXPECT_EQ(top->references, std::vector<std::shared_ptr<Reference>>{reference});
    ASSERT_EQ(top->structures.size(), 2u);
    EXPECT_EQ(top->structures.at(one), std::vector<std::shared_ptr<Structure>>{rect});
    EXPECT_EQ(top->structures.at(two), std::vector<std::shared_ptr<Structure>>{poly});
    ASSERT_EQ(top->labels.size(), 1u);
    EXPECT_EQ(top->labels.at(one), std::vector<std::shared_ptr<Label>>{label});
    EXPECT_EQ(top->virtual_nets.size(), 1u);
}

// A cell with a square and a label, placed as a 3 × 1 lattice at x = 0, 2000 and 4000 next to two
// single references; the clip box takes none of the first element, all of the second and half of
// the third.
struct SplitArray {
    std::shared_ptr<Component> top = component("top");
    std::shared_ptr<Component> cell = component("cell");
    std::shared_ptr<Reference> array, first, second;
    const Box2i clip = box(1500, 0, 4500, 5000);

    SplitArray() {
        add_rectangle(*cell, one, box(0, 0, 1000, 1000));
        add_label(*cell, two, "cell", v(500, 500));
        array = add_reference(*top, cell, {.columns = 3, .spacing = v(2000, 0)});
        first = add_reference(*top, cell, {.origin = v(2000, 2000)});
        second = add_reference(*top, cell, {.origin = v(2000, 3500)});
        top->virtual_connections = {{{array, "P", 1}, {first, "P", 0}}, {{first, "P", 0}, {second, "P", 0}}};
        top->virtual_nets = {{{array, "T", 2, ""}, {first, "T", 0, ""}}, {{array, "T", 0, ""}, {first, "T", 0, ""}, {second, "T", 0, ""}}};
    }
};

TEST(ComponentClip, CrossingArrayIsSplitAndEveryElementJudged) {
    SplitArray f;
    ErrorHandler errors;
    f.top->set_bounds(f.clip, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;

    // The single references stay; of the lattice only its middle element, as a new reference.
    ASSERT_EQ(f.top->references.size(), 3u);
    EXPECT_EQ(f.top->references[0], f.first);
    EXPECT_EQ(f.top->references[1], f.second);
    const Reference& middle = *f.top->references[2];
    EXPECT_NE(f.top->references[2], f.array);
    EXPECT_EQ(middle.component, f.cell);
    EXPECT_EQ(middle.origin, v(2000, 0));
    EXPECT_EQ(middle.repetition, Repetition{});

    // The third element was flattened and its square cut at the border; its label does not come.
    EXPECT_EQ(boxes_of(f.top->structures.at(one)), std::vector<Box2i>{box(4000, 0, 4500, 1000)});
    EXPECT_TRUE(f.top->labels.empty());
    // The referenced component is untouched.
    EXPECT_EQ(boxes_of(f.cell->structures.at(one)), std::vector<Box2i>{box(0, 0, 1000, 1000)});

    // Links through the split lattice go; the others stay.
    const std::vector<VirtualConnection> connections{{{f.first, "P", 0}, {f.second, "P", 0}}};
    EXPECT_EQ(f.top->virtual_connections, connections);
    const std::vector<std::vector<VirtualNetMember>> nets{{{f.first, "T", 0, ""}, {f.second, "T", 0, ""}}};
    EXPECT_EQ(f.top->virtual_nets, nets);
}

TEST(ComponentClip, CrossingSingleReferenceBringsInEveryLevel) {
    auto top = component("top");
    auto mid = component("mid");
    auto leaf = component("leaf");
    add_rectangle(*leaf, two, box(0, 0, 4000, 1000));
    add_label(*leaf, two, "leaf", v(0, 0));
    add_rectangle(*mid, one, box(0, 0, 1000, 1000));
    add_reference(*mid, leaf, {.origin = v(0, 3000)});
    auto own = add_rectangle(*top, one, box(0, 0, 100, 100));
    // Mid turned a quarter turn at (10000, 8000): its square lands at x 9000..10000, y 8000..9000,
    // inside; the leaf's rectangle at x 6000..7000, y 8000..12000, across the top border.
    add_reference(*top, mid, {.origin = v(10000, 8000), .rotation = 90.0});

    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_TRUE(top->references.empty());
    EXPECT_TRUE(top->dependencies().empty());
    EXPECT_EQ(top->structures.at(one)[0], own);
    EXPECT_EQ(boxes_of(top->structures.at(one)), (std::vector<Box2i>{box(0, 0, 100, 100), box(9000, 8000, 10000, 9000)}));
    EXPECT_EQ(boxes_of(top->structures.at(two)), std::vector<Box2i>{box(6000, 8000, 7000, 10000)});
    EXPECT_TRUE(top->labels.empty());
    EXPECT_EQ(mid->references.size(), 1u);
}

TEST(ComponentClip, CrossingRectangleStaysARectangleOnlyWhenUnrotated) {
    // Centred on the border x = 0, 4000 by 2000 before turning.
    const struct Case {
        double rotation;
        bool stays_rectangle;
    } cases[] = {{0.0, true}, {90.0, false}, {180.0, false}, {360.0, false}, {30.0, false}, {1e-9, false}};
    for (const Case& c : cases) {
        auto top = component("top");
        auto source = std::make_shared<Rectangle>(v(0, 5000), v(4000, 2000), c.rotation);
        source->properties = std::make_shared<Properties>();
        top->structures[one].push_back(source);
        ErrorHandler errors;
        top->set_bounds(clip_box, errors);
        EXPECT_FALSE(errors.has_error()) << c.rotation << ": " << errors.message;

        const auto& pieces = top->structures.at(one);
        ASSERT_FALSE(pieces.empty()) << c.rotation;
        double total = 0.0;
        for (const auto& piece : pieces) {
            EXPECT_NE(piece, source);
            EXPECT_EQ(piece->properties, nullptr) << c.rotation;
            EXPECT_EQ(piece->structure_kind() == StructureKind::Rectangle, c.stays_rectangle) << c.rotation;
            EXPECT_TRUE(within(piece->bounds(errors), clip_box)) << c.rotation;
            total += piece->area(errors).abs().to_double();
        }
        if (c.stays_rectangle) {
            EXPECT_EQ(pieces.size(), 1u);
            EXPECT_EQ(pieces[0]->bounds(errors), box(0, 4000, 2000, 6000));
            EXPECT_EQ(static_cast<const Rectangle&>(*pieces[0]).rotation(), 0.0);
        }
        // Half of the rectangle lies inside; off the quarter turns its corners are snapped to the
        // grid (which need not keep the outline symmetric about the border) before it is cut.
        const double whole = source->to_polygon(errors).area().abs().to_double();
        EXPECT_NEAR(2.0 * total, whole, whole * 1e-2) << c.rotation;
    }
}

TEST(ComponentClip, StructureTouchingTheBoxFromOutside) {
    auto top = component("top");
    add_rectangle(*top, one, box(-2000, 3000, 0, 4000));
    add_rectangle(*top, one, box(2000, 10000, 3000, 12000));
    add_polygon(*top, two, box_ring(box(-2000, 3000, 0, 4000)));
    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // Rectangles of zero width or height along the edges; the polygon's intersection is empty.
    const auto& rectangles = top->structures.at(one);
    EXPECT_EQ(boxes_of(rectangles), (std::vector<Box2i>{box(0, 3000, 0, 4000), box(2000, 10000, 3000, 10000)}));
    for (const auto& rectangle : rectangles) EXPECT_EQ(rectangle->structure_kind(), StructureKind::Rectangle);
    EXPECT_FALSE(top->structures.contains(two));
}

TEST(ComponentClip, CutPolygonGivesOnePolygonPerPiece) {
    // An arch over the top border: its two legs reach into the box, its span stays above.
    auto top = component("top");
    auto arch = add_polygon(*top, one,
                            Ring{{{1000, 9000}}, {{2000, 9000}}, {{2000, 11000}}, {{3000, 11000}}, {{3000, 9000}},
                                 {{4000, 9000}}, {{4000, 12000}}, {{1000, 12000}}});
    arch->properties = std::make_shared<Properties>();
    add_polygon(*top, one, box_ring(box(20000, 0, 30000, 100)));  // outside: goes
    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    const auto& pieces = top->structures.at(one);
    std::vector<Box2i> boxes = boxes_of(pieces);
    std::sort(boxes.begin(), boxes.end(), [](const Box2i& a, const Box2i& b) { return a.min[0] < b.min[0]; });
    EXPECT_EQ(boxes, (std::vector<Box2i>{box(1000, 9000, 2000, 10000), box(3000, 9000, 4000, 10000)}));
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece->structure_kind(), StructureKind::Polygon);
        EXPECT_EQ(piece->properties, nullptr);
    }
}

TEST(ComponentClip, BoxOffTheGridCutsRectanglesExactlyAndPolygonsOnTheGrid) {
    // The default grid is 100 and the box's corners are not on it. An unrotated rectangle is cut to
    // the box itself; the pieces of other structures come out of the polygon intersection, which
    // snaps them to the grid.
    const Box2i clip = box(-1230, 30, 10070, 7777);
    auto top = component("top");
    add_rectangle(*top, one, box(9000, 0, 11000, 1000));
    add_polygon(*top, two, box_ring(box(9000, 0, 11000, 1000)));
    add_polygon(*top, two, box_ring(box(-2000, 7000, -1000, 8000)));
    ErrorHandler errors;
    top->set_bounds(clip, errors);
    EXPECT_EQ(boxes_of(top->structures.at(one)), std::vector<Box2i>{box(9000, 30, 10070, 1000)});
    EXPECT_EQ(boxes_of(top->structures.at(two)),
              (std::vector<Box2i>{box(9000, 0, 10100, 1000), box(-1200, 7000, -1000, 7800)}));
}

TEST(ComponentClip, ClippedRectangleCoversExactlyTheCutBox) {
    // Odd extents: the new rectangle's box is the cut box itself, so a second clip keeps it.
    const struct Case {
        Box2i clip;
        Box2i expected;
    } cases[] = {
        {box(0, 0, 10000, 10000), box(0, 0, 5, 1000)},
        {box(-10000, 3, 3, 10000), box(-5, 3, 3, 1000)},
        {box(1, 1, 4, 2), box(1, 1, 4, 2)},
        {box(-4, -7, -1, 1), box(-4, 0, -1, 1)},
    };
    for (const Case& c : cases) {
        auto top = component("top");
        top->structures[one].push_back(std::make_shared<Rectangle>(v(0, 500), v(10, 1000), 0.0));
        ErrorHandler errors;
        top->set_bounds(c.clip, errors);
        const auto clipped = top->structures.at(one);
        EXPECT_EQ(boxes_of(clipped), std::vector<Box2i>{c.expected});
        top->set_bounds(c.clip, errors);
        EXPECT_EQ(top->structures.at(one), clipped);
        EXPECT_FALSE(errors.has_error()) << errors.message;
    }
}

TEST(ComponentClip, LabelsStayWhenTheirOriginIsInTheBox) {
    auto top = component("top");
    auto inside = add_label(*top, one, "in", v(5000, 5000));
    auto edge = add_label(*top, one, "edge", v(0, 7000));
    auto corner = add_label(*top, one, "corner", v(10000, 0));
    add_label(*top, one, "out", v(10001, 5000));
    add_label(*top, two, "gone", v(-1, -1));
    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    EXPECT_EQ(top->labels.at(one), (std::vector<std::shared_ptr<Label>>{inside, edge, corner}));
    EXPECT_FALSE(top->labels.contains(two));
}

TEST(ComponentClip, PortsStayWhenTheirWholeFaceIsInTheBox) {
    // The fixture's ports are 50000 wide: their faces reach 25000 to each side.
    const Box2i clip = box(0, 0, 100000, 100000);
    auto top = component("top");
    auto inside = optical_port(50000, 50000);
    auto touching = optical_port(50000, 25000);
    auto turned = optical_port(50000, 50000);
    turned->input_direction = 90.0;
    top->set_port(inside, "inside");
    top->set_port(touching, "touching");
    top->set_port(turned, "turned");
    top->set_port(optical_port(50000, 90000), "face out");  // centre inside, face beyond the border
    auto turned_out = optical_port(90000, 50000);
    turned_out->input_direction = 90.0;
    top->set_port(turned_out, "turned out");
    top->set_port(optical_port(-100, 50000), "centre out");
    auto far = component_fixtures::port3d(-500000, -500000, 0);
    top->set_port3d(far, "3d");

    ErrorHandler errors;
    top->set_bounds(clip, errors);
    EXPECT_EQ(top->ports.size(), 3u);
    EXPECT_EQ(top->ports.at("inside"), inside);
    EXPECT_EQ(top->ports.at("touching"), touching);
    EXPECT_EQ(top->ports.at("turned"), turned);
    EXPECT_EQ(top->ports3d.at("3d"), far);  // 3D ports are never clipped
}

TEST(ComponentClip, TerminalsStayWhenTheirStructureIsInTheBox) {
    auto top = component("top");
    auto inside = std::make_shared<Terminal>(one, rectangle(0, 0, 1000, 10000));
    top->set_terminal(inside, "inside", false, one);
    top->set_terminal(std::make_shared<Terminal>(one, rectangle(9000, 0, 11000, 1000)), "crossing", false, one);
    top->set_terminal(std::make_shared<Terminal>(one, rectangle(20000, 0, 21000, 1000)), "outside", false, one);
    top->set_terminal(std::make_shared<Terminal>(one, nullptr), "empty", false, one);
    ErrorHandler errors;
    top->set_bounds(clip_box, errors);
    EXPECT_EQ(top->terminals.size(), 1u);
    EXPECT_EQ(top->terminals.at("inside"), inside);
}

TEST(ComponentClip, CornersMayBeGivenInAnyOrder) {
    SplitArray a;
    SplitArray b;
    ErrorHandler errors;
    a.top->set_bounds(a.clip, errors);
    b.top->set_bounds(Box2i{{{a.clip.max[0], a.clip.min[1]}}, {{a.clip.min[0], a.clip.max[1]}}}, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    EXPECT_EQ(*a.top, *b.top);
    EXPECT_EQ(a.top->references.size(), 3u);
}

TEST(ComponentClip, ReferencesThatPlaceNothingAreJudgedAtTheOrigin) {
    // Nothing to bound gives the all-zero box: a point at the origin.
    auto top = component("top");
    auto missing = add_reference(*top, nullptr);
    auto empty_lattice = add_reference(*top, component("cell"), {.columns = 0});
    top->references.push_back(nullptr);
    ErrorHandler errors;
    top->set_bounds(box(-10, -10, 10, 10), errors);
    EXPECT_EQ(top->references, (std::vector<std::shared_ptr<Reference>>{missing, empty_lattice}));
    top->set_bounds(box(10, 10, 20, 20), errors);
    EXPECT_TRUE(top->references.empty());
    EXPECT_FALSE(errors.has_error()) << errors.message;
}

}  // namespace
}  // namespace tessel::test_component_clip
