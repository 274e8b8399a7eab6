// Legacy port specifications (profile names by version, the electrical part), ports snapped by
// their direction, 3D ports with their modes, and terminals, read through the object loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../support/config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/store_type.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_loading.hpp"

namespace tessel::test_vxf6_ports {
namespace {

using test::load_vxf6;
using test::open_legacy;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::GridGuard;

// Tests that loop over this list cover both profile layouts: versions 1 and 2 store no profile
// names, versions 3 to 6 do. A test that fixes one version depends on the layout of that version.
constexpr uint16_t all_versions[] = {1, 2, 3, 4, 5, 6};

// One profile as the test wants it written. The name never reaches the file for versions 1 and 2,
// so tests at those versions look the profile up by its index key instead.
struct Profile {
    std::string name;
    int64_t width;
    int64_t offset;
    uint32_t layer;
    uint32_t datatype;
};

// Kind 7 without the optional fields, holding the profiles (their names written from version 3 on)
// and, with `electrical` set, a reference to it.
Vxf6Bytes port_spec_record(uint16_t version, const std::vector<Profile>& profiles, uint64_t electrical = 0) {
    // Fields must be appended in the order the loader reads them, since nothing in the record
    // labels them. Changing one call here shifts the meaning of every later value.
    Vxf6Bytes record;
    // After the kind comes the flag byte, where 2 announces the electrical reference. Then follow
    // the description, the width 500 and the limits -200 and 300.
    record.byte(7).byte(electrical ? 2 : 0).text("strip").signed_int(500).signed_int(-200).signed_int(300);
    // One mode, polarization code 1 (te), the target index 2.4 and the profile count. With flags 1
    // and 4 clear, neither the added solver modes nor the default radius may be written.
    record.unsigned_int(1).byte(1).real(2.4).unsigned_int(profiles.size());
    for (const Profile& p : profiles) {
        // Writing a name for version 1 or 2 would make the loader take its bytes for the width, so
        // the version passed here has to match that of the file.
        if (version >= 3) record.text(p.name);
        record.signed_int(p.width).signed_int(p.offset).layer(p.layer, p.datatype);
    }
    // The reference comes after the profiles, not next to its flag. Location 0 stands for no
    // electrical part in this helper, so flag and reference appear or vanish together.
    if (electrical) record.location(electrical);
    return record.base(version);
}

// Kind 17 is just two point lists, voltage first. Unlike the other records built here it takes no
// version and has no base part at the end.
Vxf6Bytes electrical_record(const std::vector<std::pair<int64_t, int64_t>>& voltage,
                            const std::vector<std::pair<int64_t, int64_t>>& current) {
    Vxf6Bytes record;
    record.byte(17).points(voltage).points(current);
    return record;
}

// The bend radius is written only when flag 4 is set, so a radius passed without that flag is
// silently dropped. The specification must already be in the file, because its location is needed
// here.
Vxf6Bytes port_record(uint16_t version, uint8_t flags, int64_t x, int64_t y, double direction, uint64_t spec,
                      int64_t bend_radius = 0) {
    Vxf6Bytes record;
    record.byte(10).byte(flags).signed_int(x).signed_int(y).real(direction);
    if (flags & 4) record.signed_int(bend_radius);
    return record.location(spec).base(version);
}

// A valid kind 8 record with two uses: as a real structure for a terminal, and as a readable
// object of the wrong kind where a port specification or electrical part is expected.
Vxf6Bytes rectangle_record(uint16_t version) {
    Vxf6Bytes record;
    record.byte(8).byte(0).byte(0).signed_int(0).signed_int(0).signed_int(400).signed_int(200).base(version);
    return record;
}

// Names the file lacks are made from the position: the third profile of a version 2 file becomes
// "T2", while in version 3 the same profile keeps its stored "p2".
TEST(Vxf6PortSpec, ProfilesWithoutStoredNamesAreNamedByIndex) {
    for (uint16_t version : all_versions) {
        SCOPED_TRACE(version);
        std::vector<Profile> profiles;
        // Eleven profiles take the index to two digits, so "T10" is covered too. Width, offset and
        // layer all vary with i, so a profile filed under the wrong key shows up in the
        // comparisons.
        for (int i = 0; i < 11; ++i) profiles.push_back({"p" + std::to_string(i), 100 + i, -i, uint32_t(i), 7});
        Vxf6File file(version);
        const uint64_t at = file.add(port_spec_record(version, profiles));
        ErrorHandler errors;
        auto spec = load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors);
        ASSERT_TRUE(spec) << errors.message;
        EXPECT_EQ(errors.level, ErrorHandler::none);
        ASSERT_EQ(spec->path_profiles.size(), profiles.size());
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            const std::string key = version >= 3 ? profiles[i].name : "T" + std::to_string(i);
            // This stops the test before at() is called with a missing key, which would throw and
            // hide which name was absent.
            ASSERT_TRUE(spec->path_profiles.count(key)) << key;
            const PathProfile& read = spec->path_profiles.at(key);
            EXPECT_EQ(read.width, profiles[i].width);
            EXPECT_EQ(read.offset, profiles[i].offset);
            // The extra parentheses keep the commas inside the braces from being taken as
            // separators between macro arguments.
            EXPECT_EQ(read.layer, (Layer{profiles[i].layer, profiles[i].datatype}));
        }
        EXPECT_EQ(spec->description, "strip");
        EXPECT_EQ(spec->width, 500);
        EXPECT_EQ(spec->limits, (std::array<int64_t, 2>{-200, 300}));
        EXPECT_EQ(spec->polarization, Polarization::te);
        EXPECT_EQ(spec->target_neff, 2.4);
        // The record was written with flags 0, so these last three checks pin the values that
        // absent optional fields fall back to.
        EXPECT_EQ(spec->default_radius, 0);
        EXPECT_EQ(spec->added_solver_modes, 0u);
        EXPECT_FALSE(spec->electrical_spec);
    }
}

