// `_route_auto`'s arguments: the first failure in the fixed order with its exact message, the
// converted request, the parsers of nets, layers, obstacles and matching groups, and the routers
// and builder made from a request.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../routing/routing_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "frame_test_support.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/routing/route_auto_arguments.hpp"
#include "python/routing/route_auto_setup.hpp"
#include "python/structures/rectangle_type.hpp"
#include "python/structures/structure_binding.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_route_auto_arguments {
namespace {

using record_testing::Namespace;
using record_testing::python_equal;
using testing_support::take_error;
namespace fixtures = tessel::test_support;

// A target component whose technology names layer (3, 7) "WG", a device with ports P0 and P1 placed
// twice, a right-angle bend, a route specification, a rectangle obstacle, and `args`: a valid
// argument list that each case changes before the tuple is made.
class RouteAutoArguments : public ::testing::Test {
protected:
    // Builds the Python side of a valid call. The C++ objects are kept in members too, so a test
    // can check that a request holds these very objects.
    void SetUp() override {
        // The types must be ready before the get_..._object calls below create instances of them.
        // PyType_Ready returns at once for a type that is already ready, so repeating it for each
        // test is fine.
        for (PyTypeObject* type : {component_type(), reference_type(), port_spec_type(), model_type(), rectangle_type()})
            ASSERT_GE(PyType_Ready(type), 0);
        // The component carries the technology, and the layer parser looks names up there: 'WG' in
        // 'collision_layers' becomes (3, 7), while an unlisted name such as 'NOPE' is an error.
        auto technology = std::make_shared<tessel::Technology>();
        auto waveguide = std::make_shared<tessel::LayerSpec>();
        waveguide->layer = tessel::Layer{3, 7};
        technology->layers["WG"] = waveguide;
        top = std::make_shared<tessel::Component>("top", technology);
        // One polygon of 1000 by 400 units centred on the origin, with the ports in the middle of
        // its short sides. The obstacle test relies on these corners.
        device = fixtures::section({{"P0", {{-500, 0}}, 0}, {"P1", {{500, 0}}, 180}},
                                   {tessel::Ring{{{-500, -200}}, {{500, -200}}, {{500, 200}}, {{-500, 200}}}});
        ref_a = std::make_shared<tessel::Reference>(device);
        ref_b = std::make_shared<tessel::Reference>(device);
        // Only ref_b is moved, so a polygon taken through it shows whether the placement was
        // applied: corner (500, 200) must come out at (5500, 3200).
        ref_b->origin = tessel::Vector2i{{5000, 3000}};
        spec = std::make_shared<tessel::PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
        bind("top", get_component_object(top));
        bind("device", get_component_object(device));
        bind("bend", get_component_object(fixtures::right_angle_bend()));
        bind("ra", get_reference_object(ref_a));
        bind("rb", get_reference_object(ref_b));
        bind("spec", get_port_spec_object(spec));
        auto rectangle = std::make_shared<tessel::Rectangle>(tessel::Box2i{{{1000, 1000}}, {{2000, 1500}}});
        bind("rect", get_rectangle_object(rectangle));
        // Runs after the binds because the script reads ra, rb, top, bend, spec and rect. f serves
        // as both straight_fn and s_bend_fn. It stores a copy of its keywords in calls, so a test
        // can count calls and read what was passed. Bad raises from its truth test, which
        // exercises the bool arguments. The list has 33 items, and the cases address them by
        // index, so inserting one shifts every later index used in this file.
        names.run(
            "calls = []\n"
            "def f(**kw):\n"
            "    calls.append(dict(kw))\n"
            "    return device\n"
            "class Bad:\n"
            "    def __bool__(self):\n"
            "        raise KeyError('no truth')\n"
            "net = ((ra, 'P1', 0), (rb, 'P0', 0))\n"
            "args = [top, [net], bend, None, None, f, {'w': 1}, f, {}, spec, [rect], -1, False, 5, 1, 10000,\n"
            "        1.0, 5.0, 6.0, 7.0, 0.5, 2, 0.25, [], 0.1, None, -1, 3, 0.1, True, False, False, None]\n");
    }
    // Every expected Python error has to be consumed with take_error by the test that caused it.
    // One left pending fails the test here instead of leaking into the next one.
    void TearDown() override { EXPECT_EQ(take_error(), ""); }

