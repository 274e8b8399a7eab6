// Port detection on polygon sides: normal angles, coincidence of ports, candidates from key profiles,
// verification against every profile (inside, one side, covering), the search box, ordering,
// internal connections and existing ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/detection_edge.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_detection {
namespace {

using hierarchy_fixtures::add_rectangle;
using hierarchy_fixtures::box;
using port_fixtures::profile;
using port_fixtures::spec_with;
using test_support::GridGuard;

constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
constexpr int64_t highest = std::numeric_limits<int64_t>::max();
// Its extent, highest - lowest, does not fit in int64_t, so code that receives this box may
// compare against its bounds but must not subtract them.
const Box2i everywhere = box(lowest, lowest, highest, highest);

// These numbers must match the layer argument of profile(): 1 describes shapes on core_layer and 2
// shapes on outer_layer, both with datatype 0.
const Layer core_layer{1, 0};
const Layer outer_layer{2, 0};

// Port width 2 µm; a 0.5 µm core inside it.
constexpr int64_t port_width = 200000;
constexpr int64_t core_width = 50000;

// Builds a new object on every call, so two results have equal content but are different pointers.
std::shared_ptr<PortSpec> strip() { return spec_with(port_width, {profile(core_width, 0, 1)}); }

// A horizontal waveguide of the given width between x0 and x1, centred on y.
void waveguide(Component& c, const Layer& layer, int64_t x0, int64_t x1, int64_t y, int64_t width) {
    add_rectangle(c, layer, box(x0, y - width / 2, x1, y + width / 2));
}

// Searches into an empty vector and fails the calling test when an error is reported. Tests that
// expect errors or pass in ports of their own must call detect_ports directly.
std::vector<Port> detect(const Component& c, const std::vector<std::shared_ptr<PortSpec>>& specs,
                         bool skip_internal_connections = true, const Box2i& search_box = everywhere,
                         double minimal_turn_angle = 10) {
    std::vector<Port> found;
    ErrorHandler errors;
    c.detect_ports(specs, search_box, skip_internal_connections, found, errors, minimal_turn_angle);
    // Must be a non-fatal check, since ASSERT_EQ needs a function returning void.
    EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
    return found;
}

// Leaves out specification, bend radius and extension, so a test that cares about those has to
// look at the Port itself.
struct Seen {
    Vector2i center;
    double direction;
    bool inverted;
    // Directions are compared as plain doubles without removing whole turns: 270 and -90 count as
    // different.
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << "(" << s.center[0] << ", " << s.center[1] << ") at " << s.direction
                   << (s.inverted ? " inverted" : "");
    }
};

// Keeps the order of the ports, so comparing the result with an expected list checks the ordering
// as well.
std::vector<Seen> seen(const std::vector<Port>& ports) {
    std::vector<Seen> result;
    for (const Port& p : ports) result.push_back({p.center, p.input_direction, p.inverted});
    return result;
}