// Version 3 is the lowest with stored names and so the lowest where two can collide. The second
// "core" (width 900, layer 2) is dropped without failing the load, and the first (width 450, layer
// 1) stays untouched.
TEST(Vxf6PortSpec, RepeatedProfileNameKeepsTheFirst) {
    const uint16_t version = 3;
    Vxf6File file(version);
    const uint64_t at = file.add(port_spec_record(version, {{"core", 450, 0, 1, 0}, {"core", 900, 10, 2, 0}}));
    ErrorHandler errors;
    auto spec = load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors);
    ASSERT_TRUE(spec) << errors.message;
    ASSERT_EQ(spec->path_profiles.size(), 1u);
    EXPECT_EQ(spec->path_profiles.at("core").width, 450);
    EXPECT_EQ(spec->path_profiles.at("core").layer, (Layer{1, 0}));
}

TEST(Vxf6PortSpec, OptionalFieldsFollowTheirFlags) {
    const uint16_t version = 6;
    Vxf6File file(version);
    Vxf6Bytes record;
    // Flag 4 puts the default radius, 5000, straight after the limits. Flag 1 adds the solver mode
    // count, written on the next line right after the number of modes.
    record.byte(7).byte(1 | 4).text("rib").signed_int(800).signed_int(0).signed_int(220).signed_int(5000);
    // The values in order are 2 modes, 3 added solver modes, polarization code 2 (tm), index 1.5
    // and a profile count of 0, which is valid and gives an empty map.
    record.unsigned_int(2).unsigned_int(3).byte(2).real(1.5).unsigned_int(0).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto spec = load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors);
    ASSERT_TRUE(spec) << errors.message;
    EXPECT_EQ(spec->default_radius, 5000);
    EXPECT_EQ(spec->num_modes, 2u);
    EXPECT_EQ(spec->added_solver_modes, 3u);
    EXPECT_EQ(spec->polarization, Polarization::tm);
    EXPECT_EQ(spec->target_neff, 1.5);
    EXPECT_TRUE(spec->path_profiles.empty());
}

