// The GDSII writer: library records, element mapping of structures, labels and references,
// properties, fracturing, atomic replacement of the target, and round trips through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/gds_properties.hpp"
#include "../support/layout_files.hpp"
#include "core/properties.hpp"
#include "geometry/rings.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout_io/gds_element.hpp"
#include "layout_io/gds_reader.hpp"
#include "layout_io/gds_records.hpp"
#include "layout_io/gds_writer.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::test_gds_writer {
namespace {

using test_support::BytesInput;
using test_support::gds_properties;
using test_support::GdsRecordView;
using test_support::GridGuard;
using test_support::RecordingSink;
using test_support::split_gds_records;
using test_support::TempDirectory;

using Pairs = std::vector<std::pair<int64_t, std::string>>;

// Under the grid of 100 that most tests here set, 100 of these layout units make one database
// unit, so v(12300, 200) is written to the file as (123, 2).
Vector2i v(int64_t x, int64_t y) { return Vector2i{{x, y}}; }

std::shared_ptr<Component> component(const std::string& name) { return std::make_shared<Component>(name, nullptr); }

std::shared_ptr<Polygon> polygon(Ring ring, std::vector<Ring> holes = {}) {
    return std::make_shared<Polygon>(std::move(ring), std::move(holes));
}

// Vertices are rounded to multiples of 100, so dividing them by a grid of 100 is exact and areas
// can be compared without tolerance. With n = 6 and radius 100000, vertex 1 is (50000, 86600)
// instead of (50000, 86602.54), so the ring is only nearly regular.
Ring regular(int n, int64_t radius) {
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.141592653589793 * i / n;
        ring.push_back(v(std::llround(radius * std::cos(a) / 100) * 100, std::llround(radius * std::sin(a) / 100) * 100));
    }
    return ring;
}

