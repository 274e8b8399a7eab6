// Extrusion of components: which specifications take the solid-tree way and which the polygon way,
// the solids each way makes, the specifications listed as used, prolonged ports, the grown bounds,
// the technology warning, and a component left exactly as it was on every way out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/polyhedron.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "mask_test_support.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_component_extrude {
namespace {

using namespace hierarchy_fixtures;
using mask_test_support::layer;
using mask_test_support::raw_node;

using Solids = std::vector<std::shared_ptr<Structure3D>>;
using Specs = std::vector<std::shared_ptr<ExtrusionSpec>>;

constexpr int64_t um = 100000;
constexpr Layer one{1, 0};
constexpr Layer two{2, 0};
constexpr std::array<int64_t, 2> slab{0, 22000};

const std::string mismatch_warning(const std::string& name) {
    return "Technology for component " + name +
           " differs from this component's. Extrusion might lead to unexpected results.";
}

std::vector<std::shared_ptr<Extruded>> extruded(const Solids& solids) {
    std::vector<std::shared_ptr<Extruded>> found;
    for (const auto& s : solids)
        if (auto e = std::dynamic_pointer_cast<Extruded>(s)) found.push_back(std::move(e));
    return found;
}

std::vector<std::shared_ptr<ConstructiveSolid>> constructive(const Solids& solids) {
    std::vector<std::shared_ptr<ConstructiveSolid>> found;
    for (const auto& s : solids)
        if (auto c = std::dynamic_pointer_cast<ConstructiveSolid>(s)) found.push_back(std::move(c));
    return found;
}

std::vector<Box2i> face_boxes(const std::vector<std::shared_ptr<Extruded>>& solids) {
    std::vector<Box2i> boxes;
    ErrorHandler errors;
    for (const auto& s : solids) boxes.push_back(s->face->bounds(errors));
    return boxes;
}

// A component on its own technology, and the media its specifications use.
struct Bench {
    std::shared_ptr<Medium> optical = solid_test::medium("core");
    std::shared_ptr<Medium> electrical = solid_test::medium("metal");
    std::shared_ptr<Technology> technology = std::make_shared<Technology>();
    std::shared_ptr<Component> top = std::make_shared<Component>("top", technology);

    std::shared_ptr<ExtrusionSpec> add_spec(MaskSpec mask, std::array<int64_t, 2> limits = slab, double angle = 0.0,
                                            int64_t reference = 0) {
        auto spec = std::make_shared<ExtrusionSpec>(Media{optical, electrical}, limits, angle, reference,
                                                    std::make_shared<MaskSpec>(std::move(mask)));
        technology->extrusion_specs.push_back(spec);
        return spec;
    }