// Fields the constructor refuses are refused, and reversed limits ordered, as the current readers do.
TEST(Vxf6PortSpec, ReadAsTheConstructorMakesThem) {
    // Each refused case spoils a single field and keeps the others valid, so the message tells
    // which check fired. Zero is refused for the width and the mode count, and -300 for the
    // profile width.
    const uint16_t version = 6;
    struct Case {
        int64_t width, low, high;
        uint64_t modes;
        int64_t profile_width;
        const char* message;  // null: loads, with the limits ordered
    } cases[] = {
        {800, 220, -100, 1, 300, nullptr},
        {0, 0, 220, 1, 300, "a port specification whose width is not positive: invalid or corrupted file."},
        {800, 0, 220, 0, 300, "a port specification without modes: invalid or corrupted file."},
        {800, 0, 220, 1, -300, "a path profile whose width is not positive: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        Vxf6File file(version);
        Vxf6Bytes record;
        // The record is written out by hand because port_spec_record fixes the width, limits and
        // mode count that vary here.
        record.byte(7).byte(0).text("rib").signed_int(c.width).signed_int(c.low).signed_int(c.high);
        record.unsigned_int(c.modes).byte(0).real(1.5).unsigned_int(1).text("core").signed_int(c.profile_width);
        record.signed_int(0).unsigned_int(1).unsigned_int(0).base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto spec = load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors);
        if (c.message) {
            EXPECT_FALSE(spec);
            EXPECT_EQ(errors.message, c.message);
        } else {
            ASSERT_TRUE(spec) << errors.message;
            // Only the first case gets here. It stores 220 before -100, so the ordered pair is
            // {-100, 220}, which is {c.high, c.low}.
            EXPECT_EQ(spec->limits, (std::array<int64_t, 2>{c.high, c.low}));
        }
    }
}

TEST(Vxf6PortSpec, NegativeDefaultRadiusIsRefused) {
    const uint16_t version = 6;
    Vxf6File file(version);
    Vxf6Bytes record;
    // Only flag 4 is set, so the radius -5000 is present while the added solver modes are left
    // out. A port's own bend radius, by contrast, may be negative.
    record.byte(7).byte(4).text("rib").signed_int(800).signed_int(0).signed_int(220).signed_int(-5000);
    record.unsigned_int(1).byte(0).real(1.5).unsigned_int(0).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    EXPECT_FALSE(load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors));
    EXPECT_EQ(errors.message, "Port specification with a negative default radius: invalid or corrupted file.");
}

TEST(Vxf6PortSpec, ElectricalPartHasPathsAndNoImpedance) {
    for (uint16_t version : all_versions) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        // The referenced record is added first because add() returns the location that the
        // specification has to store. The two paths differ in length, so swapping them would be
        // noticed.
        const uint64_t electrical = file.add(electrical_record({{0, -100}, {0, 100}}, {{-50, 0}, {50, 0}, {50, 20}}));
        const uint64_t at = file.add(port_spec_record(version, {{"signal", 1000, 0, 3, 0}}, electrical));
        ErrorHandler errors;
        auto spec = load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors);
        ASSERT_TRUE(spec) << errors.message;
        ASSERT_TRUE(spec->electrical_spec);
        EXPECT_EQ(spec->electrical_spec->voltage_path, (std::vector<Vector2i>{{0, -100}, {0, 100}}));
        EXPECT_EQ(spec->electrical_spec->current_path, (std::vector<Vector2i>{{-50, 0}, {50, 0}, {50, 20}}));
        // The electrical record has no field for an impedance, so it must stay unset for every
        // version instead of getting a made-up value.
        EXPECT_FALSE(spec->electrical_spec->impedance);
    }
}