// The first point becomes the start of the path and the others go to one segment call, so points
// must hold at least one entry. With exactly one point the segment receives an empty list and must
// still report no error; the tests of one-point paths rely on that.
std::shared_ptr<Path> straight_path(const std::vector<Vector2i>& points, int64_t width,
                                    std::array<double, 2> extensions = {0, 0}, std::array<bool, 2> round = {false, false},
                                    bool scale_profile = true) {
    auto path = std::make_shared<Path>(points.front(), width, 0, extensions, round, scale_profile);
    ErrorHandler errors;
    path->segment(std::vector<Vector2i>(points.begin() + 1, points.end()), false, false, -1, 0, 10000, nullptr,
                  nullptr, errors);
    // A fatal ASSERT needs a function returning void, so a failed segment is recorded here and the
    // path is returned all the same.
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

// Rotation is in degrees. The default of one column and one row makes a single placement, and zero
// columns or rows are passed through unchanged so that tests can ask for an empty array.
std::shared_ptr<Reference> reference(const std::shared_ptr<Component>& target, Vector2i origin, double rotation = 0,
                                     double magnification = 1, bool reflection = false, uint32_t columns = 1,
                                     uint32_t rows = 1, Vector2i spacing = v(0, 0)) {
    auto r = std::make_shared<Reference>(target);
    r->origin = origin;
    r->rotation = rotation;
    r->scaling = magnification;
    r->x_reflection = reflection;
    r->repetition.columns = columns;
    r->repetition.rows = rows;
    r->repetition.spacing = spacing;
    return r;
}

// Works on an object whose property pointer is still empty, as after the reset in PathElements.
// Pairs are added in the given order, which read_back_properties then reverses for the comparison.
void add_properties(BaseType& object, const Pairs& pairs) {
    for (const auto& [attribute, value] : pairs) BaseType::add_gds_property(object.properties, attribute, value);
}

// What the reader gives back for properties written from `pairs` (distinct attributes): the last
// first, each value ending in one zero byte.
Pairs read_back_properties(const Pairs& pairs) {
    // Reverse iterators copy the pairs last first. {1, "one"}, {2, "two!"} becomes {2, "two!\0"},
    // {1, "one\0"}.
    Pairs out(pairs.rbegin(), pairs.rend());
    // A value that already ends in a zero byte is left alone, so none gets a second one. An empty
    // value becomes a single zero byte, and testing empty() first keeps back() from being called
    // on an empty string.
    for (auto& [attribute, value] : out)
        if (value.empty() || value.back() != '\0') value.push_back('\0');
    return out;
}

// Outcome of one export. After a refusal the tests look at ok and error alone; bytes and records
// mean something only when ok is true.
struct Written {
    bool ok = false;
    ErrorHandler error;
    std::vector<uint8_t> bytes;
    std::vector<GdsRecordView> records;
};

// Tests fill this by position, as in Options{false, 5}, so reordering the fields would silently
// change what they ask for. The default fracture limit of 0 leaves polygons whole, as the case {0,
// 6, 1} of FractureLimit shows.
struct Options {
    bool paths_to_polygons = false;
    int64_t fracture_limit = 0;
    std::string library_name = "LIBRARY";
};

// Exports into a directory of its own and hands back the contents instead of the path, because the
// directory object ends with this call. Tests that need an existing target or want to look at the
// directory afterwards call write_gds themselves.
Written write(const std::vector<std::shared_ptr<Component>>& components, const Options& options = {}) {
    TempDirectory dir;
    const std::string path = dir.file("out.gds");
    Written written;
    std::vector<Component*> raw;
    // The raw pointers borrow from the caller's shared pointers, which stay alive for the whole
    // export.
    for (const auto& c : components) raw.push_back(c.get());
    // The empty argument before the error is the preparation callback;
    // PreparationFailureLeavesTheFileAlone passes a real one there.
    written.ok = write_gds(path, raw, options.paths_to_polygons, options.fracture_limit, options.library_name, {},
                           written.error);
    written.bytes = test_support::read_file(path);
    written.records = split_gds_records(written.bytes);
    return written;
}

// The elements of the written structures: each from its element-start record to ENDEL.
std::vector<std::vector<GdsRecordView>> elements_of(const std::vector<GdsRecordView>& records) {
    std::vector<std::vector<GdsRecordView>> elements;
    bool inside = false;
    for (const auto& record : records) {
        // Types 0x08 to 0x0C are BOUNDARY, PATH, SREF, AREF and TEXT. Library and structure
        // records fall outside the range and are skipped, as inside is false between elements.
        if (!inside && record.type >= 0x08 && record.type <= 0x0C) {
            elements.emplace_back();
            inside = true;
        }
        if (inside) elements.back().push_back(record);
        // ENDEL (0x11) is cleared after the push above, so it remains the last record of its
        // element and the expected type lists end in 0x11.
        if (record.type == 0x11) inside = false;
    }
    return elements;
}

// Keeps the order of the records, so comparing with a list checks sequence as well as presence;
// GDSII prescribes the order within an element.
std::vector<uint8_t> types_of(const std::vector<GdsRecordView>& records) {
    std::vector<uint8_t> types;
    for (const auto& record : records) types.push_back(record.type);
    return types;
}

// Gives the first match, or null when the element has no such record. The pointer refers into the
// given vector, which must outlive it.
const GdsRecordView* find_record(const std::vector<GdsRecordView>& element, uint8_t type) {
    for (const auto& record : element)
        if (record.type == type) return &record;
    return nullptr;
}

// The sink is built with the address of the error member beside it. A copied ReadBack would hold a
// sink still pointing at the error of the first one, so read_back fills an object owned by the
// caller instead of returning one.
struct ReadBack {
    bool ok = false;
    ErrorHandler error;
    RecordingSink sink{&error};
};

// Reads from memory, and the file name is merely a label passed along. The grid in force is handed
// to the reader, so the call belongs under the same GridGuard as the export. Library properties
// are dropped here. The sink's points and widths are compared in database units by the tests.
void read_back(const std::vector<uint8_t>& bytes, ReadBack& read) {
    BytesInput input(bytes);
    PropertiesPtr library_properties;
    read.ok = read_gds_library(input, "out.gds", library_properties, read.sink, grid_settings().grid, read.error);
}

// Twice the area of a ring (shoelace), in its own units.
int64_t double_area(const PointList& ring) {
    // The sum is positive for a counterclockwise ring and negative for a clockwise one, so callers
    // take the absolute value. Leaving it doubled keeps it an integer: (0, 0), (3, 0), (0, 3)
    // gives 9 for an area of 4.5. The modulo closes the ring from the last vertex to the first,
    // and an empty ring gives 0 without reaching it.
    int64_t sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vector2i& a = ring[i];
        const Vector2i& b = ring[(i + 1) % ring.size()];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return sum;
}

TEST(GdsWriter, EmptyLibraryHoldsTheLibraryRecordsOnly) {
    GridGuard grid(100, 1);
    // The clock is read on both sides of the export, because the month or year may turn while it
    // runs; either reading is then accepted.
    std::time_t now = std::time(nullptr);
    std::tm before{};
    localtime_r(&now, &before);
    TempDirectory dir;
    ErrorHandler error;
    ASSERT_TRUE(write_gds_library(dir.file("empty.gds"), {}, {}, false, 0, "LIBRARY", error)) << error.message;
    now = std::time(nullptr);
    std::tm after{};
    localtime_r(&now, &after);
    const auto records = split_gds_records(test_support::read_file(dir.file("empty.gds")));
    // These are HEADER, BGNLIB, LIBNAME, UNITS and ENDLIB, with no structure in between.
    EXPECT_EQ(types_of(records), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(records[0].int16_at(0), 600);
    const GdsRecordView& bgnlib = records[1];
    // BGNLIB holds two time stamps of six 16-bit numbers each, 2 * 6 * 2 = 24 bytes. The loop
    // below checks that both stamps are equal.
    ASSERT_EQ(bgnlib.payload.size(), 24u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(bgnlib.int16_at(k), bgnlib.int16_at(k + 6));
    // The year is compared as tm_year counts it, from 1900, so 2000 would be 100. The month needs
    // one added because tm_mon starts at 0.
    EXPECT_TRUE(bgnlib.int16_at(0) == before.tm_year || bgnlib.int16_at(0) == after.tm_year);
    EXPECT_TRUE(bgnlib.int16_at(1) == before.tm_mon + 1 || bgnlib.int16_at(1) == after.tm_mon + 1);
    EXPECT_EQ(gds_string(records[2].payload), "LIBRARY");
    // A grid of 100 is a database unit of 1 nm: 0.001 of the user unit of one micrometre, and 1e-9
    // metres. The reals are compared bit for bit.
    EXPECT_EQ(records[3].real_at(0), test_support::gds_real_1e_3);
    EXPECT_EQ(records[3].real_at(1), test_support::gds_real_1e_9);
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.gds")));
    // Nothing but the file itself was left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Uses a grid other than 100, so UNITS records written as constants would fail here. The
// conversion to rationals is checked for success, and the values themselves are compared as
// doubles.
TEST(GdsWriter, UnitsFollowTheGrid) {
    GridGuard grid(250, 1);
    TempDirectory dir;
    ErrorHandler error;
    ASSERT_TRUE(write_gds_library(dir.file("units.gds"), {}, {}, false, 0, "L", error));
    const auto records = split_gds_records(test_support::read_file(dir.file("units.gds")));
    Rational user;
    Rational metre;
    ASSERT_TRUE(gds_real_to_rational(records[3].real_at(0), user, error));
    ASSERT_TRUE(gds_real_to_rational(records[3].real_at(1), metre, error));
    // 2.5 nm: 0.0025 µm and 2.5e-9 m, to 56 bits.
    EXPECT_NEAR(gds_real_to_double(records[3].real_at(0)), 0.0025, 1e-18);
    // Both tolerances are about two steps of a double at these sizes, 1e-18 beside 0.0025 and
    // 1e-24 beside 2.5e-9, so they allow for rounding and nothing more.
    EXPECT_NEAR(gds_real_to_double(records[3].real_at(1)), 2.5e-9, 1e-24);
}

TEST(GdsWriter, NamesTimeStampsAndStructureOrder) {
    auto leaf = component("leaf");
    auto chip = component("chip");
    // Chip alone is handed to the export below; leaf reaches the file because this reference leads
    // to it.
    chip->references.push_back(reference(leaf, v(0, 0)));
    const Written w = write({chip}, Options{false, 0, chip->name});
    ASSERT_TRUE(w.ok) << w.error.message;
    ASSERT_GE(w.records.size(), 3u);
    EXPECT_EQ(w.records[2].text(), "chip");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < w.records.size(); ++i) {
        if (w.records[i].type != 0x05) continue;
        EXPECT_EQ(w.records[i].payload, w.records[1].payload);  // BGNSTR carries the library's time
        // STRNAME directly follows BGNSTR in a structure, so the next record holds the name.
        names.push_back(gds_string(w.records[i + 1].payload));
    }
    // The referring cell comes before the cell it places.
    EXPECT_EQ(names, (std::vector<std::string>{"chip", "leaf"}));
}

TEST(GdsWriter, CoordinatesAreDividedByTheGridHalfAwayFromZero) {
    GridGuard grid(100, 1);
    auto top = component("top");
    top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(12300, 0), v(12300, 200)}));
    // A tie moves away from zero on both sides: -150 / 100 = -1.5 becomes -2 and 150 / 100 = 1.5
    // becomes 2. Truncation would give -1 and 1.
    top->labels[Layer{1, 0}].push_back(std::make_shared<Label>("a", v(-150, 150)));
    // Off a tie the nearest unit wins: 123.45 becomes 123 and -1.49 becomes -1, where rounding
    // down would give -2.
    top->references.push_back(reference(component("leaf"), v(12345, -149)));
    const Written w = write({top});
    ASSERT_TRUE(w.ok) << w.error.message;
    const auto elements = elements_of(w.records);
    // A polygon, a label and a reference come out in that order. The leaf is written as a cell too
    // but is empty, so it adds no element.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(types_of(elements[0]), (std::vector<uint8_t>{0x08, 0x0D, 0x0E, 0x10, 0x11}));
    const auto values = [](const GdsRecordView* xy) {
        std::vector<int32_t> out;
        for (std::size_t k = 0; k < xy->payload.size() / 4; ++k) out.push_back(xy->int32_at(k));
        return out;
    };
    // Three vertices give four points, since a BOUNDARY repeats its first point to close the ring.
    EXPECT_EQ(values(find_record(elements[0], 0x10)), (std::vector<int32_t>{0, 0, 123, 0, 123, 2, 0, 0}));
    EXPECT_EQ(values(find_record(elements[1], 0x10)), (std::vector<int32_t>{-2, 2}));
    EXPECT_EQ(values(find_record(elements[2], 0x10)), (std::vector<int32_t>{123, -1}));
}