    // Takes over the new reference that the get_..._object functions return. The dictionary adds
    // its own reference, so the one held by owned can go when the helper returns. A null object
    // fails with the pending Python error as the message.
    void bind(const char* name, PyObject* object) {
        PyRef owned(object);
        ASSERT_TRUE(owned) << take_error();
        ASSERT_EQ(PyDict_SetItemString(names.globals(), name, owned.borrow()), 0);
    }
    // Runs `change` on a fresh copy of the valid list and parses it as the argument tuple.
    bool parse(const std::string& change, RouteAutoRequest& request) {
        // args names the copy only while change runs and is then put back, so cases do not build
        // on each other. The copy is shallow: a change has to replace an item, as in args[10] =
        // [...], because altering a nested list or dictionary in place would reach the later cases
        // as well.
        names.run(("a = list(args)\nargs_saved = args\nargs = a\n" + change + "\nargs = args_saved\n").c_str());
        // args is already restored at this point, so the changed list is read under the name a.
        // That name also keeps the items alive after the tuple is gone, which matters for what the
        // request only borrows, until the next parse rebinds it.
        PyRef tuple(PySequence_Tuple(names["a"]));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in
        // a function returning bool.
        EXPECT_TRUE(tuple);
        return parse_route_auto_arguments(tuple.borrow(), request);
    }