    struct Outcome {
        Solids solids;
        Specs used;
        ErrorHandler errors;
    };
    Outcome run(int64_t port_extension = 0, int64_t heal = 0, bool is_electrical = false) {
        Outcome out;
        out.solids = top->extrude(port_extension, heal, 0, is_electrical, out.used, out.errors);
        return out;
    }
};

TEST(ComponentExtrude, NothingToExtrudeLeavesTheUsedListAlone) {
    Bench s;
    auto earlier = std::make_shared<ExtrusionSpec>();
    add_rectangle(*s.top, one, box(0, 0, um, um));
    // No specification at all; then only a null entry and one without a mask.
    for (int round = 0; round < 2; ++round) {
        Specs used{earlier};
        ErrorHandler errors;
        EXPECT_TRUE(s.top->extrude(0, 0, 0, false, used, errors).empty());
        EXPECT_EQ(used, Specs{earlier});
        EXPECT_EQ(errors.level, ErrorHandler::none);
        s.technology->extrusion_specs = {nullptr, std::make_shared<ExtrusionSpec>()};
    }
    // No technology, or nothing to bound: nothing, and nothing reported.
    s.add_spec(layer(1));
    auto bare = std::make_shared<Component>("bare", nullptr);
    add_rectangle(*bare, one, box(0, 0, um, um));
    auto blank = std::make_shared<Component>("blank", s.technology);
    for (const auto& c : std::vector<std::shared_ptr<Component>>{bare, blank}) {
        Specs used;
        ErrorHandler errors;
        EXPECT_TRUE(c->extrude(um, 0, 0, false, used, errors).empty()) << c->name;
        EXPECT_TRUE(used.empty());
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

TEST(ComponentExtrude, LayerMaskGivesOneExtrudedSolidPerNonEmptyStructure) {
    Bench s;
    auto own = add_rectangle(*s.top, one, box(0, 0, 2 * um, um));
    add_rectangle(*s.top, one, box(5 * um, 0, 5 * um, um));  // no area
    add_rectangle(*s.top, two, box(0, 0, 9 * um, 9 * um));
    auto child = std::make_shared<Component>("child", s.technology);
    add_rectangle(*child, one, box(0, 0, um, um));
    add_reference(*s.top, child, {.origin = v(10 * um, 0), .rotation = 90});
    auto spec = s.add_spec(layer(1));

    for (const int64_t dilation : {int64_t(0), um / 10}) {
        *spec->mask_spec = MaskSpec::layer_mask(one, dilation);
        for (const bool is_electrical : {false, true}) {
            auto out = s.run(0, 0, is_electrical);
            EXPECT_FALSE(out.errors.has_error()) << out.errors.message;
            const auto solids = extruded(out.solids);
            ASSERT_EQ(solids.size(), out.solids.size());
            EXPECT_EQ(face_boxes(solids), (std::vector<Box2i>{box(0, 0, 2 * um, um), box(9 * um, 0, 10 * um, um)}));
            for (const auto& e : solids) {
                EXPECT_EQ(e->medium, is_electrical ? s.electrical : s.optical);
                EXPECT_EQ(e->limits, v(slab[0], slab[1]));
                EXPECT_EQ(e->dilations, v(dilation, dilation));
                EXPECT_EQ(e->axis(), 2);
                EXPECT_NE(e->face, own);  // faces are copies
            }
            EXPECT_EQ(solids[0]->face->structure_kind(), StructureKind::Rectangle);
            EXPECT_EQ(out.used, Specs{spec});
        }
    }
}

TEST(ComponentExtrude, ErodedLayerIsErodedTogetherAndMoved) {
    Bench s;
    // Two abutting squares erode as one rectangle.
    add_rectangle(*s.top, one, box(0, 0, 2 * um, 2 * um));
    add_rectangle(*s.top, one, box(2 * um, 0, 4 * um, 2 * um));
    s.add_spec(MaskSpec::layer_mask(one, -um / 2, v(0, 3 * um)));
    auto out = s.run();
    const auto solids = extruded(out.solids);
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_EQ(face_boxes(solids), std::vector<Box2i>{box(um / 2, 3 * um + um / 2, 4 * um - um / 2, 5 * um - um / 2)});
    EXPECT_EQ(solids[0]->dilations, v(0, 0));

    // Eroded to nothing: no solid, and the specification is not listed.
    s.technology->extrusion_specs = {};
    s.add_spec(MaskSpec::layer_mask(one, -2 * um));
    auto gone = s.run();
    EXPECT_TRUE(gone.solids.empty());
    EXPECT_TRUE(gone.used.empty());
}

TEST(ComponentExtrude, BooleanNodesBecomeConstructiveSolidsOfTheirOperands) {
    Bench s;
    auto a = add_rectangle(*s.top, one, box(0, 0, 4 * um, 4 * um));
    add_rectangle(*s.top, Layer{3, 0}, box(0, 0, um, um));
    add_rectangle(*s.top, two, box(2 * um, 2 * um, 6 * um, 6 * um));
    const MaskSpec three = MaskSpec::layer_mask({3, 0});
    struct Case {
        MaskSpec mask;
        BooleanOperation operation;
        std::size_t first;
        std::size_t second;
    } cases[] = {
        {raw_node({layer(1), three}, {layer(2)}, boolean_difference), boolean_difference, 2, 1},
        {raw_node({layer(1)}, {layer(2)}, boolean_intersection), boolean_intersection, 1, 1},
        {raw_node({layer(1)}, {layer(2)}, boolean_symmetric_difference), boolean_symmetric_difference, 1, 1},
        // A union, or an operation with nothing in operand2, keeps every solid in the first set.
        {raw_node({layer(1)}, {layer(2), three}, boolean_union), boolean_union, 3, 0},
        {raw_node({layer(1), three}, {}, boolean_difference), boolean_difference, 2, 0},
    };
    for (const Case& c : cases) {
        s.technology->extrusion_specs = {};
        auto spec = s.add_spec(c.mask);
        auto out = s.run();
        const auto solids = constructive(out.solids);
        ASSERT_EQ(solids.size(), 1u) << c.mask.to_string(false);
        ASSERT_EQ(out.solids.size(), 1u);
        EXPECT_EQ(solids[0]->operation(), c.operation);
        EXPECT_EQ(solids[0]->operand1().size(), c.first) << c.mask.to_string(false);
        EXPECT_EQ(solids[0]->operand2().size(), c.second) << c.mask.to_string(false);
        EXPECT_EQ(solids[0]->medium, s.optical);
        EXPECT_EQ(out.used, Specs{spec});
    }
}

TEST(ComponentExtrude, ConstructiveSolidsThatAreEmptyByTheirBoundsAreDropped) {
    Bench s;
    add_rectangle(*s.top, one, box(0, 0, um, um));
    add_rectangle(*s.top, two, box(3 * um, 0, 4 * um, um));
    const MaskSpec cases[] = {
        raw_node({layer(1)}, {layer(2)}, boolean_intersection),  // boxes apart
        raw_node({layer(1)}, {layer(9)}, boolean_intersection),  // nothing on one side
        raw_node({layer(9)}, {layer(1)}, boolean_difference),    // nothing to take from
        raw_node({layer(8)}, {layer(9)}, boolean_union),         // nothing at all
        // An intersection with nothing in operand2 meets nothing.
        raw_node({layer(1), layer(2)}, {}, boolean_intersection),
    };
    for (const MaskSpec& mask : cases) {
        s.technology->extrusion_specs = {};
        s.add_spec(mask);
        auto out = s.run();
        EXPECT_TRUE(out.solids.empty()) << mask.to_string(false);
        EXPECT_TRUE(out.used.empty()) << mask.to_string(false);
    }
}

// `count` unit squares on layer one along y = 0, 2 µm apart from x = 0, and one wide rectangle on
// layer two over all of them.
void add_squares(Component& c, int count) {
    for (int i = 0; i < count; ++i) add_rectangle(c, one, box(2 * i * um, 0, (2 * i + 1) * um, um));
    add_rectangle(c, two, box(0, 0, 2 * count * um, um / 2));
}

TEST(ComponentExtrude, LargeOperationsOtherThanUnionsAreEvaluatedAsPolygons) {
    struct Case {
        int squares;
        BooleanOperation operation;
        bool polygons;
    } cases[] = {
        {98, boolean_intersection, false},  // 99 leaf solids
        {99, boolean_intersection, true},   // 100
        {120, boolean_union, false},        // unions always stay one constructive solid
        {99, boolean_difference, true},
    };
    for (const Case& c : cases) {
        Bench s;
        add_squares(*s.top, c.squares);
        auto spec = s.add_spec(raw_node({layer(1)}, {layer(2)}, c.operation));
        auto out = s.run();
        EXPECT_EQ(out.used, Specs{spec});
        if (!c.polygons) {
            ASSERT_EQ(constructive(out.solids).size(), 1u) << c.squares;
            EXPECT_EQ(constructive(out.solids)[0]->operand_count(true), uint64_t(c.squares + 1));
            continue;
        }
        // One straight extrusion per polygon of the evaluated mask.
        const auto solids = extruded(out.solids);
        ASSERT_EQ(solids.size(), out.solids.size());
        EXPECT_EQ(solids.size(), std::size_t(c.squares)) << c.squares;
        // The squares cut by the band (intersection) or with the band cut away (difference): each
        // keeps half its height.
        for (const auto& e : solids) EXPECT_EQ(e->face->structure_kind(), StructureKind::Polygon);
        for (const Box2i& b : face_boxes(solids)) EXPECT_EQ(b.max[1] - b.min[1], um / 2);
    }
}

// The polygon fallback of a large node that evaluates to nothing contributes nothing: no solid,
// and the specification is not listed as used.
TEST(ComponentExtrude, LargeNodeEvaluatingToNothingIsNotListed) {
    Bench s;
    // 100 squares whose box spans a gap in which the one square of layer two sits.
    for (int i = 0; i < 50; ++i) add_rectangle(*s.top, one, box(2 * i * um, 0, (2 * i + 1) * um, um));
    for (int i = 0; i < 50; ++i) add_rectangle(*s.top, one, box((2 * i + 200) * um, 0, (2 * i + 201) * um, um));
    add_rectangle(*s.top, two, box(150 * um, 0, 151 * um, um));
    s.add_spec(raw_node({layer(1)}, {layer(2)}, boolean_intersection));
    auto out = s.run();
    EXPECT_TRUE(out.solids.empty());
    EXPECT_TRUE(out.used.empty());
}

TEST(ComponentExtrude, HealingSlopedWallsAndDilatedOperationsTakeThePolygonWay) {
    // Two overlapping squares: the solid-tree way gives a constructive union, the polygon way one
    // merged extrusion (or polyhedra for sloped walls).
    struct Case {
        std::string name;
        MaskSpec mask;
        double angle;
        int64_t reference;
        int64_t heal;
        bool polygon_way;
    } cases[] = {
        {"plain", MaskSpec::layer_union(one, two), 0.0, 0, 0, false},
        {"healed", MaskSpec::layer_union(one, two), 0.0, 0, 100, true},
        {"sloped", MaskSpec::layer_union(one, two), 10.0, 0, 0, true},
        {"offsets equal after rounding", MaskSpec::layer_union(one, two), 1e-5, 0, 0, false},
        {"dilated node", raw_node({layer(1), layer(2)}, {}, boolean_union, um / 10), 0.0, 0, 0, true},
        {"dilated inner node",
         raw_node({raw_node({layer(1), layer(2)}, {}, boolean_union, -um / 10), MaskSpec::layer_mask({3, 0})}, {},
                  boolean_union),
         0.0, 0, 0, true},
        {"dilated leaves", raw_node({MaskSpec::layer_mask(one, um / 10), layer(2)}, {}, boolean_union), 0.0, 0, 0,
         false},
    };
    for (const Case& c : cases) {
        Bench s;
        add_rectangle(*s.top, one, box(0, 0, 2 * um, 2 * um));
        add_rectangle(*s.top, two, box(um, 0, 3 * um, 2 * um));
        auto spec = s.add_spec(c.mask, slab, c.angle, c.reference);
        auto out = s.run(0, c.heal);
        EXPECT_FALSE(out.errors.has_error()) << c.name << ": " << out.errors.message;
        EXPECT_EQ(out.used, Specs{spec}) << c.name;
        ASSERT_FALSE(out.solids.empty()) << c.name;
        EXPECT_EQ(constructive(out.solids).empty(), c.polygon_way) << c.name;
        if (!c.polygon_way) continue;
        if (c.angle == 0) {
            // One merged polygon, extruded straight.
            EXPECT_EQ(extruded(out.solids).size(), 1u) << c.name;
            EXPECT_EQ(out.solids.size(), 1u) << c.name;
        } else {
            for (const auto& solid : out.solids)
                EXPECT_NE(std::dynamic_pointer_cast<Polyhedron>(solid), nullptr) << c.name;
        }
    }
}

// Offsets equal after rounding but not zero (a reference far above the limits, a small angle):
// the solid-tree way is taken and applies no sidewall offset.
TEST(ComponentExtrude, EqualNonZeroSidewallOffsetsGiveStraightSolidsWithoutOffset) {
    Bench s;
    add_rectangle(*s.top, one, box(0, 0, 2 * um, 2 * um));
    const int64_t reference = 100 * um;
    const double slope = 1e-6;
    const double angle = std::atan(slope) * 180.0 / 3.141592653589793;
    ASSERT_EQ(std::llround(double(reference - slab[0]) * slope), std::llround(double(reference - slab[1]) * slope));
    ASSERT_NE(std::llround(double(reference - slab[0]) * slope), 0);
    s.add_spec(layer(1), slab, angle, reference);
    auto out = s.run();
    const auto solids = extruded(out.solids);
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_EQ(solids[0]->dilations, v(0, 0));
    EXPECT_EQ(face_boxes(solids), std::vector<Box2i>{box(0, 0, 2 * um, 2 * um)});
}

// In both ways: the polygon way finds the grown bounds in the mask memo.
TEST(ComponentExtrude, BoundsMaskExtrudesTheBoundsGrownByThePortExtension) {
    Bench s;
    add_rectangle(*s.top, one, box(0, 0, 10 * um, 5 * um));
    s.add_spec(MaskSpec());
    for (const int64_t heal : {int64_t(0), int64_t(100)}) {
        for (const int64_t extension : {int64_t(0), um}) {
            auto out = s.run(extension, heal);
            const auto solids = extruded(out.solids);
            ASSERT_EQ(solids.size(), 1u);
            EXPECT_EQ(face_boxes(solids),
                      std::vector<Box2i>{box(-extension, -extension, 10 * um + extension, 5 * um + extension)})
                << heal;
            EXPECT_EQ(solids[0]->face->structure_kind(),
                      heal == 0 ? StructureKind::Rectangle : StructureKind::Polygon);
            EXPECT_EQ(out.used.size(), 1u);
        }
    }
}

// The translation accumulated down to a bounds node moves its face, so that both ways agree.
TEST(ComponentExtrude, MovedBoundsGiveTheSameSolidBothWays) {
    const MaskSpec masks[] = {
        raw_node({}, {}, boolean_union, 0, v(um, 0)),
        raw_node({raw_node({}, {}, boolean_union, 0, v(0, um))}, {}, boolean_union, 0, v(um, 0)),
    };
    for (const MaskSpec& mask : masks) {
        std::vector<Box2i> faces[2];
        for (const int64_t heal : {int64_t(0), int64_t(100)}) {
            Bench s;
            add_rectangle(*s.top, one, box(0, 0, 10 * um, 5 * um));
            s.add_spec(mask);
            auto out = s.run(0, heal);
            const auto solids = extruded(out.solids);
            ASSERT_EQ(solids.size(), 1u);
            EXPECT_EQ(solids[0]->limits, v(slab[0], slab[1]));
            faces[heal == 0 ? 0 : 1] = face_boxes(solids);
        }
        EXPECT_EQ(faces[0], faces[1]) << mask.to_string(false);
        const Vector2i shift = mask.has_operands() ? v(um, um) : v(um, 0);
        EXPECT_EQ(faces[0], std::vector<Box2i>{box(shift[0], shift[1], 10 * um + shift[0], 5 * um + shift[1])});
    }
}

TEST(ComponentExtrude, SpecificationsWithoutAMediumGiveNothing) {
    Bench s;
    add_rectangle(*s.top, one, box(0, 0, um, um));
    auto spec = s.add_spec(layer(1));
    spec->media = Media{nullptr, s.electrical};
    EXPECT_TRUE(s.run().solids.empty());
    EXPECT_TRUE(s.run().used.empty());
    // The electrical classification finds its medium.
    EXPECT_EQ(s.run(0, 0, true).solids.size(), 1u);
    // An optical medium alone serves both classifications.
    spec->media = Media{s.optical, nullptr};
    auto out = s.run(0, 0, true);
    ASSERT_EQ(out.solids.size(), 1u);
    EXPECT_EQ(out.solids[0]->medium, s.optical);
}

TEST(ComponentExtrude, DependenciesOnAnotherTechnologyAreWarnedAboutOnce) {
    Bench s;
    add_rectangle(*s.top, one, box(0, 0, um, um));
    s.add_spec(layer(1));
    auto same = std::make_shared<Technology>();  // equal, another object
    same->extrusion_specs = s.technology->extrusion_specs;
    auto other = std::make_shared<Technology>();
    other->name = "other";
    auto twin = std::make_shared<Component>("twin", same);
    auto first = std::make_shared<Component>("first", other);
    auto second = std::make_shared<Component>("second", nullptr);
    add_reference(*s.top, twin);
    add_reference(*s.top, first);
    add_reference(*s.top, second);

    auto out = s.run();
    EXPECT_EQ(out.errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(out.errors.warnings, std::vector<std::string>{mismatch_warning("first")});
    EXPECT_EQ(out.solids.size(), 1u);  // the extrusion goes on

    // No warning while an error is held.
    Specs used;
    ErrorHandler errors;
    errors.error("earlier");
    s.top->extrude(0, 0, 0, false, used, errors);
    EXPECT_TRUE(errors.warnings.empty());
    EXPECT_EQ(errors.message, "earlier");
}

// A port spec on layer (2, 0) 0.5 µm wide with a second profile on a layer the component lacks.
std::shared_ptr<Port> extended_port(const Vector2i& center, double direction, bool extended = true) {
    ProfileMap profiles{{"core", PathProfile{um / 2, 0, two}}, {"halo", PathProfile{um, 0, Layer{7, 0}}}};
    auto spec = std::make_shared<PortSpec>("Strip", um / 2, std::array<int64_t, 2>{-um, um}, 0, 1, 0,
                                           Polarization::none, 1.0, profiles);
    return std::make_shared<Port>(center, direction, 0, spec, extended, false);
}

TEST(ComponentExtrude, ExtendedPortsAreMergedIntoTheStructuresTheyMeet) {
    Bench s;
    auto guide = add_rectangle(*s.top, two, box(0, -um / 4, 10 * um, um / 4));
    auto apart = add_rectangle(*s.top, two, box(0, 5 * um, um, 6 * um));
    s.top->ports["in"] = extended_port(v(0, 0), 0.0);
    s.top->ports["out"] = extended_port(v(10 * um, 0), 180.0, false);  // not extended
    s.add_spec(layer(2));
    s.add_spec(MaskSpec::layer_mask({7, 0}));
    const auto before = s.top->structures;
    auto out = s.run(2 * um);
    // Afterwards the lists are the same objects again, and the layer made for the path is gone.
    EXPECT_EQ(s.top->structures, before);
    EXPECT_FALSE(s.top->structures.contains(Layer{7, 0}));
    EXPECT_EQ(s.top->structures.at(two), (std::vector<std::shared_ptr<Structure>>{guide, apart}));
    EXPECT_FALSE(out.errors.has_error()) << out.errors.message;
    const auto solids = extruded(out.solids);
    ASSERT_EQ(solids.size(), 3u);
    // The guide grown by the extension, the structure away from the port as it was, and the
    // extension path alone on the layer that held nothing.
    EXPECT_EQ(face_boxes(solids), (std::vector<Box2i>{box(-2 * um, -um / 4, 10 * um, um / 4),
                                                      box(0, 5 * um, um, 6 * um), box(-2 * um, -um / 2, 0, um / 2)}));
    EXPECT_EQ(solids[0]->face->structure_kind(), StructureKind::Polygon);
    EXPECT_EQ(solids[2]->face->structure_kind(), StructureKind::Path);
    EXPECT_EQ(out.used.size(), 2u);
    // Without extension the ports add nothing.
    EXPECT_EQ(face_boxes(extruded(s.run().solids)),
              (std::vector<Box2i>{box(0, -um / 4, 10 * um, um / 4), box(0, 5 * um, um, 6 * um)}));
}

// A port facing +y has a face of no height; its box reaches one grid step above and below, so a
// structure ending one grid step below the port is met and one ending two steps below is not.
TEST(ComponentExtrude, FaceOfNoHeightIsWidenedByTheGrid) {
    const int64_t grid = global_config.grid;
    struct Case {
        int64_t top;
        std::size_t solids;
    } cases[] = {{-grid, 1}, {-2 * grid, 2}};
    for (const Case& c : cases) {
        Bench s;
        add_rectangle(*s.top, two, box(-um / 4, -10 * um, um / 4, c.top));
        s.top->ports["in"] = extended_port(v(0, 0), 90.0);
        s.add_spec(layer(2));
        auto out = s.run(3 * um);
        EXPECT_EQ(out.solids.size(), c.solids) << c.top;
    }
}

// Everything the extension changed is put back: lists, the objects in them, and the set of layers,
// a layer that held an empty list included.
TEST(ComponentExtrude, ComponentIsRestoredOnEveryWayOut) {
    Bench s;
    add_rectangle(*s.top, two, box(0, -um / 4, 10 * um, um / 4));
    add_rectangle(*s.top, one, box(0, 0, 3 * um, 3 * um));
    s.top->structures[Layer{7, 0}];  // a layer without structures
    s.top->ports["in"] = extended_port(v(0, 0), 0.0);
    s.top->ports["up"] = extended_port(v(5 * um, um / 4), -90.0);
    const auto before = s.top->structures;
    const LayerSet layers_before = s.top->layers(true, false);

    s.add_spec(layer(2));
    auto out = s.run(um);
    EXPECT_FALSE(out.solids.empty());
    EXPECT_EQ(s.top->structures, before);
    EXPECT_EQ(s.top->layers(true, false), layers_before);

    // A specification whose solids cannot be built throws; the component is restored all the same.
    s.top->structures.erase(Layer{7, 0});
    const auto before_throw = s.top->structures;
    MaskSpec bad = raw_node({layer(1)}, {layer(2)}, boolean_intersection);
    bad.operation = BooleanOperation(7);
    s.add_spec(bad);
    Specs used;
    ErrorHandler errors;
    EXPECT_THROW(s.top->extrude(um, 0, 0, false, used, errors), std::invalid_argument);
    EXPECT_EQ(s.top->structures, before_throw);
    EXPECT_FALSE(s.top->structures.contains(Layer{7, 0}));
}

// Values at the ends of their ranges are reported or saturate; they never wrap, and the component
// still comes back as it was.
TEST(ComponentExtrude, ExtremeValuesAreReportedOrSaturate) {
    struct Case {
        std::string name;
        MaskSpec mask;
        double angle;
        int64_t port_extension;
        bool error;
    } cases[] = {
        {"angle not a number", layer(2), std::nan(""), 0, true},
        {"offsets out of range", layer(2), 89.9999999, 0, true},
        {"translation at the end of the range", MaskSpec::layer_mask(two, 0, v(int64_max, int64_min)), 0.0, 0, true},
        {"moved bounds at the end of the range",
         raw_node({raw_node({}, {}, boolean_union, 0, v(int64_max, 0))}, {}, boolean_union, 0, v(int64_max, 0)), 0.0,
         0, true},
        {"longest port extension", layer(2), 0.0, int64_max, false},
        {"shortest port extension", layer(2), 0.0, int64_min, false},
    };
    for (const Case& c : cases) {
        Bench s;
        add_rectangle(*s.top, two, box(0, -um / 4, 10 * um, um / 4));
        s.top->ports["in"] = extended_port(v(0, 0), 0.0);
        s.add_spec(c.mask, {-int64_t(1) << 40, int64_t(1) << 40}, c.angle, 0);
        const auto before = s.top->structures;
        auto out = s.run(c.port_extension);
        if (c.error) {
            EXPECT_TRUE(out.errors.has_error()) << c.name;
        }
        EXPECT_EQ(s.top->structures, before) << c.name;
    }
}

}  // namespace
}  // namespace tessel::test_component_extrude