TEST(GdsWriter, FractureLimit) {
    struct Case {
        int64_t limit;
        int vertices;
        std::size_t boundaries;
    };
    // Limits below 5 leave the polygon whole, whether 4, 0 or negative. From 5 on, a polygon is
    // split once it has more vertices than the limit, not counting the closing point: 5 vertices
    // fit a limit of 5, while 6 vertices become 6 - 2 = 4 triangles, and 7 over a limit of 6
    // become 5.
    const std::vector<Case> cases = {{4, 6, 1}, {0, 6, 1}, {-1, 6, 1}, {5, 6, 4}, {5, 5, 1}, {6, 6, 1}, {6, 7, 5}};
    for (const Case& c : cases) {
        auto top = component("top");
        const Ring ring = regular(c.vertices, 100000);
        top->structures[Layer{1, 0}].push_back(polygon(ring));
        const Written w = write({top}, Options{false, c.limit});
        ASSERT_TRUE(w.ok) << w.error.message;
        ReadBack read;
        read_back(w.bytes, read);
        ASSERT_TRUE(read.ok) << read.error.message;
        ASSERT_EQ(read.sink.polygons.size(), c.boundaries) << c.limit << " " << c.vertices;
        // The pieces cover the polygon exactly.
        int64_t area = 0;
        for (const auto& p : read.sink.polygons) {
            // An unsplit polygon keeps its own vertex count; once there are several pieces, each
            // must be a triangle.
            EXPECT_TRUE(c.boundaries == 1 || p.points.size() == 3u);
            area += std::llabs(double_area(p.points));
        }
        PointList scaled;
        // The sink reports database units, so the source ring is brought to the same scale. This
        // test sets no grid of its own and so depends on the grid in force being 100; the division
        // is exact because regular() rounds to multiples of 100.
        for (const auto& p : ring) scaled.push_back(v(p[0] / 100, p[1] / 100));
        EXPECT_EQ(area, std::llabs(double_area(scaled)));
    }
}

// Three kinds of empty content meet in one cell: a polygon of two vertices, a path without
// sections, and an array without rows. The export must succeed with all of them present.
TEST(GdsWriter, DegenerateAndEmptyStructures) {
    auto top = component("top");
    top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(100, 0)}));
    top->structures[Layer{1, 0}].push_back(std::make_shared<Path>(v(0, 0), 100, 0));  // no sections
    // Two columns by zero rows place nothing, so no element is written for it.
    top->references.push_back(reference(component("zero"), v(0, 0), 0, 1, false, 2, 0, v(10, 10)));
    const Written w = write({top});
    ASSERT_TRUE(w.ok) << w.error.message;
    // The path of its one point stays a path; the two vertices have no outline and are told.
    const auto elements = elements_of(w.records);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0][0].type, 0x09);
    // Comparing the complete list also shows that the path and the empty array cause no warning.
    EXPECT_EQ(w.error.warnings, std::vector<std::string>{
                                    "GDSII export left out 1 shape with no area on the grid in cell 'top' on layer (1, 0)"});
}