// A bad electrical reference is not treated as a missing optional part: the whole specification
// fails to load.
TEST(Vxf6PortSpec, ElectricalReferenceToAnotherKindFailsTheRecord) {
    const uint16_t version = 4;
    Vxf6File file(version);
    const uint64_t other = file.add(rectangle_record(version));
    const uint64_t at = file.add(port_spec_record(version, {}, other));
    ErrorHandler errors;
    EXPECT_FALSE(load_vxf6<PortSpec>(file, LegacyKind::port_spec, at, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

TEST(Vxf6Port, CenterIsSnappedByTheInputDirection) {
    GridGuard grid(100, 1);
    struct Case {
        double direction;
        Vector2i expected;
    };
    // With grid 100, direction 0 snaps x to 100s and y to 50s, so (149, -75) gives (100, -50).
    // Direction 90 swaps the steps and gives (150, -100). Other angles use 50 for both. The tie at
    // -75 goes up to -50 but, in steps of 100, -75 is simply nearest to -100.
    const Case cases[] = {
        {0, {100, -50}},    {180, {100, -50}},   {-360, {100, -50}}, {90, {150, -100}},
        {270, {150, -100}}, {-90, {150, -100}}, {45, {150, -50}},   {30.5, {150, -50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const uint16_t version = 5;
        Vxf6File file(version);
        const uint64_t spec = file.add(port_spec_record(version, {}));
        const uint64_t at = file.add(port_record(version, 0, 149, -75, c.direction, spec));
        ErrorHandler errors;
        auto port = load_vxf6<Port>(file, LegacyKind::port, at, errors);
        ASSERT_TRUE(port) << errors.message;
        EXPECT_EQ(port->center, c.expected);
        // Snapping only looks at the angle and does not rewrite it: -360 snaps like 0 yet is still
        // read back as -360.
        EXPECT_EQ(port->input_direction, c.direction);
    }
}

TEST(Vxf6Port, SnappingStaysInRangeAndNeedsNoStepBelowOne) {
    struct Case {
        int64_t grid;
        int64_t x;
        int64_t y;
        double direction;
    };
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    // The signed encoding holds magnitudes up to the largest int64.
    constexpr int64_t bottom = -top;
    // The first three cases sit at the ends of int64, where adding half a step before dividing
    // would overflow. The rest use small or odd grids: 3 halves to 1 by integer division, so at
    // direction 0 x moves to a multiple of 3 and y stays at -7.
    const Case cases[] = {
        {100, top, bottom, 0}, {100, bottom, top, 90}, {100, top, top, 45}, {4, 3, -3, 45},
        {3, 7, -7, 0},         {2, 5, -5, 90},        {2, 5, -5, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        SCOPED_TRACE(c.direction);
        GridGuard grid(c.grid, 1);
        const uint16_t version = 6;
        Vxf6File file(version);
        const uint64_t spec = file.add(port_spec_record(version, {}));
        const uint64_t at = file.add(port_record(version, 0, c.x, c.y, c.direction, spec));
        ErrorHandler errors;
        auto port = load_vxf6<Port>(file, LegacyKind::port, at, errors);
        ASSERT_TRUE(port) << errors.message;
        // The full grid along the direction of a quarter turn, the half grid across it and
        // everywhere at other directions; a half grid of 1 leaves the coordinate alone.
        const int64_t half = c.grid / 2;
        // Comparing with 0 and 90 alone is enough because the table holds no other quarter turns.
        // Adding 180 or 270 to it would need these two lines extended.
        const bool along_x = c.direction == 0;
        const bool along_y = c.direction == 90;
        const int64_t step_x = along_x ? c.grid : half;
        const int64_t step_y = along_y ? c.grid : half;
        EXPECT_EQ(port->center[0] % step_x, 0);
        EXPECT_EQ(port->center[1] % step_y, 0);
        // The subtraction is done in doubles because the int64 difference could itself overflow if
        // snapping had wrapped to the other sign. Such a wrap would give a difference near 1.8e19,
        // far above the step.
        EXPECT_LE(std::abs(static_cast<double>(port->center[0]) - static_cast<double>(c.x)), double(step_x));
        EXPECT_LE(std::abs(static_cast<double>(port->center[1]) - static_cast<double>(c.y)), double(step_y));
        // Every integer is a multiple of 1, so the remainder check proves nothing for this step.
        // The coordinate is therefore compared exactly, as with grid 2 at 45 degrees, where 5 must
        // stay 5.
        if (step_x == 1) {
            EXPECT_EQ(port->center[0], c.x);
        }
        if (step_y == 1) {
            EXPECT_EQ(port->center[1], c.y);
        }
    }
}

TEST(Vxf6Port, GridsTooFineToHalveLeaveTheCenterAlone) {
    // Steps of 0 never divide: the center stays where it was stored.
    for (int64_t grid_value : {0, 1}) {
        for (double direction : {0.0, 90.0, 45.0}) {
            SCOPED_TRACE(grid_value);
            SCOPED_TRACE(direction);
            GridGuard grid(grid_value, 1);
            const uint16_t version = 6;
            Vxf6File file(version);
            const uint64_t spec = file.add(port_spec_record(version, {}));
            const uint64_t at = file.add(port_record(version, 0, 7, -7, direction, spec));
            ErrorHandler errors;
            auto port = load_vxf6<Port>(file, LegacyKind::port, at, errors);
            ASSERT_TRUE(port) << errors.message;
            EXPECT_EQ(port->center, (Vector2i{7, -7}));
        }
    }
}

TEST(Vxf6Port, FlagsBendRadiusAndSharedSpecification) {
    GridGuard grid(100, 1);
    const uint16_t version = 2;
    Vxf6File file(version);
    // The file is version 2, so the empty name is not written and the profile must turn up as
    // "T0", which the last check confirms.
    const uint64_t spec = file.add(port_spec_record(version, {{"", 500, 0, 1, 0}}));
    // Flags 1 and 2 are set together here and both clear in the second port. The radius -3000 is
    // written because flag 4 is set, and its sign has to survive the load.
    const uint64_t first = file.add(port_record(version, 1 | 2 | 4, 1000, 0, 180, spec, -3000));
    const uint64_t second = file.add(port_record(version, 0, 0, 500, 90, spec));
    ErrorHandler errors;
    // Both ports are loaded through one stream so that their specifications can be compared as
    // pointers: a location referenced twice must give one shared object, not two equal copies.
    auto stream = open_legacy(file, errors);
    auto a = std::dynamic_pointer_cast<Port>(stream->load_object(LegacyKind::port, first, errors));
    auto b = std::dynamic_pointer_cast<Port>(stream->load_object(LegacyKind::port, second, errors));
    ASSERT_TRUE(a && b) << errors.message;
    EXPECT_TRUE(a->extended);
    EXPECT_TRUE(a->inverted);
    EXPECT_EQ(a->bend_radius, -3000);
    EXPECT_FALSE(b->extended);
    EXPECT_FALSE(b->inverted);
    EXPECT_EQ(b->bend_radius, 0);
    EXPECT_EQ(a->spec, b->spec);
    EXPECT_EQ(a->spec->path_profiles.count("T0"), 1u);
}

TEST(Vxf6Port, SpecificationThatFailsLeavesNoPort) {
    const uint16_t version = 3;
    Vxf6File file(version);
    // The rectangle is a well-formed record, so the failure comes from its kind and not from
    // damaged data. The port does not load with an empty specification.
    const uint64_t wrong = file.add(rectangle_record(version));
    const uint64_t at = file.add(port_record(version, 0, 0, 0, 0, wrong));
    ErrorHandler errors;
    EXPECT_FALSE(load_vxf6<Port>(file, LegacyKind::port, at, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

// Kind 11 with a Gaussian mode.
Vxf6Bytes gaussian_port_record(uint16_t version, std::array<int64_t, 3> center, std::array<double, 3> vector) {
    Vxf6Bytes record;
    // The byte after the kind is the marker, which must be 0 for the port to load. The center and
    // the direction vector have three components each, stored as integers and reals.
    record.byte(11).byte(0).signed_int(center[0]).signed_int(center[1]).signed_int(center[2]);
    record.real(vector[0]).real(vector[1]).real(vector[2]);
    // Mode type 0 selects the Gaussian mode. Its reals are the waist radius, waist position,
    // polarization angle and field tolerance, in that order.
    record.byte(0).real(2.5).real(-1.0).real(30.0).real(0.01);
    return record.base(version);
}

TEST(Vxf6Port3D, GaussianPortIsSnappedToTheHalfGridAndNormalised) {
    GridGuard grid(100, 1);
    struct Case {
        std::array<double, 3> stored;
        std::array<double, 3> expected;
    };
    const double s = 1.0 / std::sqrt(2.0);
    // The vector (3, 0, -3) has length 3√2 and becomes (s, 0, -s). A zero vector stays zero, which
    // avoids dividing by its length, and one as short as 1e-17 is also kept as stored instead of
    // being stretched to length 1.
    const Case cases[] = {
        {{0, 0, 2}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, -3}, {s, 0, -s}},
        {{1e-17, 0, 0}, {1e-17, 0, 0}},
    };
    for (const Case& c : cases) {
        const uint16_t version = 6;
        Vxf6File file(version);
        const uint64_t at = file.add(gaussian_port_record(version, {149, -75, 25}, c.stored));
        ErrorHandler errors;
        auto port = load_vxf6<Port3D>(file, LegacyKind::port3d, at, errors);
        ASSERT_TRUE(port) << errors.message;
        EXPECT_EQ(port->store_type, StoreType::GaussianPort);
        // All three axes use the half grid of 50, whatever the direction vector is: 149 goes to
        // 150, and the ties at -75 and 25 both go up, to -50 and 50.
        EXPECT_EQ(port->center, (Vector3i{{150, -50, 50}}));
        // Normalising involves a square root and a division, so the components are compared within
        // a few units in the last place. The mode fields below are copied values and must match
        // exactly.
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(port->input_vector[i], c.expected[i]) << i;
        auto mode = std::dynamic_pointer_cast<GaussianMode>(port->mode);
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->waist_radius, 2.5);
        EXPECT_EQ(mode->waist_position, -1.0);
        EXPECT_EQ(mode->polarization_angle, 30.0);
        EXPECT_EQ(mode->field_tolerance, 0.01);
    }
}

TEST(Vxf6Port3D, GridsTooFineToHalveLeaveTheCenterAlone) {
    for (int64_t grid_value : {0, 1}) {
        SCOPED_TRACE(grid_value);
        GridGuard grid(grid_value, 1);
        const uint16_t version = 6;
        Vxf6File file(version);
        const uint64_t at = file.add(gaussian_port_record(version, {7, -7, 3}, {1, 0, 0}));
        ErrorHandler errors;
        auto port = load_vxf6<Port3D>(file, LegacyKind::port3d, at, errors);
        ASSERT_TRUE(port) << errors.message;
        EXPECT_EQ(port->center, (Vector3i{{7, -7, 3}}));
    }
}

TEST(Vxf6Port3D, FiberPortKeepsItsCrossSectionInFileOrder) {
    const uint16_t version = 4;
    Vxf6File file(version);
    Vxf6Bytes record;
    record.byte(11).byte(0).signed_int(0).signed_int(0).signed_int(0).real(1).real(0).real(0);
    // Mode type 1 selects the fiber mode: size 3000 by 2000, extrusion limits -500 and 1500, then
    // the target index.
    record.byte(1).signed_int(3000).signed_int(2000).signed_int(-500).signed_int(1500).real(1.45);
    // Two modes and one added solver mode follow, the latter written without any flag, unlike in a
    // port specification. Then come polarization code 2 (tm) and a cross-section count of 0.
    record.unsigned_int(2).unsigned_int(1).byte(2).unsigned_int(0).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto port = load_vxf6<Port3D>(file, LegacyKind::port3d, at, errors);
    ASSERT_TRUE(port) << errors.message;
    EXPECT_EQ(port->store_type, StoreType::FiberPort);
    auto mode = std::dynamic_pointer_cast<FiberMode>(port->mode);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->size, (Vector2i{3000, 2000}));
    EXPECT_EQ(mode->extrusion_limits, (Vector2i{-500, 1500}));
    EXPECT_EQ(mode->target_neff, 1.45);
    EXPECT_EQ(mode->num_modes(), 2u);
    EXPECT_EQ(mode->added_solver_modes(), 1u);
    EXPECT_EQ(mode->polarization, Polarization::tm);
    EXPECT_TRUE(mode->cross_section.empty());
}

TEST(Vxf6Port3D, CrossSectionEntryThatFailsEmptiesThePort) {
    const uint16_t version = 6;
    Vxf6File file(version);
    Vxf6Bytes label;
    // A label, kind 12, is a valid object that cannot serve in a cross section, so only the kind
    // check can reject it.
    label.byte(12).byte(0).text("x").signed_int(0).signed_int(0).base(version);
    const uint64_t wrong = file.add(label);
    Vxf6Bytes record;
    record.byte(11).byte(0).signed_int(0).signed_int(0).signed_int(0).real(1).real(0).real(0);
    record.byte(1).signed_int(3000).signed_int(2000).signed_int(-500).signed_int(1500).real(1.45);
    // The count of 1 is followed by two locations, which together make up the single entry. Both
    // point at the label.
    record.unsigned_int(1).unsigned_int(0).byte(0).unsigned_int(1).location(wrong).location(wrong).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    // The failed entry is not skipped: no port comes back, even though its center, direction and
    // other mode fields were readable.
    EXPECT_FALSE(load_vxf6<Port3D>(file, LegacyKind::port3d, at, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

TEST(Vxf6Port3D, MarkerAndModeTypeEndTheRecord) {
    struct Case {
        uint8_t marker;
        uint8_t mode_type;
        const char* message;
    };
    // A marker of 1 gives no port and also no message, so a null result here does not imply a
    // reported error. Mode types other than 0 and 1 are reported, tried just past the valid range
    // and at the largest byte.
    const Case cases[] = {
        {1, 0, ""},
        {0, 2, "Unexpected port mode type: invalid or currupted file."},
        {0, 255, "Unexpected port mode type: invalid or currupted file."},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number, since a uint8_t would be printed as a
        // character.
        SCOPED_TRACE(int(c.mode_type));
        const uint16_t version = 6;
        Vxf6File file(version);
        Vxf6Bytes record;
        record.byte(11).byte(c.marker).signed_int(0).signed_int(0).signed_int(0).real(0).real(0).real(1);
        record.byte(c.mode_type).real(1).real(0).real(0).real(0.01).base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        EXPECT_FALSE(load_vxf6<Port3D>(file, LegacyKind::port3d, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(Vxf6Terminal, RoutingLayerAndStructure) {
    for (uint16_t version : all_versions) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        const uint64_t rectangle = file.add(rectangle_record(version));
        Vxf6Bytes record;
        record.byte(18).byte(0x5A).layer(3, 1).location(rectangle).base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        // The stream is kept open for the whole iteration because the structure is requested from
        // it again below.
        auto stream = open_legacy(file, errors);
        auto terminal = std::dynamic_pointer_cast<Terminal>(stream->load_object(LegacyKind::terminal, at, errors));
        ASSERT_TRUE(terminal) << errors.message;
        EXPECT_EQ(terminal->routing_layer, (Layer{3, 1}));
        // Loading the same location again must return the very object the terminal holds. The
        // request uses the general structure kind although the record is a rectangle, and the next
        // check confirms the concrete type.
        EXPECT_EQ(terminal->structure, stream->load_object(LegacyKind::structure, rectangle, errors));
        EXPECT_TRUE(std::dynamic_pointer_cast<Rectangle>(terminal->structure));
    }
}

TEST(Vxf6Terminal, StructureReferenceToAnotherKindLeavesNoTerminal) {
    const uint16_t version = 6;
    Vxf6File file(version);
    // A port specification loads fine by itself but is not a structure, so the terminal is refused
    // instead of being returned with a null structure.
    const uint64_t spec = file.add(port_spec_record(version, {}));
    Vxf6Bytes record;
    record.byte(18).byte(0).layer(3, 1).location(spec).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    EXPECT_FALSE(load_vxf6<Terminal>(file, LegacyKind::terminal, at, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

}  // namespace
}  // namespace tessel::test_vxf6_ports