Vector2i at(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

// --- normal angles and coincidence ---------------------------------------------------------------

TEST(DetectionEdge, NormalAngleTurnsTheSideAQuarterCounterClockwise) {
    struct Case { Vector2i start, end; double expected; };
    // A quarter turn takes a side (dx, dy) to (-dy, dx). The side (-5, 5) becomes (-5, -5), whose
    // angle is -135, so slanted sides may have negative angles, whereas the leftward side is
    // expected as 270 rather than -90.
    const Case cases[] = {
        {at(0, 10), at(0, -10), 0},     // down
        {at(0, -10), at(0, 10), 180},   // up
        {at(-10, 0), at(10, 0), 90},    // right
        {at(10, 0), at(-10, 0), 270},   // left
        {at(0, 0), at(5, 5), 135},
        {at(0, 0), at(-5, 5), -135},
        {at(0, 0), at(5, -5), 45},
    };
    for (const Case& c : cases) {
        DetectionEdge edge{c.start, c.end};
        EXPECT_DOUBLE_EQ(edge.normal_angle(), c.expected) << c.start[0] << "," << c.start[1];
        EXPECT_DOUBLE_EQ(edge.cached_normal_angle, c.expected);
    }
    // The third member presets the cache. This side points down and would give 0, so getting 42
    // back shows that a filled cache is returned without recalculation.
    DetectionEdge cached{at(0, 10), at(0, -10), 42.0};
    EXPECT_EQ(cached.normal_angle(), 42.0);
}

TEST(PortCoincidence, IgnoresRadiusAndExtensionAndSeesMirroredSpecifications) {
    GridGuard grid(100, 500);
    auto symmetric = strip();
    // The offset puts the core at [-5000, 45000], which is not its own mirror image; with a
    // symmetric core the rows on inversion could not differ.
    auto asymmetric = spec_with(port_width, {profile(core_width, 20000, 1)});
    auto mirrored = std::make_shared<PortSpec>(asymmetric->inverted());
    // After the centre come direction, bend radius, specification, extended and inverted.
    const Port base(at(0, 0), 0, 0, asymmetric, true, false);
    struct Case { const char* what; Port other; bool expected; };
    // Inversion and a mirrored specification cancel out: setting both describes the same
    // cross-section as setting neither, while setting only one describes the mirrored
    // cross-section and does not coincide.
    const Case cases[] = {
        {"same fields", Port(at(0, 0), 0, 0, asymmetric, true, false), true},
        {"direction a turn later", Port(at(0, 0), 360, 0, asymmetric, true, false), true},
        {"bend radius and extension", Port(at(0, 0), 0, 7000, asymmetric, false, false), true},
        {"another centre", Port(at(100, 0), 0, 0, asymmetric, true, false), false},
        {"opposite direction", Port(at(0, 0), 180, 0, asymmetric, true, false), false},
        {"inverted with the mirrored specification", Port(at(0, 0), 0, 0, mirrored, true, true), true},
        {"inverted with the same specification", Port(at(0, 0), 0, 0, asymmetric, true, true), false},
        {"same orientation, mirrored specification", Port(at(0, 0), 0, 0, mirrored, true, false), false},
    };
    for (const Case& c : cases) EXPECT_EQ(base.coincides_with(c.other), c.expected) << c.what;
    EXPECT_TRUE(base.coincides_with(base));
    // A symmetric specification is its own mirror image.
    const Port plain(at(0, 0), 0, 0, symmetric, true, false);
    EXPECT_TRUE(plain.coincides_with(Port(at(0, 0), 0, 0, strip(), true, true)));
}

// --- candidates ------------------------------------------------------------------------------------

TEST(PortDetection, StraightWaveguideHasOnePortAtEachEndFacingIn) {
    GridGuard grid(100, 500);
    auto spec = strip();
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    // Taken counter-clockwise, the left side runs down and has its normal at 0 degrees, and the
    // right side runs up and has it at 180, so both ports point into the waveguide.
    const std::vector<Port> found = detect(*c, {spec});
    EXPECT_EQ(seen(found), (std::vector<Seen>{{at(0, 0), 0, false}, {at(1000000, 0), 180, false}}));
    for (const Port& p : found) {
        EXPECT_EQ(p.spec, spec);
        EXPECT_TRUE(p.extended);
        EXPECT_EQ(p.bend_radius, 0);
    }
}

// The direct candidate lies the profile's offset toward the side's end; the mirrored one the other
// way, inverted. One profile agrees with both.
TEST(PortDetection, OffsetKeyProfileGivesDirectAndMirroredPorts) {
    GridGuard grid(100, 500);
    constexpr int64_t offset = 20000;
    auto c = hierarchy_fixtures::component("c");
    // The core lies at [-5000, 45000], so both end sides have their middle at y = 20000. The left
    // side runs down: its direct port is at 20000 - 20000 = 0 and the mirrored one at 40000. The
    // right side runs up, which swaps the two positions.
    waveguide(*c, core_layer, 0, 1000000, offset, core_width);
    const auto found = seen(detect(*c, {spec_with(port_width, {profile(core_width, offset, 1)})}));
    EXPECT_EQ(found, (std::vector<Seen>{{at(0, 0), 0, false},
                                        {at(0, 2 * offset), 0, true},
                                        {at(1000000, 0), 180, true},
                                        {at(1000000, 2 * offset), 180, false}}));
}

TEST(PortDetection, SidesBetweenGentleTurnsAreNotCandidates) {
    GridGuard grid(100, 500);
    // The left end (0, 25000) -> (0, -25000) meets its neighbours at turns of about 3.8 degrees.
    auto c = hierarchy_fixtures::component("c");
    // The slanted sides are about 75166 long and the remaining ones at least 200000, so only the
    // left end fits the 50000 core.
    c->structures[core_layer].push_back(std::make_shared<Polygon>(
        Ring{at(-5000, 100000), at(0, 25000), at(0, -25000), at(-5000, -100000), at(200000, -100000),
             at(200000, 100000)}));
    struct Case { double minimal_turn_angle; bool found; };
    // The neighbours move 5000 sideways over 75000, a turn of atan(5000 / 75000) = 3.81 degrees,
    // which the limits 4 and 3 enclose. A negative limit lets the side through just as 0 does.
    for (const Case& k : {Case{10, false}, Case{4, false}, Case{3, true}, Case{0, true}, Case{-1, true}}) {
        std::vector<Seen> expected;
        if (k.found) expected.push_back({at(0, 0), 0, false});
        EXPECT_EQ(seen(detect(*c, {strip()}, true, everywhere, k.minimal_turn_angle)), expected)
            << "minimal turn " << k.minimal_turn_angle;
    }
}

TEST(PortDetection, StackedCopiesGiveOnePortPerEnd) {
    GridGuard grid(100, 500);
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    // The two copies yield four ports, of which the coinciding ones are merged. Those face the
    // same way, so they are not mistaken for an internal connection.
    EXPECT_EQ(detect(*c, {strip()}).size(), 2u);
}

TEST(PortDetection, SpecificationWithoutProfileInsideThePortFindsNothing) {
    GridGuard grid(100, 500);
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    // A profile supplies candidates only when it lies strictly within the port: width + 2 *
    // |offset| must be below the port width. Here 50000 equals 50000, so nothing is found although
    // the waveguide fits the profile.
    EXPECT_TRUE(detect(*c, {spec_with(core_width, {profile(core_width, 0, 1)})}).empty());
    // 20000 + 2 * 15000 reaches the port width exactly.
    EXPECT_TRUE(detect(*c, {spec_with(core_width, {profile(20000, 15000, 1)})}).empty());
}

TEST(PortDetection, ReferencedGeometryIsSearchedInPlace) {
    GridGuard grid(100, 500);
    auto child = hierarchy_fixtures::component("child");
    waveguide(*child, core_layer, 0, 1000000, 0, core_width);
    auto parent = hierarchy_fixtures::component("parent");
    // Rotation comes before the shift: the child's right end (1000000, 0) turns to (0, 1000000)
    // and then moves to (500000, 1000000). Its direction turns along, from 180 to 270.
    hierarchy_fixtures::add_reference(*parent, child, {.origin = at(500000, 0), .rotation = 90});
    EXPECT_EQ(seen(detect(*parent, {strip()})),
              (std::vector<Seen>{{at(500000, 0), 90, false}, {at(500000, 1000000), 270, false}}));
}

// With a grid of 1 nothing is snapped (half a grid is 0) and nothing divides by zero.
TEST(PortDetection, GridOfOneKeepsExactCentres) {
    GridGuard grid(1, 500);
    auto c = hierarchy_fixtures::component("c");
    // The ends 3 and 1003 have no common divisor above 1, so rounding to any coarser grid would
    // move at least one centre.
    add_rectangle(*c, core_layer, box(3, -25, 1003, 25));
    const auto found = seen(detect(*c, {spec_with(200, {profile(50, 0, 1)})}));
    EXPECT_EQ(found, (std::vector<Seen>{{at(3, 0), 0, false}, {at(1003, 0), 180, false}}));
}

// --- verification ----------------------------------------------------------------------------------

// A core inside the port and a cladding wider than it: the cladding must end on the port's line.
TEST(PortDetection, CoveringProfileMustEndOnThePortLine) {
    GridGuard grid(100, 500);
    // The core reaches 25000 from the centre, inside the port's 100000, and supplies the
    // candidates. The cladding reaches 200000, beyond both port ends, and can only confirm or
    // reject them.
    auto spec = spec_with(port_width, {profile(core_width, 0, 1), profile(400000, 0, 2)});
    struct Case { const char* what; bool cladding; int64_t cladding_start; std::vector<Seen> expected; };
    // A missing cladding rejects both candidates, since every profile has to agree. In the last
    // row the core still ends at x = 0 but the cladding does not, which leaves only the right
    // port.
    const Case cases[] = {
        {"core alone", false, 0, {}},
        {"cladding along the core", true, 0, {{at(0, 0), 0, false}, {at(1000000, 0), 180, false}}},
        {"cladding running on past the left end", true, -500000, {{at(1000000, 0), 180, false}}},
    };
    for (const Case& k : cases) {
        auto c = hierarchy_fixtures::component("c");
        waveguide(*c, core_layer, 0, 1000000, 0, core_width);
        if (k.cladding) waveguide(*c, outer_layer, k.cladding_start, 1000000, 0, 400000);
        EXPECT_EQ(seen(detect(*c, {spec})), k.expected) << k.what;
    }
}

// A slab offset to one side runs past the port there only: its side must start (offset <= 0) or
// end (offset > 0, for the inverted port at the other end) exactly at the slab's inner end.
TEST(PortDetection, OneSidedProfileMustEndAtItsInnerEnd) {
    GridGuard grid(100, 500);
    // The slab spans [-250000, 50000] across a port facing +x.
    auto rib = spec_with(port_width, {profile(core_width, 0, 1), profile(300000, -100000, 2)});
    struct Case { int64_t slab_top; std::vector<Seen> expected; };
    // The right port faces -x, which reverses its sideways axis: the slab at [-250000, 50000]
    // reads as [-50000, 250000], the mirrored profile, so that port is inverted. A top at 60000
    // misses the inner end by 10000 at both ports.
    const Case cases[] = {
        {50000, {{at(0, 0), 0, false}, {at(1000000, 0), 180, true}}},
        {60000, {}},
    };
    for (const Case& k : cases) {
        auto c = hierarchy_fixtures::component("c");
        waveguide(*c, core_layer, 0, 1000000, 0, core_width);
        add_rectangle(*c, outer_layer, box(0, -250000, 1000000, k.slab_top));
        EXPECT_EQ(seen(detect(*c, {rib})), k.expected) << "slab top " << k.slab_top;
    }
}

// The covering profile's tolerance is asin(2 * 500 / 400000), about 0.143 degrees: a cladding end
// tilted by dx over its 400000 height agrees while the tilt stays below it.
TEST(PortDetection, DirectionsAgreeWithinTheAngularTolerance) {
    GridGuard grid(100, 500);
    auto spec = spec_with(port_width, {profile(core_width, 0, 1), profile(400000, 0, 2)});
    struct Case { int64_t tilt; bool found; };
    // The limit falls at a tilt of about 1000. A tilt of 900 gives atan(900 / 400000) = 0.129
    // degrees and passes, while 1100 gives 0.158 and fails.
    for (const Case& k : {Case{0, true}, Case{500, true}, Case{900, true}, Case{1100, false}, Case{2000, false}}) {
        auto c = hierarchy_fixtures::component("c");
        waveguide(*c, core_layer, 0, 1000000, 0, core_width);
        // The tilted side is the one that closes the ring, from (0, 200000) back to (tilt,
        // -200000).
        c->structures[outer_layer].push_back(std::make_shared<Polygon>(
            Ring{at(k.tilt, -200000), at(1000000, -200000), at(1000000, 200000), at(0, 200000)}));
        const auto found = seen(detect(*c, {spec}));
        // The right end is straight and may be found on its own, so the number of ports says
        // nothing about the left one. Ordering by x puts the left port first if it exists, and
        // front() must not be called on an empty vector.
        const bool left = !found.empty() && found.front() == Seen{at(0, 0), 0, false};
        EXPECT_EQ(left, k.found) << "tilt " << k.tilt;
    }
}

// The remainder keeps the sign of the difference, so a normal of about -89.93 degrees (a side tilted
// clockwise) does not agree with a port facing 270: the difference is close to -360, not to 0.
TEST(PortDetection, DirectionsCloseToATurnApartDoNotAgree) {
    GridGuard grid(100, 500);
    auto spec = spec_with(port_width, {profile(core_width, 0, 1), profile(400000, 0, 2)});
    struct Case { int64_t rise; bool top_found; };
    // A rise of -500 gives a normal of about -90.07 degrees. Its difference from 270 is -360.07,
    // which leaves a remainder of -0.07, within the tolerance of 0.143. Without a rise the normal
    // is exactly 270.
    for (const Case& k : {Case{0, true}, Case{-500, true}, Case{500, false}}) {
        auto c = hierarchy_fixtures::component("c");
        add_rectangle(*c, core_layer, box(-25000, 0, 25000, 1000000));
        // The cladding's top side runs from (200000, 1000000 + rise) to (-200000, 1000000).
        c->structures[outer_layer].push_back(std::make_shared<Polygon>(
            Ring{at(-200000, 0), at(200000, 0), at(200000, 1000000 + k.rise), at(-200000, 1000000)}));
        std::vector<Seen> expected{{at(0, 0), 90, false}};
        if (k.top_found) expected.push_back({at(0, 1000000), 270, false});
        EXPECT_EQ(seen(detect(*c, {spec})), expected) << "rise " << k.rise;
    }
}

// --- search box, ordering and filters -------------------------------------------------------------

TEST(PortDetection, SearchBoxHoldsTheCandidateCentreBoundsIncluded) {
    GridGuard grid(100, 500);
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    const Seen left{at(0, 0), 0, false};
    const Seen right{at(1000000, 0), 180, false};
    struct Case { Box2i search; std::vector<Seen> expected; };
    // The first two boxes have no height or no width, yet centres lying on them count. The box
    // from 1 to 999999 stops one unit short of either end and finds nothing.
    const Case cases[] = {
        {box(lowest, 0, highest, 0), {left, right}},
        {box(0, lowest, 0, highest), {left}},
        {box(1000000, -1, highest, 1), {right}},
        // The end sides meet this box, their centres do not.
        {box(lowest, 1, highest, 100000), {}},
        {box(1, lowest, 999999, highest), {}},
        // Minimum above maximum: an empty box.
        {box(10, 10, -10, -10), {}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(seen(detect(*c, {strip()}, true, k.search)), k.expected)
            << k.search.min[0] << "," << k.search.min[1] << " .. " << k.search.max[0] << "," << k.search.max[1];
    }
}

TEST(PortDetection, AbuttingWaveguidesMeetInAnInternalConnection) {
    GridGuard grid(100, 500);
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    waveguide(*c, core_layer, 1000000, 2000000, 0, core_width);
    // At x = 1000000 the first waveguide has a port facing 180 and the second one facing 0. They
    // share centre and specification and face opposite ways, so both are dropped, not just one of
    // them.
    EXPECT_EQ(seen(detect(*c, {strip()}, true)),
              (std::vector<Seen>{{at(0, 0), 0, false}, {at(2000000, 0), 180, false}}));

    std::vector<Seen> all = seen(detect(*c, {strip()}, false));
    // Has to be fatal: the sort below uses begin() + 3, which needs at least three elements.
    ASSERT_EQ(all.size(), 4u);
    // The order of the two ports at the junction is not fixed.
    std::sort(all.begin() + 1, all.begin() + 3, [](const Seen& a, const Seen& b) { return a.direction < b.direction; });
    EXPECT_EQ(all, (std::vector<Seen>{{at(0, 0), 0, false},
                                      {at(1000000, 0), 0, false},
                                      {at(1000000, 0), 180, false},
                                      {at(2000000, 0), 180, false}}));
}

TEST(PortDetection, PortsCoincidingWithExistingOnesAreLeftOut) {
    GridGuard grid(100, 500);
    auto spec = strip();
    struct Case { const char* what; Port existing; bool left_found; };
    // The port facing out shares the centre but not the direction, so the detected port stays. As
    // the existing port belongs to the component and not to the result, the two are not removed as
    // an internal connection either.
    const Case cases[] = {
        {"equal port", Port(at(0, 0), 0, 0, spec, true, false), false},
        {"not extended", Port(at(0, 0), 0, 0, spec, false, false), false},
        {"with a bend radius", Port(at(0, 0), 0, 5000, spec, true, false), false},
        {"a turn later", Port(at(0, 0), 360, 0, spec, true, false), false},
        {"equal specification object of its own", Port(at(0, 0), 0, 0, strip(), true, false), false},
        {"inverted, symmetric specification", Port(at(0, 0), 0, 0, spec, true, true), false},
        {"facing out", Port(at(0, 0), 180, 0, spec, true, false), true},
        {"elsewhere", Port(at(0, 100000), 0, 0, spec, true, false), true},
    };
    for (const Case& k : cases) {
        auto c = hierarchy_fixtures::component("c");
        waveguide(*c, core_layer, 0, 1000000, 0, core_width);
        c->ports["P0"] = std::make_shared<Port>(k.existing);
        std::vector<Seen> expected;
        if (k.left_found) expected.push_back({at(0, 0), 0, false});
        expected.push_back({at(1000000, 0), 180, false});
        EXPECT_EQ(seen(detect(*c, {spec})), expected) << k.what;
    }
}

TEST(PortDetection, ResultIsOrderedByXThenYWhateverTheSpecificationOrder) {
    GridGuard grid(100, 500);
    auto upper = strip();
    auto lower = spec_with(port_width, {profile(core_width, 0, 3)});
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 500000, core_width);
    waveguide(*c, Layer{3, 0}, 0, 2000000, 0, core_width);
    // The layers differ, so each specification finds only its own waveguide. Sorting by x
    // interleaves the two pairs of ends, and the tie at x = 0 goes to the smaller y.
    const std::vector<Vector2i> expected{at(0, 0), at(0, 500000), at(1000000, 500000), at(2000000, 0)};
    for (const auto& specs : {std::vector{upper, lower}, std::vector{lower, upper}}) {
        std::vector<Vector2i> centers;
        for (const Port& p : detect(*c, specs)) centers.push_back(p.center);
        EXPECT_EQ(centers, expected);
    }
}

// Entries given in the result vector go through the ordering and both filters too.
TEST(PortDetection, EmptySpecificationListStillOrdersAndFilters) {
    GridGuard grid(100, 500);
    auto spec = strip();
    auto c = hierarchy_fixtures::component("c");
    c->ports["P0"] = std::make_shared<Port>(at(0, 0), 0, 0, spec, true, false);
    // The two entries at (1000000, 0) face opposite ways and form an internal connection. The one
    // at the origin coincides with P0 although its radius and extension differ.
    const std::vector<Port> given{
        Port(at(3000000, 0), 0, 0, spec, true, false), Port(at(1000000, 0), 0, 0, spec, true, false),
        Port(at(0, 0), 0, 9000, spec, false, false), Port(at(1000000, 0), 180, 0, spec, true, false),
        Port(at(2000000, 500000), 90, 0, spec, true, false)};
    for (bool skip : {true, false}) {
        // detect_ports changes the vector in place, so either pass needs its own copy.
        std::vector<Port> result = given;
        ErrorHandler errors;
        c->detect_ports({}, everywhere, skip, result, errors, 10);
        std::vector<Vector2i> centers;
        for (const Port& p : result) centers.push_back(p.center);
        std::vector<Vector2i> expected{at(2000000, 500000), at(3000000, 0)};
        // Turning the filter off brings back only the pair at x = 1000000; the port at the origin
        // stays out, since existing ports are excluded whatever the flag is.
        if (!skip) expected.insert(expected.begin(), {at(1000000, 0), at(1000000, 0)});
        EXPECT_EQ(centers, expected) << "skip internal connections " << skip;
    }
}

// Searching two boxes that both hold a port into one vector, or naming a specification twice,
// lists the port once.
TEST(PortDetection, PortFoundTwiceIsListedOnce) {
    GridGuard grid(100, 500);
    auto spec = strip();
    auto c = hierarchy_fixtures::component("c");
    waveguide(*c, core_layer, 0, 1000000, 0, core_width);
    const std::vector<Seen> expected{{at(0, 0), 0, false}, {at(1000000, 0), 180, false}};

    std::vector<Port> result;
    ErrorHandler errors;
    // The first box holds only the left port and the second holds both, so the left one turns up
    // again while already in result and must be recognised among the earlier entries.
    c->detect_ports({spec}, box(-10, lowest, 10, highest), true, result, errors, 10);
    c->detect_ports({spec}, box(lowest, -10, highest, 10), true, result, errors, 10);
    EXPECT_EQ(seen(result), expected);

    EXPECT_EQ(seen(detect(*c, {spec, spec})), expected);
}

// Gathering errors stay in the caller's handler; what can be searched still is.
TEST(PortDetection, GatheringErrorsGoToTheHandler) {
    GridGuard grid(100, 500);
    auto a = hierarchy_fixtures::component("a");
    auto b = hierarchy_fixtures::component("b");
    waveguide(*a, core_layer, 0, 1000000, 0, core_width);
    hierarchy_fixtures::add_reference(*a, b);
    // Closes a cycle between the two components, which causes the error expected below. The
    // waveguide lies in a itself, so its ends are found all the same.
    hierarchy_fixtures::add_reference(*b, a);
    std::vector<Port> found;
    ErrorHandler errors;
    a->detect_ports({strip()}, everywhere, true, found, errors, 10);
    EXPECT_TRUE(errors.has_error());
    EXPECT_FALSE(errors.message.empty());
    EXPECT_EQ(seen(found), (std::vector<Seen>{{at(0, 0), 0, false}, {at(1000000, 0), 180, false}}));
    b->references.clear();  // so that the two components are released
}

}  // namespace
}  // namespace tessel::test_port_detection