TEST(GdsWriter, LabelsAsTextElements) {
    GridGuard grid(100, 1);
    auto top = component("top");
    auto plain = std::make_shared<Label>("", v(100, 200));
    // Every optional part of a label differs from its default here, so this element carries the
    // records that the plain one omits.
    auto turned = std::make_shared<Label>("name", v(-300, 400), 30.0, 2.5, LabelAnchor::SE, true);
    add_properties(*turned, {{5, "five"}});
    top->labels[Layer{70000, 3}].push_back(plain);
    top->labels[Layer{70000, 3}].push_back(turned);
    const Written w = write({top});
    ASSERT_TRUE(w.ok) << w.error.message;
    const auto elements = elements_of(w.records);
    ASSERT_EQ(elements.size(), 2u);
    // TEXT, LAYER, TEXTTYPE, PRESENTATION, XY, STRING, ENDEL. A label with default rotation,
    // magnification and reflection has no STRANS, MAG or ANGLE.
    EXPECT_EQ(types_of(elements[0]), (std::vector<uint8_t>{0x0C, 0x0D, 0x16, 0x17, 0x10, 0x19, 0x11}));
    EXPECT_EQ(elements[0][1].data_type, 3);  // LAYER 70000 needs four bytes
    EXPECT_EQ(elements[0][1].int32_at(0), 70000);
    // TEXTTYPE 3 fits two bytes and keeps the 16-bit integer type, although the layer beside it
    // needed the wider one. The width is chosen for each number by itself.
    EXPECT_EQ(elements[0][2].data_type, 2);
    EXPECT_EQ(elements[0][2].int16_at(0), 3);
    EXPECT_EQ(elements[0][3].data_type, 1);
    // An empty text still gets its STRING record, with no payload.
    EXPECT_TRUE(find_record(elements[0], 0x19)->payload.empty());
    // STRANS, MAG and ANGLE stand between PRESENTATION and XY, and the property pair PROPATTR,
    // PROPVALUE comes last before ENDEL.
    EXPECT_EQ(types_of(elements[1]),
              (std::vector<uint8_t>{0x0C, 0x0D, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x10, 0x19, 0x2B, 0x2C, 0x11}));

    ReadBack read;
    read_back(w.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_EQ(read.sink.labels.size(), 2u);
    const auto& label = read.sink.labels[1];
    EXPECT_EQ(label.text, "name");
    EXPECT_EQ(label.positions, PointList{v(-3, 4)});
    EXPECT_EQ(label.anchor, int32_t(LabelAnchor::SE));
    // Exact comparison is sound because 30 and 2.5 both have a finite binary form that survives
    // the 8-byte GDSII real.
    EXPECT_EQ(label.rotation, 30.0);
    EXPECT_EQ(label.magnification, 2.5);
    EXPECT_TRUE(label.x_reflection);
    EXPECT_EQ(label.layer, (Layer{70000, 3}));
    EXPECT_EQ(gds_properties(label.properties), read_back_properties({{5, "five"}}));
    EXPECT_TRUE(read.sink.warnings.empty());

    auto bad = component("bad");
    bad->labels[Layer{1, 0}].push_back(std::make_shared<Label>("x", v(0, 0), 0.0, -1.0));
    const Written refused = write({bad});
    EXPECT_FALSE(refused.ok);
    // The whole message is compared; unlike the refusals of shapes and references further down, it
    // names no cell or place.
    EXPECT_EQ(refused.error.message, "GDSII magnification must be positive");
}

// A GDSII BOUNDARY has one ring and no way to state a hole, so the shape is cut up. How many
// pieces result is left open; the test fixes their total area, their layer and that each one
// carries the properties.
TEST(GdsWriter, PolygonWithAHoleBecomesHoleFreePieces) {
    GridGuard grid(100, 1);
    auto top = component("top");
    auto ring = polygon({v(0, 0), v(1000, 0), v(1000, 1000), v(0, 1000)}, {{v(300, 300), v(300, 700), v(700, 700), v(700, 300)}});
    add_properties(*ring, {{1, "ring"}});
    top->structures[Layer{2, 1}].push_back(ring);
    const Written w = write({top});
    ASSERT_TRUE(w.ok) << w.error.message;
    ReadBack read;
    read_back(w.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    ASSERT_FALSE(read.sink.polygons.empty());
    int64_t area = 0;
    for (const auto& piece : read.sink.polygons) {
        EXPECT_EQ(piece.layer, (Layer{2, 1}));
        EXPECT_EQ(gds_properties(piece.properties), read_back_properties({{1, "ring"}}));
        area += std::llabs(double_area(piece.points));
    }
    // In database units the square is 10 by 10 and the hole 4 by 4, and the factor 2 matches
    // double_area.
    EXPECT_EQ(area, 2 * (100 - 16));
}

TEST(GdsWriter, PathElements) {
    GridGuard grid(100, 1);
    // One path and the element expected for it. For cases written as a BOUNDARY, path_type, width
    // and extensions are not compared.
    struct Case {
        std::string name;
        std::shared_ptr<Path> path;
        bool paths_to_polygons;
        uint8_t element;
        int path_type;
        // WIDTH as written, in database units. A negative number is an absolute width, which does
        // not grow with the magnification of a reference.
        int32_t width;
        std::vector<int32_t> extensions;  // BGNEXTN, ENDEXTN when written
    };
    const std::vector<Vector2i> spine = {v(0, 0), v(5000, 0), v(5000, 3000)};
    // Equal caps of a known kind map to path types 0 (flush), 1 (round) and 2 (half the width).
    // Other lengths take type 4 with explicit extensions: 0.25 * 1000 / 100 = 2.5 rounds to 3,
    // while 0.3 and -0.2 give 3 and -2. No path type describes one round end with one flat end, so
    // that path is written as its outline even with paths_to_polygons off.
    const std::vector<Case> cases = {
        {"flush", straight_path(spine, 1000), false, 0x09, 0, 10, {}},
        {"round", straight_path(spine, 1000, {0, 0}, {true, true}), false, 0x09, 1, 10, {}},
        {"half width", straight_path(spine, 1000, {0.5, 0.5}), false, 0x09, 2, 10, {}},
        {"quarter width", straight_path(spine, 1000, {0.25, 0.25}), false, 0x09, 4, 10, {3, 3}},
        {"uneven", straight_path(spine, 1000, {0.3, -0.2}), false, 0x09, 4, 10, {3, -2}},
        {"fixed width", straight_path(spine, 1000, {0, 0}, {false, false}, false), false, 0x09, 0, -10, {}},
        {"one round end", straight_path(spine, 1000, {0, 0}, {true, false}), false, 0x08, 0, 0, {}},
        {"as polygons", straight_path(spine, 1000), true, 0x08, 0, 0, {}},
    };
    for (const Case& c : cases) {
        auto top = component("top");
        c.path->properties.reset();
        add_properties(*c.path, {{3, "p"}});
        top->structures[Layer{3, 0}].push_back(c.path);
        const Written w = write({top}, Options{c.paths_to_polygons, 0});
        ASSERT_TRUE(w.ok) << c.name << ": " << w.error.message;
        const auto elements = elements_of(w.records);
        ASSERT_FALSE(elements.empty()) << c.name;
        EXPECT_EQ(elements[0][0].type, c.element) << c.name;
        // The path's properties go with it, as a PATH or as its outline.
        ASSERT_NE(find_record(elements[0], 0x2C), nullptr) << c.name;
        // The length is given explicitly because a plain literal would stop at the zero byte. The
        // one-character value is padded to two bytes, as GDSII records have even length.
        EXPECT_EQ(find_record(elements[0], 0x2C)->text(), std::string("p\0", 2)) << c.name;
        if (c.element != 0x09) continue;
        // PATH, LAYER, DATATYPE, PATHTYPE and WIDTH come first. BGNEXTN and ENDEXTN follow only
        // where extensions are expected, then XY, the property pair and ENDEL.
        std::vector<uint8_t> expected_types = {0x09, 0x0D, 0x0E, 0x21, 0x0F};
        if (!c.extensions.empty()) expected_types.insert(expected_types.end(), {0x30, 0x31});
        expected_types.insert(expected_types.end(), {0x10, 0x2B, 0x2C, 0x11});
        EXPECT_EQ(types_of(elements[0]), expected_types) << c.name;
        EXPECT_EQ(find_record(elements[0], 0x21)->int16_at(0), c.path_type) << c.name;
        EXPECT_EQ(find_record(elements[0], 0x0F)->int32_at(0), c.width) << c.name;
        if (!c.extensions.empty()) {
            EXPECT_EQ(find_record(elements[0], 0x30)->int32_at(0), c.extensions[0]) << c.name;
            EXPECT_EQ(find_record(elements[0], 0x31)->int32_at(0), c.extensions[1]) << c.name;
        }
        ReadBack read;
        read_back(w.bytes, read);
        ASSERT_TRUE(read.ok) << read.error.message;
        ASSERT_EQ(read.sink.paths.size(), 1u);
        EXPECT_EQ(read.sink.paths[0].points, (PointList{v(0, 0), v(50, 0), v(50, 30)})) << c.name;
        // The reader splits the signed WIDTH in two: -10 comes back as a width of 10 with
        // width_scales false.
        EXPECT_EQ(read.sink.paths[0].width, std::abs(c.width));
        EXPECT_EQ(read.sink.paths[0].width_scales, c.width >= 0);
    }
}

// A PATH element needs at least two points, so the single point is written twice; it must come
// back as those two equal points and not be dropped or merged.
TEST(GdsWriter, PathOfOnePointIsAPathOfThatPointTwice) {
    GridGuard grid(100, 1);
    // By the table in PathElements, these caps stand for path types 0, 2 and 4, so the doubled
    // point is tried with and without explicit extensions.
    for (const std::array<double, 2> caps : {std::array<double, 2>{0, 0}, {0.5, 0.5}, {0.25, 0.75}}) {
        auto top = component("top");
        top->structures[Layer{2, 0}].push_back(straight_path({v(100000, 100000)}, 10000, caps));
        const Written w = write({top});
        ASSERT_TRUE(w.ok) << w.error.message;
        EXPECT_TRUE(w.error.warnings.empty());
        const auto elements = elements_of(w.records);
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0][0].type, 0x09);
        ReadBack read;
        read_back(w.bytes, read);
        ASSERT_TRUE(read.ok) << read.error.message;
        ASSERT_EQ(read.sink.paths.size(), 1u);
        EXPECT_EQ(read.sink.paths[0].points, (PointList{v(1000, 1000), v(1000, 1000)}));
        EXPECT_EQ(read.sink.paths[0].width, 100);
    }
}