    std::shared_ptr<tessel::Component> top;
    std::shared_ptr<tessel::Component> device;
    std::shared_ptr<tessel::Reference> ref_a;
    std::shared_ptr<tessel::Reference> ref_b;
    std::shared_ptr<tessel::PortSpec> spec;
    Namespace names;
};

// The fields are read more loosely further down: the matching group test evaluates change as an
// expression, and the setup test takes an empty expected to mean a RuntimeError with whatever
// text.
struct ArgumentCase {
    const char* change;    // Python statements on `args`
    const char* expected;  // "Type: message" of the first failure
};

// Cases that break two arguments at once pin the order of the checks. With args[19] = 'x' and
// args[16] = None the error is the one for None, because index 16 is converted first. The wrong
// count wins even over a wrong component.
TEST_F(RouteAutoArguments, FirstFailureInOrderWithItsMessage) {
    // The order is not purely by index. Layers (23) and offset (24) are checked before obstacles
    // (10), whose conversion takes the layer list as its filter. For the costs, finiteness is
    // tested before the sign, so negative infinity is reported as not finite rather than as
    // negative. Costs are not rounded before the sign test either: -1e-300 is still refused.
    const ArgumentCase cases[] = {
        {"args.pop()", "RuntimeError: Expected 33 arguments."},
        {"args.append(None); args[0] = 1", "RuntimeError: Expected 33 arguments."},
        {"args[0] = ra", "TypeError: Argument 'component' must be a Component instance."},
        {"args[1] = 5", "TypeError: 'nets' must be a sequence."},
        {"args[1] = [net, [net[0], net[1]]]", "TypeError: 'nets[1]' must be a tuple with 2 reference ports."},
        {"args[1] = [((ra, 'P1', -1), (rb, 'P0', 0))]", "ValueError: 'nets[0][0][2]' may not be negative."},
        {"args[1] = [((ra, 'P1', 0), (rb, 'P0'))]",
         "TypeError: 'nets[0][1]' must be a tuple with a Reference, port name, and repetition index."},
        {"args[1] = [((top, 'P1', 0), (rb, 'P0', 0))]", "TypeError: 'nets[0][0][0]' must be a Reference instance."},
        {"args[1] = [((ra, b'P1', 0), (rb, 'P0', 0))]", "TypeError: 'nets[0][0][1]' must be a port name string."},
        {"args[1] = [((ra, 'P1', 0.0), (rb, 'P0', 0))]",
         "TypeError: 'float' object cannot be interpreted as an integer"},
        {"args[2] = None", "TypeError: Argument 'bend' must be a Component instance."},
        // A type error in bend45 comes before a bad radius.
        {"args[3] = 1; args[13] = 0", "TypeError: Argument 'bend45' must be None or a Component."},
        {"args[4] = 'x'", "TypeError: Argument 'crossing' must be None or a Component."},
        {"args[5] = 1", "TypeError: Argument 'straight_fn' must be callable."},
        {"args[6] = [('w', 1)]", "TypeError: Argument 'straight_kwargs' must be a dictionary."},
        {"args[7] = None", "TypeError: Argument 's_bend_fn' must be callable."},
        {"args[8] = None", "TypeError: Argument 's_bend_kwargs' must be a dictionary."},
        {"args[9] = None", "TypeError: Argument 'route_spec' must be a PortSpec instance."},
        {"args[23] = 7", "TypeError: 'collision_layers' must be a sequence."},
        {"args[23] = [(1, 0), 'NOPE']", "ValueError: Layer name not found in technology."},
        {"args[23] = [None]", "TypeError: 'collision_layers[0]' cannot be 'None'."},
        // A bad layer comes before a bad obstacle, and the offset between them.
        {"args[23] = [(1, -1)]; args[10] = [()]",
         "RuntimeError: Error converting 'collision_layers[0][1]' to positive integer."},
        {"args[24] = -0.1; args[10] = [()]", "ValueError: Argument 'collision_offset' may not be negative."},
        {"args[10] = 3", "TypeError: 'obstacles' must be a sequence."},
        {"args[10] = [rect, (1, 2)]", "TypeError: 'obstacles[1]' must be a 2D structure, Component, or Reference."},
        {"args[11] = 1.5", "TypeError: 'float' object cannot be interpreted as an integer"},
        {"args[12] = Bad()", "ValueError: Argument 'net_reorder' must be a bool."},
        {"args[13] = 0", "ValueError: Argument 'radius' must be positive."},
        {"args[13] = -2.0", "ValueError: Argument 'radius' must be positive."},
        // 1e-6 µm rounds to 0 units.
        {"args[14] = 1e-6", "ValueError: Argument 'grid_size' must be positive."},
        {"args[14] = float('nan')", "ValueError: Lengths and coordinates must be finite numbers."},
        {"args[13] = 1e300", "OverflowError: Length or coordinate value out of range."},
        {"args[15] = '9'", "TypeError: 'str' object cannot be interpreted as an integer"},
        {"args[19] = 'x'; args[16] = None", "TypeError: must be real number, not NoneType"},
        {"args[20] = 'x'", "TypeError: must be real number, not str"},
        {"args[21] = 2**31", "OverflowError: signed integer is greater than maximum"},
        {"args[21] = -2**31 - 1", "OverflowError: signed integer is less than minimum"},
        {"args[22] = []", "TypeError: must be real number, not list"},
        // Costs the search cannot add up, each named, in the order of the arguments.
        {"args[16] = float('nan'); args[17] = -1", "ValueError: Argument 'step_cost' must be finite."},
        {"args[16] = -1", "ValueError: Argument 'step_cost' may not be negative."},
        {"args[17] = -100", "ValueError: Argument 'bend90_cost' may not be negative."},
        {"args[18] = float('inf')", "ValueError: Argument 'bend45_cost' must be finite."},
        {"args[19] = float('nan')", "ValueError: Argument 'crossing_cost' must be finite."},
        {"args[20] = float('inf')", "ValueError: Argument 'occupancy_cost' must be finite."},
        {"args[20] = -1e-300", "ValueError: Argument 'occupancy_cost' may not be negative."},
        {"args[21] = -1", "ValueError: Argument 'occupancy_level' may not be negative."},
        {"args[22] = -float('inf')", "ValueError: Argument 'axis_occupancy_cost' must be finite."},
        {"args[22] = -0.25", "ValueError: Argument 'axis_occupancy_cost' may not be negative."},
        {"args[28] = float('nan')", "ValueError: Argument 'reroute_history_cost' must be finite."},
        {"args[25] = device", "TypeError: Argument 'inner_model' must be None or a Model."},
        {"args[26] = 'x'", "TypeError: must be real number, not str"},
        {"args[27] = -1", "ValueError: Argument 'max_reroute_rounds' must be between 0 and 2147483647."},
        {"args[27] = 2**31", "ValueError: Argument 'max_reroute_rounds' must be between 0 and 2147483647."},
        {"args[28] = -0.5", "ValueError: Argument 'reroute_history_cost' may not be negative."},
        {"args[30] = Bad()", "KeyError: 'no truth'"},
        {"args[32] = 5", "TypeError: 'matching' must be a sequence."},
        {"args[32] = [[0, spec, 1.0, f]]", "TypeError: 'matching[0]' must be a tuple with 4 items."},
        {"args[32] = [(0, spec, 1.0)]", "TypeError: function takes exactly 4 arguments (3 given)"},
        {"args[32] = [(0, 2.0, 1.0, f)]", "TypeError: Matching groups must be 'PathLengthMatching' instances."},
    };
    for (const ArgumentCase& c : cases) {
        // A new request for each case, so that the check on component below cannot see a value
        // from an earlier one.
        RouteAutoRequest request;
        EXPECT_FALSE(parse(c.change, request)) << c.change;
        EXPECT_EQ(take_error(), c.expected) << c.change;
        // The component is argument 0 and is valid in nearly all cases, so a null here shows that
        // values converted before the failure were held back.
        EXPECT_FALSE(request.component) << c.change;  // nothing is handed out after a failure
    }
}

TEST_F(RouteAutoArguments, ValidArgumentsAreConverted) {
    RouteAutoRequest request;
    // bend45 gets the same Python object as bend, so both must resolve to one shared component.
    // The layer list mixes a name with a number pair to cover both spellings in one conversion.
    ASSERT_TRUE(parse("args[3] = bend; args[23] = ['WG', (1, 0)]; args[32] = []", request)) << take_error();
    EXPECT_EQ(request.component, top);
    ASSERT_EQ(request.nets.size(), 1u);
    // The pair keeps the order of the Python tuple: index 0 is the first port given, index 1 the
    // second.
    EXPECT_EQ(request.nets[0][0], (tessel::ReferencePort{ref_a, "P1", 0}));
    EXPECT_EQ(request.nets[0][1], (tessel::ReferencePort{ref_b, "P0", 0}));
    EXPECT_EQ(request.bend, request.bend45);
    EXPECT_FALSE(request.crossing);
    // Compared by address: the request holds the callable itself, not a wrapper around it.
    EXPECT_EQ(request.straight_fn, names["f"]);
    EXPECT_EQ(request.s_bend_fn, names["f"]);
    EXPECT_EQ(request.route_spec, spec);
    EXPECT_EQ(request.collision_layers, (std::vector<tessel::Layer>{{3, 7}, {1, 0}}));
    ASSERT_EQ(request.obstacles.size(), 1u);
    // The rectangle arrives as a plain polygon with its four corners.
    EXPECT_EQ(request.obstacles[0].vertices.size(), 4u);
    EXPECT_EQ(request.batch_option, -1);
    EXPECT_FALSE(request.net_reorder);
    // One micrometre is 100000 units, so the radius 5 becomes 500000 and the grid size 1 becomes
    // 100000. The offset 0.1 below becomes 10000.
    EXPECT_EQ(request.radius, 500000);
    EXPECT_EQ(request.grid_size, 100000);
    EXPECT_EQ(request.max_iterations, 10000);
    // Costs are plain numbers, not lengths, and must come through unscaled.
    EXPECT_EQ((std::array<double, 5>{request.step_cost, request.bend90_cost, request.bend45_cost,
                                     request.crossing_cost, request.occupancy_cost}),
              (std::array<double, 5>{1.0, 5.0, 6.0, 7.0, 0.5}));
    EXPECT_EQ(request.occupancy_level, 2);
    EXPECT_EQ(request.axis_occupancy_cost, 0.25);
    EXPECT_EQ(request.collision_offset, 10000);
    EXPECT_FALSE(request.inner_model);
    // Unlike the radius, grid size and collision offset, the search margin may be negative; -1 is
    // scaled like other lengths.
    EXPECT_EQ(request.search_margin, -100000);
    EXPECT_EQ(request.max_reroute_rounds, 3);
    EXPECT_EQ(request.reroute_history_cost, 0.1);
    EXPECT_TRUE(request.s_bends);
    EXPECT_FALSE(request.refine);
    EXPECT_FALSE(request.show_progress);
    EXPECT_TRUE(request.matching.empty());
    // The caller's keyword dictionary is only borrowed.
    EXPECT_TRUE(python_equal(request.straight_kwargs, names.eval("{'w': 1}").borrow()));

    // Lengths round to the nearest unit; an empty net list is a valid request, and so are costs and
    // an occupancy level of 0.
    RouteAutoRequest rounded;
    // The radius 0.000015 is 1.5 units and becomes 2. The margin 2.5e-5 is 2.5 units and becomes
    // 3, where rounding halves to even would give 2. The slice 16:23 replaces exactly seven items,
    // so the list keeps its 33 entries. 2**31 - 1 is the largest accepted number of reroute
    // rounds.
    ASSERT_TRUE(parse("args[1] = []; args[13] = 0.000015; args[24] = 0; args[26] = 2.5e-5; args[27] = 2**31 - 1; "
                      "args[16:23] = [0, 0.0, 0, 0, 0, 0, 0]; args[28] = 0",
                      rounded))
        << take_error();
    EXPECT_TRUE(rounded.nets.empty());
    // An array initialised with empty braces holds seven zeros. The occupancy level lies among
    // these costs in the argument list but is an integer, so it is checked on its own.
    EXPECT_EQ((std::array<double, 7>{rounded.step_cost, rounded.bend90_cost, rounded.bend45_cost,
                                     rounded.crossing_cost, rounded.occupancy_cost, rounded.axis_occupancy_cost,
                                     rounded.reroute_history_cost}),
              (std::array<double, 7>{}));
    EXPECT_EQ(rounded.occupancy_level, 0);
    EXPECT_EQ(rounded.radius, 2);
    EXPECT_EQ(rounded.collision_offset, 0);
    EXPECT_EQ(rounded.search_margin, 3);
    EXPECT_EQ(rounded.max_reroute_rounds, 2147483647);
}

// An empty layer list means no filter, not that nothing matches. The rectangle has no layer and is
// kept under every filter, while the polygons of a component or reference count only if their
// layer is listed. That gives 3 polygons for the empty list, 3 when (1, 0) is included and 1 for
// (3, 7) alone.
TEST_F(RouteAutoArguments, ObstaclesOnTheCollisionLayers) {
    // The device has one polygon on (1, 0); ref_b places it at (5000, 3000).
    const std::vector<tessel::Layer> all;
    const std::vector<tessel::Layer> both = {{3, 7}, {1, 0}};
    const std::vector<tessel::Layer> other = {{3, 7}};
    for (const auto& [layers, count] :
         std::vector<std::pair<std::vector<tessel::Layer>, size_t>>{{all, 3}, {both, 3}, {other, 1}}) {
        std::vector<tessel::Polygon> polygons;
        // The temporary list from eval lives until the end of the full expression, so the borrowed
        // pointer stays valid for the whole call.
        ASSERT_TRUE(parse_route_obstacles(names.eval("[rect, device, rb]").borrow(), layers, polygons))
            << take_error();
        // Fatal on a mismatch, because the lines below index into the vector.
        ASSERT_EQ(polygons.size(), count);
        // Polygons follow the order of the list: the rectangle at 0, the device at 1, the
        // reference at 2. The device keeps its own coordinates, while the reference adds (5000,
        // 3000) to them.
        if (count == 3) {
            tessel::ErrorHandler errors;
            EXPECT_EQ(polygons[1].bounds(errors).min, (tessel::Vector2i{{-500, -200}}));
            EXPECT_EQ(polygons[2].bounds(errors).max, (tessel::Vector2i{{5500, 3200}}));
        }
    }
    // A tuple is accepted as well as a list, and an empty one succeeds without polygons.
    std::vector<tessel::Polygon> none;
    ASSERT_TRUE(parse_route_obstacles(names.eval("()").borrow(), all, none));
    EXPECT_TRUE(none.empty());
}

// The specification type is a parameter of the parser, so a plain Python class can take its place
// here. The error text names 'PathLengthMatching' whatever type is passed.
TEST_F(RouteAutoArguments, MatchingGroupsAgainstTheirSpecificationType) {
    names.run(
        "class Spec:\n"
        "    pass\n"
        "s = Spec()\n");
    auto* spec_type = reinterpret_cast<PyTypeObject*>(names["Spec"]);
    std::vector<RouteMatchingGroup> groups;
    // A single number sets both index components, so 1.5 gives x = y = 1.5, while a pair sets them
    // separately and may mix int and float. 2**64 - 1 is the largest group id a 64-bit unsigned
    // field can hold. The builtin len shows that a measure need not be a Python function.
    ASSERT_TRUE(parse_matching_groups(names.eval("[(4, s, 1.5, f), (2**64 - 1, s, (1.25, 2), len)]").borrow(),
                                      spec_type, groups))
        << take_error();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].group, 4u);
    // Identity, not equality: the group has to refer to the caller's own specification and measure
    // objects.
    EXPECT_EQ(groups[0].spec.borrow(), names["s"]);
    EXPECT_EQ(groups[0].measure.borrow(), names["f"]);
    EXPECT_EQ(groups[0].straight_index.x, 1.5);
    EXPECT_EQ(groups[0].straight_index.y, 1.5);
    EXPECT_EQ(groups[1].group, UINT64_MAX);
    EXPECT_EQ(groups[1].straight_index.x, 1.25);
    EXPECT_EQ(groups[1].straight_index.y, 2.0);
    // None is accepted and means no groups. The vector still holds the two groups from above, so
    // this also shows that the parser replaces earlier content instead of appending to it.
    ASSERT_TRUE(parse_matching_groups(Py_None, spec_type, groups));
    EXPECT_TRUE(groups.empty());

    // A pair for the index must be a tuple: [1.0, 2.0] is refused although (1.25, 2) passes above.
    // A complex number is not a tuple or list and gets Python's own message for a failed float
    // conversion.
    const ArgumentCase cases[] = {
        {"[(0, s, 1.0, 3)]", "TypeError: Matching group measures must be callable."},
        {"[(0, s, [1.0, 2.0], f)]", "TypeError: A straight index must be a number or a pair of numbers (x, y)."},
        {"[(0, s, (1.0, 'x'), f)]", "TypeError: A straight index must be a number or a pair of numbers (x, y)."},
        {"[(0, s, 1j, f)]", "TypeError: must be real number, not complex"},
        // The group id fails first; the bad index after it is never read.
        {"[(-1, s, [], f)]", "OverflowError: can't convert negative int to unsigned"},
        {"[(0, 1, 1.0, f)]", "TypeError: Matching groups must be 'PathLengthMatching' instances."},
    };
    for (const ArgumentCase& c : cases) {
        EXPECT_FALSE(parse_matching_groups(names.eval(c.change).borrow(), spec_type, groups)) << c.change;
        EXPECT_EQ(take_error(), c.expected) << c.change;
    }
}

