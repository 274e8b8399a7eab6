// The OASIS file writer: file layout, START unit, CELL bodies raw and in CBLOCKs, placements,
// repetitions, circles, texts, name tables and the END record.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_io/oas_writer.hpp"
#include "oas_export_fixtures.hpp"

namespace tessel::layout::test_oas_file_writer {
namespace {

using namespace test_support::oas;
using test_support::oas::Record;

// The IDs of the records, in file order.
std::vector<uint64_t> ids(const std::vector<Record>& records) {
    std::vector<uint64_t> found;
    for (const Record& r : records) found.push_back(r.id);
    return found;
}

// With no cells the file is START (1), the library PROPERTY (28), its PROPNAME (8) and END (2).
// The library property alone is enough to create a name table.
TEST(OasFileWriter, EmptyExportListHasStartPropertiesTablesAndEnd) {
    ExportRun run;
    ASSERT_TRUE(run.write({}, 0, properties_of({{"lib", {int64_t(3)}}}))) << run.error.message;
    ASSERT_EQ(ids(run.records), (std::vector<uint64_t>{1, 28, 8, 2}));
    const Record& start = run.records[0];
    EXPECT_EQ(start.text, "1.0");
    EXPECT_EQ(start.real_types, std::vector<unsigned>{0});
    // The unit counts grid steps per micron: 100000 / 100 = 1000. Being whole, it is stored as
    // real type 0.
    EXPECT_EQ(start.reals, std::vector<double>{1000});
    EXPECT_EQ(start.fields, std::vector<int64_t>{1});  // offset flag: the table offsets are in END
    const Record& propname = run.records[2];
    EXPECT_EQ(propname.text, "lib");
    const Record& end = run.records[3];
    EXPECT_EQ(end.size, 256u);
    // END is the last thing in the file, with no bytes after it.
    EXPECT_EQ(end.offset + 256, run.bytes.size());
    // Strict flags 1; CELLNAME, TEXTSTRING, PROPSTRING, LAYERNAME and XNAME absent (offset 0).
    EXPECT_EQ(std::vector<int64_t>(end.fields.begin(), end.fields.begin() + 12),
              (std::vector<int64_t>{1, 0, 1, 0, 1, static_cast<int64_t>(propname.offset), 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(end.fields[13], 0);  // validation scheme: none
}

TEST(OasFileWriter, StartUnitFollowsTheGrid) {
    struct Case {
        int64_t grid;
        unsigned type;
        double value;
    };
    // The unit is 100000 / grid. A whole result uses type 0 and any other uses type 4, a ratio of
    // two integers: grid 200000 gives 0.5 and grid 3 gives 33333.3..., which a ratio stores
    // without rounding.
    const std::vector<Case> cases = {{100, 0, 1000}, {3, 4, 100000.0 / 3}, {200000, 4, 0.5}, {1, 0, 100000}};
    for (const Case& c : cases) {
        ExportRun run;
        // Set after the run is constructed, because its constructor resets the grid to 100.
        global_config.grid = c.grid;
        ASSERT_TRUE(run.write({})) << run.error.message;
        ASSERT_FALSE(run.records.empty());
        EXPECT_EQ(run.records[0].real_types, std::vector<unsigned>{c.type}) << c.grid;
        EXPECT_EQ(run.records[0].reals, std::vector<double>{c.value}) << c.grid;
    }
}

// At level 9 an empty body must not produce an empty CBLOCK, so record 34 is absent and both
// levels give the same four IDs.
TEST(OasFileWriter, EmptyCellHasNoBodyAtAnyCompression) {
    for (uint8_t level : {uint8_t(0), uint8_t(9)}) {
        ExportRun run;
        auto empty = cell("EMPTY");
        ASSERT_TRUE(run.write({empty.get()}, level)) << run.error.message;
        EXPECT_EQ(ids(run.records), (std::vector<uint64_t>{1, 13, 4, 2}));
        EXPECT_EQ(run.records[1].fields, std::vector<int64_t>{0});
        EXPECT_EQ(run.records[2].text, "EMPTY");
        // Field 1 of END is the CELLNAME table offset, which is the position of its first record.
        EXPECT_EQ(run.records[3].fields[1], static_cast<int64_t>(run.records[2].offset));
    }
}

// A small hierarchy with one of every record the writer makes.
struct Hierarchy {
    // Only TOP is handed to the export in most tests, and CHILD is reached through the placement.
    // The square in CHILD becomes a RECTANGLE (20), the triangle in TOP a POLYGON (21), the circle
    // a CIRCLE (27), the reference a PLACEMENT (17) and the label a TEXT (19).
    std::shared_ptr<Component> top = cell("TOP");
    std::shared_ptr<Component> child = cell("CHILD");

    Hierarchy() {
        child->structures[Layer{1, 0}].push_back(square_polygon(0, 0, 1000));
        top->structures[Layer{1, 0}].push_back(
            std::make_shared<Polygon>(Ring{v(0, 0), v(3000, 0), v(0, 2000)}));
        top->structures[Layer{2, 0}].push_back(
            std::make_shared<Circle>(v(500, 500), v(0, 0), v(1000, 1000), 0.0, 0.0, 0.0, 0));
        place(*top, child, v(10000, 0));
        top->labels[Layer{5, 6}].push_back(std::make_shared<Label>("t", v(100, 200)));
    }
};

TEST(OasFileWriter, CompressedBodiesInflateToTheRawBodies) {
    // Both runs export the same component tree, so any difference between the files comes from the
    // compression level.
    ExportRun raw, packed;
    Hierarchy h;
    ASSERT_TRUE(raw.write({h.top.get()}, 0)) << raw.error.message;
    ASSERT_TRUE(packed.write({h.top.get()}, 9)) << packed.error.message;
    // Raw: each body follows its CELL record directly.
    EXPECT_EQ(ids(raw.records), (std::vector<uint64_t>{1, 13, 21, 27, 17, 19, 13, 20, 4, 4, 6, 2}));
    for (const Record& r : raw.records) EXPECT_FALSE(r.in_cblock);
    // Compressed: one CBLOCK per non-empty body, holding the same records.
    EXPECT_EQ(ids(packed.records), (std::vector<uint64_t>{1, 13, 34, 21, 27, 17, 19, 13, 34, 20, 4, 4, 6, 2}));
    // Splitting by in_cblock leaves only the body records in inner, in the order they have inside
    // the blocks.
    std::vector<Record> inner, outer;
    for (const Record& r : packed.records) (r.in_cblock ? inner : outer).push_back(r);
    // IDs 17 to 27 cover the placements, texts and shapes of this hierarchy and leave out START,
    // END, CELL and the name tables.
    std::vector<Record> raw_bodies;
    for (const Record& r : raw.records)
        if (r.id >= 17 && r.id <= 27) raw_bodies.push_back(r);
    ASSERT_EQ(inner.size(), raw_bodies.size());
    // Offsets are not compared, since compression moves every record that follows. Equal info
    // bytes also show that values are omitted at the same places in both forms.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        EXPECT_EQ(inner[i].id, raw_bodies[i].id);
        EXPECT_EQ(inner[i].info, raw_bodies[i].info);
        EXPECT_EQ(inner[i].fields, raw_bodies[i].fields);
        EXPECT_EQ(inner[i].points, raw_bodies[i].points);
    }
    // The END offsets point at the table records in either file.
    for (const ExportRun* run : {&raw, &packed}) {
        // Each file is checked against its own table positions. Fields 1 and 3 of END are the
        // CELLNAME and TEXTSTRING offsets.
        const auto end = run->with_id(2).front();
        EXPECT_EQ(end.fields[1], static_cast<int64_t>(run->with_id(4).front().offset));
        EXPECT_EQ(end.fields[3], static_cast<int64_t>(run->with_id(6).front().offset));
    }
}

TEST(OasFileWriter, CellNamesAndNumbersFollowTheExportList) {
    ExportRun run;
    Hierarchy h;
    // CHILD is not in the list given to the export. It is collected through the placement in TOP
    // and numbered after it.
    ASSERT_TRUE(run.write({h.top.get()})) << run.error.message;
    const auto cells = run.with_id(13);
    const auto names = run.with_id(4);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(cells[0].fields, std::vector<int64_t>{0});
    EXPECT_EQ(cells[1].fields, std::vector<int64_t>{1});
    EXPECT_EQ(names[0].text, "TOP");
    EXPECT_EQ(names[0].fields, std::vector<int64_t>{0});
    EXPECT_EQ(names[1].text, "CHILD");
    EXPECT_EQ(names[1].fields, std::vector<int64_t>{1});
    // The placement names CHILD by its cell number, at grid position (100, 0).
    const Record placement = run.with_id(17).front();
    // 0xF0 sets four bits: the cell is given (0x80), by number (0x40), and both x (0x20) and y
    // (0x10) are present. At grid 100 the origin 10000 becomes 100.
    EXPECT_EQ(placement.info, 0xF0);
    EXPECT_EQ(placement.fields, (std::vector<int64_t>{1, 100, 0}));
}

// Rotations by multiples of 90 degrees fit into PLACEMENT record 17, with the quarter turns in
// bits 1 and 2 and the reflection in bit 0.
TEST(OasFileWriter, PlacementsAtAllEightOrientations) {
    struct Case {
        double rotation;
        bool reflection;
        uint8_t turn_bits;
    };
    std::vector<Case> cases;
    for (int turn = 0; turn < 4; ++turn)
        for (bool reflection : {false, true}) cases.push_back({90.0 * turn, reflection, uint8_t(turn << 1)});
    // Angles outside 0 to 360 are reduced to the same four turns: -90 is three quarter turns,
    // giving bits 3 << 1, and 450 is one, giving 1 << 1.
    cases.push_back({-90.0, false, 3 << 1});
    cases.push_back({450.0, false, 1 << 1});
    Hierarchy h;
    // The placement made by Hierarchy is dropped so that placement i belongs to case i.
    h.top->references.clear();
    for (const Case& c : cases) {
        auto reference = place(*h.top, h.child, v(0, 0));
        reference->rotation = c.rotation;
        reference->x_reflection = c.reflection;
    }
    ExportRun run;
    ASSERT_TRUE(run.write({h.top.get()})) << run.error.message;
    const auto placements = run.with_id(17);
    ASSERT_EQ(placements.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const uint8_t cell_bits = i == 0 ? 0xC0 : 0x00;  // the cell number only in the first
        // For example, the first case gives 0xC0 | 0x30 = 0xF0, while the third, a 90 degree turn
        // without reflection, gives 0x30 | 0x02 = 0x32. The position bits are set each time
        // although the origin does not change.
        EXPECT_EQ(placements[i].info, cell_bits | 0x30 | cases[i].turn_bits | (cases[i].reflection ? 1 : 0))
            << cases[i].rotation << " " << cases[i].reflection;
    }
    // Record 18, which carries the angle as a real, must not appear for exact quarter turns.
    EXPECT_TRUE(run.with_id(18).empty());
}

// A free angle or a magnification needs record 18. Bit 0x04 announces the magnification, 0x02 the
// angle and 0x01 the reflection. A magnification of 1 or an angle of 0 is left out, and a 90
// degree turn is written as a real once the scaling is not 1.
TEST(OasFileWriter, TransformedPlacements) {
    struct Case {
        double rotation;
        double scaling;
        bool reflection;
        uint8_t info;
        std::vector<double> reals;
    };
    const std::vector<Case> cases = {
        {45.0, 1.0, false, 0xF0 | 0x02, {45.0}},
        {0.0, 2.0, false, 0xF0 | 0x04, {2.0}},
        {90.0, 2.0, true, 0xF0 | 0x06 | 0x01, {2.0, 90.0}},
        {0.1, 0.5, false, 0xF0 | 0x06, {0.5, 0.1}},
    };
    for (const Case& c : cases) {
        Hierarchy h;
        h.top->references.front()->rotation = c.rotation;
        h.top->references.front()->scaling = c.scaling;
        h.top->references.front()->x_reflection = c.reflection;
        ExportRun run;
        ASSERT_TRUE(run.write({h.top.get()})) << run.error.message;
        const auto placements = run.with_id(18);
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_EQ(placements[0].info, c.info);
        // The magnification comes before the angle, so {2.0, 90.0} is twice the size turned by 90
        // degrees.
        EXPECT_EQ(placements[0].reals, c.reals);
        // Type 7 is an eight-byte double, so even 0.1 comes back bit for bit and the exact
        // comparison above holds.
        EXPECT_EQ(placements[0].real_types, std::vector<unsigned>(c.reals.size(), 7));
    }
}

// The first expected number is the repetition type. Counts are stored minus 2, so 3 columns become
// 1 and 4096 become 4094, and spacings are in grid steps.
TEST(OasFileWriter, RepetitionForms) {
    struct Case {
        uint32_t columns, rows;
        Vector2i spacing;
        std::vector<int64_t> repetition;
    };
    // Types 1, 2 and 3 hold unsigned spacings for a grid, a row and a column. A negative spacing
    // therefore needs a form with signed displacements: type 9 for one direction, as in {9, 1,
    // -10, 0}, and type 8 for two, as in {8, 0, 0, 10, 0, 0, -20}. The last case has 4096 × 4096 =
    // 16777216 instances, the largest accepted count.
    const std::vector<Case> cases = {
        {3, 1, v(-1000, 0), {9, 1, -10, 0}},
        {3, 1, v(1000, 0), {2, 1, 10}},
        {2, 2, v(1000, 2000), {1, 0, 0, 10, 20}},
        {2, 2, v(1000, -2000), {8, 0, 0, 10, 0, 0, -20}},
        {1, 5, v(0, 500), {3, 3, 5}},
        {1, 5, v(0, -500), {9, 3, 0, -5}},
        {4096, 4096, v(100, 100), {1, 4094, 4094, 1, 1}},
    };
    for (const Case& c : cases) {
        Hierarchy h;
        h.top->references.front()->repetition = Repetition{c.columns, c.rows, c.spacing};
        ExportRun run;
        ASSERT_TRUE(run.write({h.top.get()})) << run.error.message;
        const auto placement = run.with_id(17).front();
        // Bit 0x08 of the info byte announces a repetition.
        EXPECT_EQ(placement.info & 0x08, 0x08);
        EXPECT_EQ(placement.repetition, c.repetition) << c.columns << "x" << c.rows;
    }
    // A reference with its default repetition is a single instance, so the bit stays clear and no
    // repetition data follows.
    Hierarchy single;
    ExportRun run;
    ASSERT_TRUE(run.write({single.top.get()})) << run.error.message;
    EXPECT_EQ(run.with_id(17).front().info & 0x08, 0);
    EXPECT_TRUE(run.with_id(17).front().repetition.empty());
}

TEST(OasFileWriter, PlacementFailuresLeaveNoFile) {
    struct Case {
        Repetition repetition;
        double scaling;
        double rotation;
        std::string message;
    };
    // Every refusal names the cell and the placement, as a shape's does.
    const std::string single = " (cell 'TOP', placement 1 of the cell: a Reference to 'CHILD')";
    // The first case has 4097 × 4096 = 16781312 instances, just above the bound of 16777216. The
    // second has exactly 16777216, so it passes the count check and fails because its last column
    // lies beyond the 64-bit range. Column and row counts appear in a message only when there is a
    // repetition.
    const std::vector<Case> cases = {
        {Repetition{4097, 4096, v(100, 100)}, 1.0, 0.0,
         "OASIS repetition exceeds the configured instance bound (cell 'TOP', placement 1 of the cell: a Reference "
         "to 'CHILD' of 4097 columns and 4096 rows)"},
        {Repetition{16777216, 1, v(INT64_MAX, 0)}, 1.0, 0.0,
         "OASIS repetition endpoint exceeds the coordinate range (cell 'TOP', placement 1 of the cell: a Reference "
         "to 'CHILD' of 16777216 columns and 1 row)"},
        {Repetition{}, 0.0, 0.0,
         "OASIS placement transform must have positive finite magnification and finite rotation" + single},
        {Repetition{}, std::nan(""), 0.0,
         "OASIS placement transform must have positive finite magnification and finite rotation" + single},
        {Repetition{}, 1.0, INFINITY,
         "OASIS placement transform must have positive finite magnification and finite rotation" + single},
    };
    for (const Case& c : cases) {
        Hierarchy h;
        auto& reference = *h.top->references.front();
        reference.repetition = c.repetition;
        reference.scaling = c.scaling;
        reference.rotation = c.rotation;
        ExportRun run;
        EXPECT_FALSE(run.write({h.top.get()}));
        EXPECT_EQ(run.error.message, c.message);
        // The placement is refused while the file is being written, so an empty directory shows
        // that the temporary file was removed as well.
        EXPECT_TRUE(std::filesystem::is_empty(run.dir.path()));
    }
}

TEST(OasFileWriter, ReferencesWithoutInstancesWriteNothing) {
    Hierarchy h;
    // Zero columns make zero instances whatever the number of rows.
    h.top->references.front()->repetition = Repetition{0, 3, v(0, 0)};
    ExportRun run;
    ASSERT_TRUE(run.write({h.top.get()})) << run.error.message;
    EXPECT_TRUE(run.with_id(17).empty());
    EXPECT_EQ(run.with_id(4).size(), 2u);  // the target is still collected and written
}

TEST(OasFileWriter, CirclesAndWhatGoesToThePolygonWriter) {
    auto top = cell("TOP");
    auto& shapes = top->structures[Layer{1, 0}];
    // The first argument holds the radii. 1000 gives radius 10 and the centre (500, 0) gives (5,
    // 0) at grid 100.
    shapes.push_back(std::make_shared<Circle>(v(1000, 1000), v(0, 0), v(500, 0), 0.0, 0.0, 0.0, 0));
    // Radius 40 rounds to 0 grid steps, so no CIRCLE record is written for it, which leaves two in
    // the file.
    shapes.push_back(std::make_shared<Circle>(v(40, 40), v(0, 0), v(0, 0), 0.0, 0.0, 0.0, 0));  // below half a step
    top->structures[Layer{1, 2}].push_back(
        std::make_shared<Circle>(v(2000, 2000), v(0, 0), v(0, 0), 0.0, 0.0, 0.0, 0));
    auto& others = top->structures[Layer{3, 0}];
    others.push_back(std::make_shared<Circle>(v(2000, 1000), v(0, 0), v(0, 0), 0.0, 0.0, 0.0, 0));      // ellipse
    others.push_back(std::make_shared<Circle>(v(2000, 2000), v(1000, 1000), v(0, 0), 0.0, 0.0, 0.0, 0));  // ring
    others.push_back(std::make_shared<Circle>(v(2000, 2000), v(0, 0), v(0, 0), 0.0, 90.0, 0.0, 0));     // sector
    ExportRun run;
    ASSERT_TRUE(run.write({top.get()})) << run.error.message;
    const auto circles = run.with_id(27);
    ASSERT_EQ(circles.size(), 2u);
    // Radius (0x20), x (0x10) and y (0x08) are present in both circles. The first also gives layer
    // (0x01) and datatype (0x02), so its fields are layer 1, datatype 0, radius 10, x 5 and y 0.
    EXPECT_EQ(circles[0].info, 0x38 | 0x03);
    EXPECT_EQ(circles[0].fields, (std::vector<int64_t>{1, 0, 10, 5, 0}));
    // The layer is still 1 and is not repeated. Only the new datatype 2 goes before radius 20 and
    // the centre.
    EXPECT_EQ(circles[1].info, 0x38 | 0x02);
    EXPECT_EQ(circles[1].fields, (std::vector<int64_t>{2, 20, 0, 0}));
    // The ellipse, the ring's hole-free pieces and the sector are polygons on layer 3.
    std::size_t on_layer_3 = 0;
    for (const Record& r : run.records) on_layer_3 += (r.id == 21 || r.id == 20) ? 1 : 0;
    // The ellipse and the sector give at least one record each and the ring at least two, since a
    // single piece would need a hole. The exact number of ring pieces is left open.
    EXPECT_GE(on_layer_3, 4u);
}

// OASIS PATH records have no round ends, so one round end is enough to turn the path into a
// polygon. Flat ends give a PATH record unless polygons are requested.
TEST(OasFileWriter, PathsAsPathRecordsOrPolygons) {
    auto make = [](std::array<bool, 2> round) {
        auto path = std::make_shared<Path>(v(0, 0), 1000, 0, std::array<double, 2>{0.0, 0.0}, round);
        ErrorHandler errors;
        path->segment({v(10000, 0)}, false, false, -1, 0, 10000, nullptr, nullptr, errors);
        return path;
    };
    struct Case {
        std::array<bool, 2> round;
        bool paths_to_polygons;
        bool as_path;
    };
    const std::vector<Case> cases = {{{false, false}, false, true},
                                     {{false, false}, true, false},
                                     {{true, false}, false, false},
                                     {{true, true}, false, false}};
    for (const Case& c : cases) {
        auto top = cell("TOP");
        top->structures[Layer{1, 0}].push_back(make(c.round));
        ExportRun run;
        ASSERT_TRUE(run.write({top.get()}, 0, nullptr, c.paths_to_polygons)) << run.error.message;
        EXPECT_EQ(run.with_id(22).size(), c.as_path ? 1u : 0u);
        // The outline of a straight path may come out as a RECTANGLE or a POLYGON, so both must be
        // absent exactly when a PATH record was written.
        EXPECT_EQ(run.with_id(21).empty() && run.with_id(20).empty(), c.as_path);
    }
}

// A TEXT record leaves out values that equal those of the text before it. The four labels change
// in turn only the position, the string, and the texttype with the position.
TEST(OasFileWriter, TextsUseTheModalTextVariables) {
    auto top = cell("TOP");
    top->labels[Layer{5, 6}].push_back(std::make_shared<Label>("t", v(100, 200)));
    top->labels[Layer{5, 6}].push_back(std::make_shared<Label>("t", v(300, 200)));
    top->labels[Layer{5, 6}].push_back(std::make_shared<Label>("u", v(300, 200)));
    top->labels[Layer{5, 7}].push_back(std::make_shared<Label>("u", v(0, 0)));
    ExportRun run;
    ASSERT_TRUE(run.write({top.get()})) << run.error.message;
    const auto texts = run.with_id(19);
    ASSERT_EQ(texts.size(), 4u);
    // 0x7B gives the string by number (0x40 and 0x20), x (0x10), y (0x08), texttype (0x02) and
    // layer (0x01). The fields follow as string 0, layer 5, type 6 and position (1, 2).
    EXPECT_EQ(texts[0].info, 0x7B);
    EXPECT_EQ(texts[0].fields, (std::vector<int64_t>{0, 5, 6, 1, 2}));
    // Only the position is left. y is written although it is 2 again, because the position is
    // never omitted here.
    EXPECT_EQ(texts[1].info, 0x18);
    EXPECT_EQ(texts[1].fields, (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(texts[2].info, 0x78);
    EXPECT_EQ(texts[2].fields, (std::vector<int64_t>{1, 3, 2}));
    // 0x1A is texttype, x and y. String "u" and layer 5 carry over, so the fields start with the
    // new type 7.
    EXPECT_EQ(texts[3].info, 0x1A);
    EXPECT_EQ(texts[3].fields, (std::vector<int64_t>{7, 0, 0}));
    const auto strings = run.with_id(6);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0].text, "t");
    EXPECT_EQ(strings[1].text, "u");
}

TEST(OasFileWriter, PropertiesFollowTheirRecords) {
    Hierarchy h;
    // S_BOUNDING_BOX is skipped on a cell, so TOP contributes a single property record.
    h.top->properties = properties_of({{"S_BOUNDING_BOX", {int64_t(1)}}, {"cell", {std::string("c")}}});
    h.top->structures[Layer{1, 0}].front()->properties = properties_of({{"shape", {int64_t(1)}}});
    h.top->labels[Layer{5, 6}].front()->properties = properties_of({{"label", {int64_t(2)}}});
    h.top->references.front()->properties = properties_of({{"ref", {-3.5}}});
    ExportRun run;
    // Level 9 puts every body into a CBLOCK, which lets in_cblock separate the body records from
    // the tables and START.
    ASSERT_TRUE(run.write({h.top.get()}, 9)) << run.error.message;
    // Inside the body of TOP: cell property first, then each record with its property.
    std::vector<uint64_t> body;
    for (const Record& r : run.records)
        if (r.in_cblock) body.push_back(r.id);
    // The circle (27) has no property and is followed directly by the placement. The final 20 is
    // the square of CHILD, from the second CBLOCK.
    EXPECT_EQ(std::vector<uint64_t>(body.begin(), body.begin() + 9),
              (std::vector<uint64_t>{28, 21, 28, 27, 17, 28, 19, 28, 20}));
    std::vector<std::string> names;
    for (const Record& r : run.with_id(8)) names.push_back(r.text);
    // Names are sorted over the whole file, so their numbers do not follow the order in which the
    // properties are written.
    EXPECT_EQ(names, (std::vector<std::string>{"cell", "label", "ref", "shape"}));
    EXPECT_EQ(run.with_id(10).front().text, "c");
}

// The padding makes up for the varying length of the offsets. With small offsets the sum is 13
// bytes up to the last offset, 2 for the padding length, 240 of padding and 1 for the validation
// scheme, together 256.
TEST(OasFileWriter, EndRecordIsAlways256Bytes) {
    struct Case {
        uint64_t offset;
        int64_t padding;
    };
    // b = 1 + 2 × 6 with small offsets; an offset of 10 bytes lengthens b by 9.
    const std::vector<Case> cases = {{0, 240}, {127, 240}, {128, 239}, {UINT64_MAX, 231}};
    for (const Case& c : cases) {
        OasWriter::ExportList list;
        OasWriter::TargetMap map;
        ErrorHandler error;
        OasWriter writer(list, map, false, 0, nullptr, error);
        // No XNAME table is written, so the value set here reaches END unchanged.
        writer.table_offsets[oas_table_xname] = c.offset;
        MemoryOutputStream file;
        ASSERT_TRUE(writer.write_file(file)) << error.message;
        std::vector<Record> records;
        // The records start after the 13 bytes of the OASIS magic string.
        split_records(file.bytes, 13, false, records);
        ASSERT_FALSE(records.empty());
        const Record& end = records.back();
        EXPECT_EQ(end.size, 256u);
        // The decoder holds fields as signed numbers, so UINT64_MAX is compared as -1 on both
        // sides.
        EXPECT_EQ(end.fields[11], static_cast<int64_t>(c.offset));
        EXPECT_EQ(end.fields[12], c.padding);
    }
}

TEST(OasFileWriter, CblockWorkBoundCoversTheWholeFile) {
    Hierarchy h;
    OasWriter::ExportList list = {h.top, h.child};
    OasWriter::TargetMap map = {{h.child.get(), h.child}};
    ErrorHandler error;
    OasWriter writer(list, map, false, 9, nullptr, error);
    // The writer is driven directly here, so the cell and text numbers that its records refer to
    // have to be filled in by hand.
    writer.cell_numbers = {{h.top.get(), 0}, {h.child.get(), 1}};
    writer.text_strings = {{"t", 0}};
    // The counter starts as if earlier blocks had used all but 20 units, so the small bodies of
    // this hierarchy exceed the bound. A counter that began again at each block would let them
    // pass.
    writer.cblock_work = 536870912 - 20;
    MemoryOutputStream file;
    EXPECT_FALSE(writer.write_file(file));
    EXPECT_EQ(error.message, "OASIS CBLOCK exceeds the configured work bound");
}

TEST(OasFileWriter, StringsAboveTheSizeBoundAreRefusedBeforeTheirLength) {
    OasWriter::ExportList list;
    OasWriter::TargetMap map;
    ErrorHandler error;
    OasWriter writer(list, map, false, 0, nullptr, error);
    MemoryOutputStream out;
    const std::string largest(67108864, 'x');
    ASSERT_TRUE(writer.write_bytes(out, largest, "OASIS CELLNAME string"));
    // The length 67108864 is 2 to the power of 26, which needs 27 bits and so four bytes at 7 bits
    // each.
    EXPECT_EQ(out.bytes.size(), 4 + largest.size());
    MemoryOutputStream table;
    const std::map<std::string, uint64_t> entries = {{std::string(67108865, 'y'), 0}};
    // One byte more than the accepted maximum. The check comes before the length is written, and
    // the table name passed in becomes the start of the message.
    EXPECT_FALSE(writer.write_name_table(table, entries, 6, oas_table_textstring, "OASIS TEXTSTRING"));
    EXPECT_EQ(error.message, "OASIS TEXTSTRING string exceeds the configured size bound");
    EXPECT_EQ(table.bytes, std::vector<uint8_t>{6});  // only the record ID went out
}

TEST(OasFileWriter, CompressionLevelsAllInflate) {
    std::vector<uint8_t> body(100000);
    // A fixed pattern keeps the test repeatable. It starts 0, 247, 238: for i = 2, 15838 >> 5 is
    // 494, which is cut to 238.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>((i * 7919) >> 5);
    // Level 0 is left out because it writes bodies raw, without any CBLOCK.
    for (uint8_t level = 1; level <= 9; ++level) {
        OasWriter::ExportList list;
        OasWriter::TargetMap map;
        ErrorHandler error;
        OasWriter writer(list, map, false, level, nullptr, error);
        std::vector<uint8_t> compressed;
        // The level is converted to int so that a failure prints it as a number and not as a
        // character.
        ASSERT_TRUE(writer.compress_cblock(body, compressed)) << int(level);
        // The block is a bare deflate stream, so it is inflated as such, with the original size
        // given by the test.
        EXPECT_EQ(inflate_raw(compressed, body.size()), body);
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_file_writer