TEST(GdsWriter, ShapesLeftOutAreCountedPerCellAndLayer) {
    GridGuard grid(100, 1);
    auto top = component("top");
    // Two vertices, and one flush path of one point written as polygons: no outline either.
    top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(1000, 0)}));
    // A valid triangle between two shapes without area: it must be written, and must neither be
    // counted nor break the count into two warnings.
    top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(1000, 0), v(0, 1000)}));
    top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(500, 0)}));
    top->structures[Layer{3, 4}].push_back(straight_path({v(0, 0)}, 1000));
    auto other = component("other");
    other->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(100, 0)}));
    // Turning paths into polygons is what makes the one-point path fail to appear. Written as a
    // PATH, as in the test before, the same kind of path is kept without a warning.
    const Written w = write({top, other}, Options{true, 0});
    ASSERT_TRUE(w.ok) << w.error.message;
    // One warning per cell and layer, in the order the cells were given, with shape or shapes
    // chosen by the count. The same layer (1, 0) in two cells is not added up.
    EXPECT_EQ(w.error.warnings,
              (std::vector<std::string>{
                  "GDSII export left out 2 shapes with no area on the grid in cell 'top' on layer (1, 0)",
                  "GDSII export left out 1 shape with no area on the grid in cell 'top' on layer (3, 4)",
                  "GDSII export left out 1 shape with no area on the grid in cell 'other' on layer (1, 0)"}));
    // What remains is the triangle.
    EXPECT_EQ(elements_of(w.records).size(), 1u);
}

TEST(GdsWriter, ReferencesAndArrays) {
    GridGuard grid(100, 1);
    auto leaf = component("leaf");
    struct Case {
        std::string name;
        std::shared_ptr<Reference> reference;
        std::vector<uint8_t> elements;  // element-start records written
    };
    // 0x0A is SREF and 0x0B is AREF. Arrays turned by a multiple of 90° stay one AREF, negative
    // angles included. At 45° the array is expanded into 3 * 2 = 6 single references. 65535
    // columns is the largest count accepted; 65536 is refused at the end of this test.
    const std::vector<Case> cases = {
        {"single", reference(leaf, v(100, 200)), {0x0A}},
        {"quarter turn array", reference(leaf, v(100, 200), 90, 1, false, 3, 2, v(1000, 2000)), {0x0B}},
        {"half turn array", reference(leaf, v(100, 200), -180, 1, false, 3, 2, v(1000, 2000)), {0x0B}},
        {"eighth turn array", reference(leaf, v(100, 200), 45, 1, false, 3, 2, v(1000, 2000)),
         {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A}},
        {"no rows", reference(leaf, v(100, 200), 0, 1, false, 3, 0, v(1000, 2000)), {}},
        {"widest array", reference(leaf, v(0, 0), 0, 1, false, 65535, 1, v(100, 0)), {0x0B}},
    };
    for (const Case& c : cases) {
        auto top = component("top");
        top->references.push_back(c.reference);
        const Written w = write({top});
        ASSERT_TRUE(w.ok) << c.name << ": " << w.error.message;
        std::vector<uint8_t> starts;
        for (const auto& element : elements_of(w.records)) starts.push_back(element[0].type);
        EXPECT_EQ(starts, c.elements) << c.name;
    }

    // Three columns and two rows turned by 90°: COLROW (2, 3), the second point displaced along y.
    auto top = component("top");
    top->references.push_back(cases[1].reference);
    const Written turned = write({top});
    // The element is copied out of the temporary result, so the pointers that find_record returns
    // below stay valid.
    const auto aref = elements_of(turned.records).at(0);
    // AREF, SNAME, STRANS, ANGLE, COLROW, XY, ENDEL. MAG is absent because the magnification is 1.
    EXPECT_EQ(types_of(aref), (std::vector<uint8_t>{0x0B, 0x12, 0x1A, 0x1C, 0x13, 0x10, 0x11}));
    const GdsRecordView* colrow = find_record(aref, 0x13);
    // The spacing of a repetition stays along the layout's x and y when the reference turns, while
    // the columns of an AREF follow its turned x axis. At 90° that axis is y, so the two rows
    // along y are written as columns and the three columns along x as rows.
    EXPECT_EQ(colrow->int16_at(0), 2);
    EXPECT_EQ(colrow->int16_at(1), 3);
    const GdsRecordView* xy = find_record(aref, 0x10);
    std::vector<int32_t> values;
    for (std::size_t k = 0; k < 6; ++k) values.push_back(xy->int32_at(k));
    // The three points are the origin (1, 2), the origin moved by 2 steps of 20 along y, which is
    // (1, 42), and the origin moved by 3 steps of 10 along x, which is (31, 2). Each displacement
    // spans the full count, not the distance to the last instance.
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 1, 2 + 2 * 20, 1 + 3 * 10, 2}));

    // At 45° the instances are written row by row.
    auto eighth = component("top");
    eighth->references.push_back(cases[3].reference);
    const Written expanded = write({eighth});
    ReadBack read;
    read_back(expanded.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    std::vector<Vector2i> origins;
    for (const auto& r : read.sink.references) origins.push_back(r.origin);
    // The offsets are plain multiples of (10, 20) added to (1, 2). The lattice itself is not
    // turned; each instance carries the 45° by itself.
    EXPECT_EQ(origins, (std::vector<Vector2i>{v(1, 2), v(11, 2), v(21, 2), v(1, 22), v(11, 22), v(21, 22)}));
    for (const auto& r : read.sink.references) EXPECT_EQ(r.rotation, 45.0);

    auto too_wide = component("top");
    // One column more than the widest accepted array. The refusal counts the placement from 1 and
    // agrees row with its number.
    too_wide->references.push_back(reference(leaf, v(0, 0), 0, 1, false, 65536, 1, v(100, 0)));
    const Written refused = write({too_wide});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.message, "GDSII array reference exceeds 65535 columns or rows (cell 'top', placement 1 "
                                     "of the cell: a Reference to 'leaf' of 65536 columns and 1 row)");
}