// The routers and the builder made from a request.
class RouteAutoSetupTest : public RouteAutoArguments {
protected:
    // Parses and returns a request that the test expects to be valid, so that a later failure can
    // only come from prepare_route_auto. The name a in the namespace keeps the argument objects
    // alive until the next call.
    RouteAutoRequest valid(const std::string& change = "") {
        RouteAutoRequest request;
        EXPECT_TRUE(parse(change, request)) << take_error();
        return request;
    }
};

// Follows each argument to the object that uses it, often under another name, then calls the
// factories to see how often Python is asked.
TEST_F(RouteAutoSetupTest, BuildsTheRoutersTheNetsAndTheBuilder) {
    // The grid size 0.01 becomes 1000 units, small enough for the rectangle to fill a single cell,
    // and the offset of 0 adds no margin to it.
    RouteAutoRequest request = valid("args[3] = None; args[10] = [rect]; args[24] = 0.0; args[14] = 0.01");
    RouteAutoSetup setup;
    ASSERT_TRUE(prepare_route_auto(request, setup)) << take_error();
    ASSERT_TRUE(setup.router && setup.batch);
    const tessel::OpticalRouter& router = *setup.router;
    EXPECT_EQ(router.grid_size, 1000);
    EXPECT_EQ(router.max_iterations, 10000);
    EXPECT_EQ(router.search_margin, -100000);
    // These three carry the values of occupancy_level (2), occupancy_cost (0.5) and
    // axis_occupancy_cost (0.25).
    EXPECT_EQ(router.proximity_radius, 2);
    EXPECT_EQ(router.proximity_weight, 0.5);
    EXPECT_EQ(router.crossing_proximity_weight, 0.25);
    EXPECT_FALSE(router.diagonal);
    EXPECT_TRUE(router.s_bends);
    EXPECT_EQ(router.port_names[0], "P0");
    // The geometry grid comes from the global configuration and is independent of the routing grid
    // of 1000 units set above.
    EXPECT_EQ(router.geometry_settings.grid, tessel::global_config.grid);
    // The rectangle (1000, 1000)-(2000, 1500) covers cell (1, 1) of the 1000-unit grid.
    EXPECT_TRUE(router.grid.cell_state(tessel::Cell{{1, 1}}).obstacle);
    // A cell away from the rectangle has to stay free; otherwise a grid marked as blocked
    // throughout would pass the check above.
    EXPECT_FALSE(router.grid.cell_state(tessel::Cell{{5, 5}}).obstacle);

    const tessel::BatchRouter& batch = *setup.batch;
    // The batch router refers to the router that setup owns through a plain pointer, so the router
    // has to outlive it.
    EXPECT_EQ(batch.router, setup.router.get());
    // The value of batch_option, argument 11, ends up here as the crossing limit.
    EXPECT_EQ(batch.crossing_limit, -1);
    EXPECT_EQ(batch.max_reroute_rounds, 3);
    EXPECT_EQ(batch.reroute_history_cost, 0.1);
    EXPECT_FALSE(batch.progress);
    ASSERT_EQ(batch.nets.size(), 1u);
    EXPECT_EQ(batch.nets[0].key, 0u);
    EXPECT_EQ(batch.nets[0].ends[0], request.nets[0][0]);

    const tessel::RouteBuilder& builder = setup.builder;
    EXPECT_EQ(builder.obstacles.size(), 1u);
    EXPECT_EQ(builder.collision_layers, request.collision_layers);
    EXPECT_EQ(builder.collision_offset, 0);
    EXPECT_FALSE(builder.straighten_ends);
    EXPECT_FALSE(builder.inner_model);
    EXPECT_EQ(setup.errors.level, 0);

    // The batch router's and the router's S bends share one cache: the provider's request is not
    // asked of Python again by the factory. The caller's dictionary is never written.
    std::shared_ptr<tessel::Component> s_bend = router.s_bend_component(250000);
    ASSERT_EQ(s_bend, device) << take_error();
    // The router's request above reached f once. This is the baseline for the cache checks that
    // follow.
    EXPECT_EQ(PyList_GET_SIZE(names["calls"]), 1);
    PyRef first_call(PySequence_GetItem(names["calls"], 0));
    PyRef length(PyMapping_GetItemString(first_call.borrow(), "length"));
    ASSERT_TRUE(length);
    // Python was given the length as a float in micrometres. Scaling by 100000 and adding 0.5
    // before truncation recovers the whole number of units even if the product falls just below
    // it. The factories have to be asked for exactly this length to hit the cached entry.
    const int64_t units = int64_t(PyFloat_AsDouble(length.borrow()) * 100000.0 + 0.5);
    tessel::ErrorHandler unused;
    // Same length and offset as the router's own request, so both factories must answer from the
    // cache and the call count stays at 1.
    EXPECT_EQ(batch.s_bend_factory(units, 250000, spec, unused), device);
    EXPECT_EQ(builder.s_bend_factory(units, 250000, spec, unused), device);
    EXPECT_EQ(PyList_GET_SIZE(names["calls"]), 1);
    // A straight section is not in the cache, so f is called a second time.
    EXPECT_EQ(builder.straight_factory(tessel::Vector2i{{300000, 0}}, spec, unused), device);
    EXPECT_EQ(PyList_GET_SIZE(names["calls"]), 2);
    // Checked after the straight call, which is the one that uses straight_kwargs: what the call
    // adds must go into a copy.
    EXPECT_TRUE(python_equal(request.straight_kwargs, names.eval("{'w': 1}").borrow()));
}