TEST(GdsWriter, PropertiesOfElements) {
    struct Case {
        std::string name;
        // Raw entries as a caller might store them, including ones that are no attribute and value
        // pair.
        std::vector<PropertyValue> values;
        std::vector<std::string> written;  // PROPVALUE payloads, attribute 1 each
        // Null when the export must succeed; otherwise the reason, without the place that the
        // writer appends.
        const char* error;
    };
    // An odd length is padded with one zero byte, and "ab" followed by a zero is written as just
    // "ab". Entries of the wrong shape are passed over silently: a number as value, a lone
    // attribute, a bare integer or string, a string as attribute. A pair of the right shape that
    // cannot be encoded fails the export: an attribute outside 0 to 65535, or 65532 bytes of
    // value, which with the 4-byte record header make 65536, one more than the 16-bit length can
    // say.
    const std::vector<Case> cases = {
        {"odd value", {PropertyArray{int64_t(1), std::string("abc")}}, {std::string("abc\0", 4)}, nullptr},
        {"value ending in zero", {PropertyArray{int64_t(1), std::string("ab\0", 3)}}, {"ab"}, nullptr},
        {"even value", {PropertyArray{int64_t(1), std::string("ab")}}, {"ab"}, nullptr},
        {"not a pair", {PropertyArray{int64_t(1), 2.5}, PropertyArray{int64_t(1)}, int64_t(4), std::string("x"),
                        PropertyArray{std::string("1"), std::string("x")}},
         {}, nullptr},
        {"attribute 70000", {PropertyArray{int64_t(70000), std::string("x")}}, {},
         "GDSII property attribute exceeds the 16-bit unsigned range"},
        {"attribute -1", {PropertyArray{int64_t(-1), std::string("x")}}, {},
         "GDSII property attribute exceeds the 16-bit unsigned range"},
        {"too long", {PropertyArray{int64_t(1), std::string(65532, 'v')}}, {},
         "GDSII record payload exceeds the 16-bit record length"},
    };
    for (const Case& c : cases) {
        auto top = component("top");
        auto square = polygon({v(0, 0), v(100, 0), v(100, 100), v(0, 100)});
        square->properties = std::make_shared<Properties>();
        // Set directly instead of through add_properties, which accepts integer and string pairs
        // alone and could not build the malformed entries.
        square->properties->entries.get_or_create("S_GDS_PROPERTY") = c.values;
        top->structures[Layer{1, 0}].push_back(square);
        const Written w = write({top});
        if (c.error) {
            EXPECT_FALSE(w.ok) << c.name;
            // The element's place follows the reason.
            EXPECT_EQ(w.error.message,
                      std::string(c.error) + " (cell 'top', layer (1, 0), shape 1 of the layer: a Polygon of 4 vertices)")
                << c.name;
            continue;
        }
        ASSERT_TRUE(w.ok) << c.name << ": " << w.error.message;
        std::vector<std::string> written;
        const auto elements = elements_of(w.records);
        ASSERT_EQ(elements.size(), 1u) << c.name;
        for (const auto& record : elements[0]) {
            if (record.type == 0x2B) {
                EXPECT_EQ(record.int16_at(0), 1) << c.name;
            }
            if (record.type == 0x2C) written.push_back(record.text());
        }
        EXPECT_EQ(written, c.written) << c.name;
    }
}

TEST(GdsWriter, RefusalsOfTheExport) {
    GridGuard grid(100, 1);
    // A polygon that no triangulation can split, over the fracture limit.
    auto flat = component("flat");
    // Six points on one line exceed the limit of 5, so a split is attempted, but there is no area
    // from which to form triangles. The export fails instead of dropping the shape with a warning.
    flat->structures[Layer{1, 0}].push_back(
        polygon({v(0, 0), v(100, 0), v(200, 0), v(300, 0), v(400, 0), v(500, 0)}));
    const Written unfractured = write({flat}, Options{false, 5});
    EXPECT_FALSE(unfractured.ok);
    EXPECT_EQ(unfractured.error.message, "Unable to fracture polygon for GDSII export (cell 'flat', layer (1, 0), "
                                         "shape 1 of the layer: a Polygon of 6 vertices)");

    // A reference whose component was not prepared.
    auto top = component("top");
    auto stray = component("stray");
    top->references.push_back(reference(stray, v(0, 0)));
    TempDirectory dir;
    ErrorHandler error;
    // write_gds_library takes the finished list of components and does not add what they refer to.
    // The list holds top but not stray, so the reference has no written cell to point at.
    const Component::ExportList list = {top};
    EXPECT_FALSE(write_gds_library(dir.file("x.gds"), list, {}, false, 0, "L", error));
    // Named by its own name: the file has none for it.
    EXPECT_EQ(error.message, "GDSII reference target was not prepared for export (cell 'top', placement 1 of the "
                             "cell: a Reference to 'stray')");
    // The failure comes while top is being written, and not even a partial file may appear under
    // the target name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.gds")));

    // An output in a directory that does not exist.
    ErrorHandler missing;
    const std::string nowhere = dir.file("no/such/dir.gds");
    EXPECT_FALSE(write_gds_library(nowhere, {}, {}, false, 0, "L", missing));
    // Searching backwards from position 0 can match at the start alone, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(missing.message.rfind("layout file " + nowhere + " at byte 0: ", 0), 0u) << missing.message;

    // A directory can never be replaced by the file.
    ErrorHandler directory;
    EXPECT_FALSE(write_gds_library(dir.path(), {}, {}, false, 0, "L", directory));
    // The writer works in a new file next to the target, so the refusal speaks of that file.
    EXPECT_EQ(directory.message, "layout file " + dir.path() + " at byte 0: unable to create a file beside the target");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));

    // A path extension beyond the 32-bit range.
    auto wide = component("wide");
    // The extension is a multiple of the width: 3e8 * 100000 / 100 = 3e11 database units, far
    // above the 32-bit maximum of about 2.1e9. The point coordinates themselves fit.
    wide->structures[Layer{1, 0}].push_back(straight_path({v(0, 0), v(1000, 0)}, 100000, {3e8, 0.25}));
    const Written extension = write({wide});
    EXPECT_FALSE(extension.ok);
    EXPECT_EQ(extension.error.message, "GDSII path beginning extension exceeds the 32-bit coordinate range (cell 'wide', "
                                       "layer (1, 0), shape 1 of the layer: a Path)");
}