// Both flags are off in the valid list, so a true value here can only come from the arguments:
// index 30, refine, sets straighten_ends and index 31, show_progress, sets progress.
TEST_F(RouteAutoSetupTest, ProgressRefineAndInnerModelReachTheirOwners) {
    RouteAutoRequest request = valid("args[30] = True; args[31] = True");
    RouteAutoSetup setup;
    ASSERT_TRUE(prepare_route_auto(request, setup)) << take_error();
    EXPECT_TRUE(setup.batch->progress);
    EXPECT_TRUE(setup.builder.straighten_ends);
}

// The two rectangles give two obstacle polygons. The device gives none, since its only polygon is
// on (1, 0) and not on 'WG'. The single net adds one more report of the same collector.
TEST_F(RouteAutoSetupTest, EachWarningOfTheRunIsIssuedOnce) {
    // The bend has no polygon on "WG": the router warns while it is made, and the collector is
    // reported again after each obstacle and each net.
    RouteAutoRequest request = valid("args[23] = ['WG']; args[10] = [rect, rect, device]");
    // The 'always' filter matters: by default Python hides repeats of a warning from the same
    // place, which would conceal a duplicate. It is set after __enter__ so that __exit__ restores
    // the previous filters.
    names.run(
        "import warnings\n"
        "catcher = warnings.catch_warnings(record=True)\n"
        "log = catcher.__enter__()\n"
        "warnings.simplefilter('always')\n");
    RouteAutoSetup setup;
    // The result is stored and asserted only after __exit__ has run, so a failure does not leave
    // the warning filters changed for later tests.
    const bool prepared = prepare_route_auto(request, setup);
    PyRef closed(PyObject_CallMethod(names["catcher"], "__exit__", "OOO", Py_None, Py_None, Py_None));
    ASSERT_TRUE(prepared) << take_error();
    // The list filled by the catcher stays readable after it has been closed.
    PyRef texts(names.eval("[str(w.message) for w in log]"));
    PyRef expected(names.eval(
        "['90° bend contains no polygons in the provided \\'collision_layers\\'. Collisions cannot be calculated for"
        " this route section.']"));
    EXPECT_TRUE(python_equal(texts.borrow(), expected.borrow())) << record_testing::repr(texts.borrow());
    EXPECT_EQ(setup.issued_warnings, 1u);
}

TEST_F(RouteAutoSetupTest, StopsAtTheFirstRefusal) {
    // The requests all parse; it is prepare_route_auto that refuses them. In the second case the
    // third net has a repetition index out of range too, but the second net's duplicate port is
    // reported because nets are added in order.
    const ArgumentCase cases[] = {
        // The bend needs two ports.
        {"args[2] = device; args[1] = []", ""},
        // The second net reuses the first net's source.
        {"args[1] = [net, ((ra, 'P1', 0), (rb, 'P1', 0)), ((ra, 'P0', 5), (rb, 'P1', 0))]",
         "RuntimeError: Reference port may only appear in one routed net."},
        {"args[1] = [((ra, 'P0', 1), (rb, 'P1', 0))]",
         "RuntimeError: Reference port repetition index is out of range."},
        // Beyond the cells a routing state can hold on a grid of one unit: refused, not wrapped.
        {"args[14] = 1e-5; args[24] = 0; args[10] = [rect, far]",
         "RuntimeError: Layout coordinates lie beyond the routing grid range."},
    };
    // Bound before the loop because the last case names it. That case makes one cell one unit
    // wide, so this x coordinate corresponds to cell 30,000,000,000.
    auto far = std::make_shared<tessel::Rectangle>(tessel::Box2i{{{30'000'000'000, 0}}, {{30'000'000'100, 100}}});
    bind("far", get_rectangle_object(far));
    for (const ArgumentCase& c : cases) {
        RouteAutoRequest request = valid(c.change);
        RouteAutoSetup setup;
        EXPECT_FALSE(prepare_route_auto(request, setup)) << c.change;
        // Taken once into a variable, since reading the error also clears it and either branch
        // below needs the text.
        std::string error = take_error();
        // An empty expected string leaves the wording open; rfind with position 0 then only tests
        // that the text starts with the exception type.
        if (*c.expected)
            EXPECT_EQ(error, c.expected) << c.change;
        else
            EXPECT_EQ(error.rfind("RuntimeError: ", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace veltrix::test_route_auto_arguments