TEST(GdsWriter, FailedExportLeavesTheTargetAsItWas) {
    GridGuard grid(100, 1);
    TempDirectory dir;
    const std::string target = dir.file("chip.gds");
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    test_support::write_file(target, old_bytes);

    // Enough content to pass the 64 KiB buffer before the coordinate that does not fit.
    auto top = component("top");
    // Each triangle takes 56 bytes: 4 for BOUNDARY, 6 each for LAYER and DATATYPE, 36 for XY with
    // four points, and 4 for ENDEL. 2000 of them make 112000 bytes, so part of the output has left
    // the buffer when the failure comes.
    for (int i = 0; i < 2000; ++i)
        top->structures[Layer{1, 0}].push_back(polygon({v(0, 0), v(100 * i + 100, 0), v(100, 100)}));
    // After division by the grid this is exactly 2^31, one more than a signed 32-bit number holds.
    // The cast makes the shift 64 bits wide; on a 32-bit int it would overflow.
    top->structures[Layer{2, 0}].push_back(polygon({v(0, 0), v((int64_t(1) << 31) * 100, 0), v(0, 100)}));
    ErrorHandler error;
    const std::vector<Component*> components = {top.get()};
    // Called directly because the write helper always starts from an empty directory and could not
    // show what happens to an existing target.
    EXPECT_FALSE(write_gds(target, components, false, 0, "LIB", {}, error));
    EXPECT_EQ(error.message, "GDSII coordinate exceeds the 32-bit coordinate range (cell 'top', layer (2, 0), shape 1 "
                             "of the layer: a Polygon of 3 vertices)");
    EXPECT_EQ(test_support::read_file(target), old_bytes);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(entry.path().filename().string());
    // The unfinished working file must be gone as well, not just the target unchanged.
    EXPECT_EQ(entries, std::vector<std::string>{"chip.gds"});

    // A successful export replaces the file and leaves nothing else behind.
    top->structures.erase(Layer{2, 0});
    ErrorHandler ok_error;
    ASSERT_TRUE(write_gds(target, components, false, 0, "LIB", {}, ok_error)) << ok_error.message;
    const auto records = split_gds_records(test_support::read_file(target));
    ASSERT_FALSE(records.empty());
    // ENDLIB as the last record shows that the file is complete and that nothing of the old
    // content trails behind it.
    EXPECT_EQ(records.back().type, 0x04);
    // The list is reused and still holds the name from the first listing.
    entries.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"chip.gds"});
}

TEST(GdsWriter, PreparationFailureLeavesTheFileAlone) {
    TempDirectory dir;
    const std::string target = dir.file("kept.gds");
    test_support::write_file(target, {1, 2, 3});
    auto top = component("top");
    ErrorHandler error;
    const std::vector<Component*> components = {top.get()};
    // The callback refuses the component, which must end the export before the target is touched.
    EXPECT_FALSE(write_gds(target, components, false, 0, "LIB",
                           [](const std::shared_ptr<Component>&) { return false; }, error));
    EXPECT_EQ(test_support::read_file(target), (std::vector<uint8_t>{1, 2, 3}));
}

// Instance offsets of a lattice event, in database units.
std::set<std::pair<int64_t, int64_t>> lattice_offsets(const LayoutRepetition& lattice) {
    // A set ignores the order of the instances and which direction is called columns, so a lattice
    // with its axes swapped by a quarter turn compares equal to its source. Coinciding instances
    // collapse into one.
    std::set<std::pair<int64_t, int64_t>> out;
    // A single reference counts as one instance at no offset, matching a source of one column and
    // one row.
    if (lattice.kind != LayoutRepetition::lattice) return {{0, 0}};
    // Each index is multiplied before the division, so a step that is not a multiple of its
    // divisor loses nothing early. A step of 40 with a divisor of 2 puts index 1 at 20. The casts
    // keep the division signed for negative steps.
    for (uint32_t i = 0; i < lattice.columns; ++i)
        for (uint32_t j = 0; j < lattice.rows; ++j)
            out.emplace(i * lattice.column_step[0] / int64_t(lattice.column_divisor) +
                            j * lattice.row_step[0] / int64_t(lattice.row_divisor),
                        i * lattice.column_step[1] / int64_t(lattice.column_divisor) +
                            j * lattice.row_step[1] / int64_t(lattice.row_divisor));
    return out;
}

// Builds one cell with each kind of element, exports it, and compares what the reader reports with
// the source objects. Coordinates are multiples of 100, so with the grid of 100 no rounding hides
// a difference.
TEST(GdsWriter, RoundTripThroughTheReader) {
    GridGuard grid(100, 1);
    auto leaf = component("leaf");
    leaf->structures[Layer{9, 9}].push_back(std::make_shared<Rectangle>(v(0, 0), v(400, 200), 0.0));

    auto top = component("top");
    auto ring = polygon({v(0, 0), v(2000, 0), v(2000, 2000), v(0, 2000)}, {{v(500, 500), v(500, 1000), v(1000, 1000), v(1000, 500)}});
    add_properties(*ring, {{1, "one"}, {2, "two!"}});
    top->structures[Layer{1, 0}].push_back(ring);
    auto triangle = polygon({v(0, 0), v(300, 0), v(0, 300)});
    top->structures[Layer{1, 2}].push_back(triangle);
    top->structures[Layer{1, 2}].push_back(std::make_shared<Rectangle>(v(1000, 1000), v(600, 400), 0.0));

    // Path settings with the type and extensions expected after reading. The type also serves as
    // the property attribute, which ties each path to its own properties.
    struct PathCase {
        std::array<double, 2> extensions;
        std::array<bool, 2> round;
        bool scales;
        uint32_t type;
        // In database units, and zero unless the type is 4: 0.2 * 2000 / 100 = 4 and 0.4 * 2000 /
        // 100 = 8. Half-width caps are fully expressed by type 2.
        std::array<int64_t, 2> extension_units;
    };
    const std::vector<PathCase> path_cases = {{{0, 0}, {false, false}, true, 0, {0, 0}},
                                              {{0, 0}, {true, true}, true, 1, {0, 0}},
                                              {{0.5, 0.5}, {false, false}, false, 2, {0, 0}},
                                              {{0.2, 0.4}, {false, false}, true, 4, {4, 8}}};
    for (const PathCase& p : path_cases) {
        auto path = straight_path({v(0, 0), v(3000, 0), v(3000, -2000), v(6000, -2000)}, 2000, p.extensions, p.round,
                                  p.scales);
        add_properties(*path, {{int64_t(p.type), "path"}});
        top->structures[Layer{4, 0}].push_back(path);
    }

    const std::vector<LabelAnchor> anchors = {LabelAnchor::NW, LabelAnchor::N, LabelAnchor::NE,
                                              LabelAnchor::W,  LabelAnchor::O, LabelAnchor::E,
                                              LabelAnchor::SW, LabelAnchor::S, LabelAnchor::SE};
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        // Each label gets its own anchor, rotation and magnification, with every second one
        // reflected; label 3 has 45°, 1.75 and a reflection. The values are exact in binary, so
        // they can be compared with EXPECT_EQ later. Label 0 keeps the defaults for rotation,
        // magnification and reflection.
        auto label = std::make_shared<Label>("label " + std::to_string(i), v(100 * int64_t(i), -100), 15.0 * double(i),
                                             1.0 + 0.25 * double(i), anchors[i], i % 2 == 1);
        top->labels[Layer{5, 1}].push_back(label);
    }

    // Single and array references at the eight orientations.
    for (int turn = 0; turn < 4; ++turn) {
        for (const bool reflection : {false, true}) {
            auto single = reference(leaf, v(700 * turn, reflection ? 100 : 0), 90.0 * turn, turn % 2 ? 2.0 : 1.0,
                                    reflection);
            add_properties(*single, {{int64_t(10 + turn), "ref"}});
            top->references.push_back(single);
            top->references.push_back(
                reference(leaf, v(-700 * turn, 300), 90.0 * turn, 1.0, reflection, 3, 2, v(500, 700)));
        }
    }

    const Written w = write({top});
    ASSERT_TRUE(w.ok) << w.error.message;
    ReadBack read;
    read_back(w.bytes, read);
    ASSERT_TRUE(read.ok) << read.error.message;
    EXPECT_TRUE(read.sink.warnings.empty());
    // The leaf was never passed to the export and follows the cell that places it, so top is cell
    // 0 and leaf is cell 1.
    EXPECT_EQ(read.sink.cells, (std::vector<std::string>{"top", "leaf"}));

    // Areas: the ring's pieces, the triangle and the rectangle, the leaf's rectangle.
    int64_t ring_area = 0;
    std::size_t ring_pieces = 0;
    std::vector<PointList> others;
    for (const auto& p : read.sink.polygons) {
        if (p.layer == Layer{1, 0}) {
            ring_area += std::llabs(double_area(p.points));
            ++ring_pieces;
            EXPECT_EQ(gds_properties(p.properties), read_back_properties({{1, "one"}, {2, "two!"}}));
        } else {
            others.push_back(p.points);
        }
    }
    EXPECT_GT(ring_pieces, 0u);
    // The ring is 20 by 20 with a hole of 5 by 5 in database units, doubled to match double_area.
    EXPECT_EQ(ring_area, 2 * (400 - 25));
    ASSERT_EQ(others.size(), 3u);
    // The triangle keeps its vertex order, and the closing point of the BOUNDARY is not reported.
    // The rectangles below are compared by area alone, so their starting corner is left open.
    EXPECT_EQ(others[0], (PointList{v(0, 0), v(3, 0), v(0, 3)}));
    EXPECT_EQ(std::llabs(double_area(others[1])), 2 * 6 * 4);
    EXPECT_EQ(std::llabs(double_area(others[2])), 2 * 4 * 2);
    // The leaf is written after top, so its rectangle is the last polygon and belongs to cell 1.
    EXPECT_EQ(read.sink.polygons.back().cell, 1u);

    ASSERT_EQ(read.sink.paths.size(), path_cases.size());
    for (std::size_t i = 0; i < path_cases.size(); ++i) {
        const auto& p = read.sink.paths[i];
        EXPECT_EQ(p.points, (PointList{v(0, 0), v(30, 0), v(30, -20), v(60, -20)}));
        EXPECT_EQ(p.width, 20);
        EXPECT_EQ(p.width_scales, path_cases[i].scales);
        EXPECT_EQ(p.path_type, path_cases[i].type);
        EXPECT_EQ(p.begin_extension, path_cases[i].extension_units[0]);
        EXPECT_EQ(p.end_extension, path_cases[i].extension_units[1]);
        EXPECT_EQ(gds_properties(p.properties), read_back_properties({{int64_t(path_cases[i].type), "path"}}));
    }

    ASSERT_EQ(read.sink.labels.size(), anchors.size());
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const auto& label = read.sink.labels[i];
        // Labels of one layer are read in the order they were added, so the index pairs each with
        // its source.
        const Label& source = *top->labels[Layer{5, 1}][i];
        EXPECT_EQ(label.text, source.text);
        EXPECT_EQ(label.positions, PointList{v(source.origin[0] / 100, source.origin[1] / 100)});
        EXPECT_EQ(label.anchor, int32_t(source.anchor));
        EXPECT_EQ(label.rotation, source.rotation);
        EXPECT_EQ(label.magnification, source.scaling);
        EXPECT_EQ(label.x_reflection, source.x_reflection);
        EXPECT_EQ(label.layer, (Layer{5, 1}));
    }

    ASSERT_EQ(read.sink.references.size(), top->references.size());
    for (std::size_t i = 0; i < top->references.size(); ++i) {
        const Reference& source = *top->references[i];
        const ReferenceEvent& event = read.sink.references[i];
        EXPECT_EQ(event.target, "leaf");
        EXPECT_EQ(event.cell_index, 0u);
        EXPECT_EQ(event.origin, v(source.origin[0] / 100, source.origin[1] / 100));
        EXPECT_EQ(event.rotation, source.rotation);
        EXPECT_EQ(event.magnification, source.scaling);
        EXPECT_EQ(event.x_reflection, source.x_reflection);
        // The same instances, whichever way the lattice is counted.
        std::set<std::pair<int64_t, int64_t>> expected;
        // The expected offsets come from the unturned spacing, whatever the rotation: 3 columns
        // and 2 rows at (500, 700) give x of 0, 5 and 10 combined with y of 0 and 7.
        for (uint32_t c = 0; c < source.repetition.columns; ++c)
            for (uint32_t r = 0; r < source.repetition.rows; ++r)
                expected.emplace(c * source.repetition.spacing[0] / 100, r * source.repetition.spacing[1] / 100);
        EXPECT_EQ(lattice_offsets(event.repetition), expected) << i;
        if (source.repetition.size() > 1) {
            EXPECT_EQ(event.origin_kind, ReferenceEvent::gds_array);
            EXPECT_TRUE(event.repetition.quarter_turn);
        } else {
            // Only single references were given properties. Each turn added four references, so i
            // / 4 recovers it: index 6 belongs to turn 1 and carries attribute 11.
            EXPECT_EQ(gds_properties(event.properties), read_back_properties({{int64_t(10 + i / 4), "ref"}}));
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_gds_writer
