// GDSII and OASIS files streamed into the viewport scene builder: unique cell names, placements and
// labels in scene units, resolved OASIS names, repetition cells, the cycle answer, and geometry
// handed on to its converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../layout_io/oas_bytes.hpp"
#include "../../support/gds_bytes.hpp"
#include "../../support/layout_files.hpp"
#include "core/properties.hpp"
#include "layout_io/layout_files.hpp"
#include "viewport/scene/scene_builder.hpp"

namespace tessel::test_scene_builder_stream {
namespace {

using layout::LayoutRepetition;
using layout::PointList;
using test_support::GdsBytes;
using test_support::OasBytes;
using test_support::oas_file;

// Keeps what the builder hands on, one line per event.
class RecordingGeometry : public ViewportGeometryEvents {
public:
    // Only a reference is stored, so the vector handed in must outlive the calls the builder makes
    // on this recorder.
    explicit RecordingGeometry(std::vector<std::string>& calls_) : calls(calls_) {}
    // A true return lets the read go on. The builder argument is ignored, since the recorder only
    // writes text and puts nothing into the scene.
    bool add_polygon(ViewportSceneBuilder&, std::size_t cell, bool rectangle, Layer layer, const PointList& points,
                     const LayoutRepetition& repetition, uint64_t source_offset) override {
        // A plain triangle on layer 1/0 in cell 2 gives "polygon cell 2 (1, 0) points 3 kind 0 at
        // N", with N the source offset. A rectangle has " box " before the layer instead of a
        // single blank, so a test comparing whole strings also checks which form the reader chose.
        calls.push_back("polygon cell " + std::to_string(cell) + (rectangle ? " box " : " ") + layer_pair_text(layer) +
                        " points " + std::to_string(points.size()) + " kind " + std::to_string(repetition.kind) +
                        " at " + std::to_string(source_offset));
        return true;
    }
    // The centre and the layer are left out of the text, so a test that needs them has to extend
    // this line.
    bool add_circle(ViewportSceneBuilder&, std::size_t cell, Layer, int64_t, int64_t, int64_t radius,
                    const LayoutRepetition&, uint64_t) override {
        calls.push_back("circle cell " + std::to_string(cell) + " radius " + std::to_string(radius));
        return true;
    }
    bool add_path(ViewportSceneBuilder&, std::size_t cell, Layer, const PointList& points, int64_t width, bool,
                  uint32_t, int64_t, int64_t, const LayoutRepetition&, uint64_t) override {
        calls.push_back("path cell " + std::to_string(cell) + " width " + std::to_string(width) + " points " +
                        std::to_string(points.size()));
        return true;
    }
    std::vector<std::string>& calls;
};

// One reader run with everything it needs. Cells pile up in the builder, so a test takes a fresh
// Stream for an independent read. The errors member has to stand before the builder, because
// members are initialised in declaration order and the builder is constructed with it.
struct Stream {
    test_support::TempDirectory dir;
    ErrorHandler errors;
    ViewportSceneBuilder builder{nullptr, std::nullopt, GridSettings{}, errors};
    std::vector<std::string> geometry;

    // Passing false leaves geometry_events unset. A file holding only cells, placements and labels
    // needs no converter, but the first shape then makes the read fail.
    explicit Stream(bool with_geometry = true) {
        if (with_geometry) builder.geometry_events = std::make_unique<RecordingGeometry>(geometry);
    }
    // The reader and the builder report into the same handler, so after a false return
    // errors.message may hold the builder's reason wrapped in the reader's record context. The
    // library properties are received and dropped.
    bool read(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = dir.file(name);
        test_support::write_file(path, bytes);
        layout::PropertiesPtr library;
        return layout::read_layout_file(path, builder, library, GridSettings{}, errors);
    }
    // Names come in creation order, so the position in this list is also the cell index used by
    // placements and labels.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& cell : builder.cells) out.push_back(cell.name);
        return out;
    }
};

// GDSII records by type.
constexpr uint8_t boundary = 0x08, sref = 0x0A, aref = 0x0B, text = 0x0C, layer_record = 0x0D, datatype = 0x0E,
                  endel = 0x11, sname = 0x12, colrow = 0x13, texttype = 0x16, string_record = 0x19;

// One file exercises the main events together: the cells get indices 0, 1 and 2 in file order, and
// the checks below address them by those numbers.
TEST(ViewportSceneBuilderStream, GdsiiCellsPlacementsLabelsAndGeometry) {
    GdsBytes b;
    b.library();  // 1 nm: 100 scene units per database unit
    // The two empty structures share a name on purpose. The second is renamed to A_DUPLICATE_1,
    // while references to "A" must still reach the first.
    b.structure("A").end_structure();
    b.structure("A").end_structure();
    b.structure("TOP");
    b.empty(sref).ascii(sname, "A").xy({{5, -6}}).empty(endel);
    // Taken before the record is appended, so it is the byte offset at which the AREF starts. The
    // placement's tag is compared with it further down.
    const std::size_t aref_at = b.size();
    // 3 columns over 10 units and 2 rows over 14: steps 10/3 and 7.
    b.empty(aref).ascii(sname, "A").int16(colrow, {3, 2}).xy({{1, 0}, {11, 0}, {1, 14}}).empty(endel);
    b.empty(text).int16(layer_record, {5}).int16(texttype, {2}).xy({{1, 2}}).ascii(string_record, "pin").empty(endel);
    // The offset has to be read before the next append as well, since it ends up in the expected
    // geometry line.
    const std::size_t boundary_at = b.size();
    b.empty(boundary).int16(layer_record, {1}).int16(datatype, {0});
    b.xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(endel);
    b.end_structure().end_library();

    Stream stream;
    ASSERT_TRUE(stream.read(b.bytes, "top.gds")) << stream.errors.message;
    const ViewportSceneBuilder& builder = stream.builder;
    EXPECT_EQ(builder.unit_scale, 100.0);
    EXPECT_EQ(stream.names(), (std::vector<std::string>{"A", "A_DUPLICATE_1", "TOP"}));
    // Two indexes are kept apart: this one maps the name written in the file to the first cell
    // that had it, while cell_by_name maps the name made unique. The duplicate can therefore be
    // found only through the second.
    EXPECT_EQ(builder.first_cell_by_source_name.at("A"), 0u);
    EXPECT_EQ(builder.cell_by_name.at("A_DUPLICATE_1"), 1u);

    const auto& placements = builder.cells[2].placements;
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(builder.resolve_child(placements[0]), 0u);  // the first cell of the name
    EXPECT_EQ(placements[0].placement.origin, (Vector2i{{500, -600}}));
    const ViewportPlacementRecord& array = placements[1].placement;
    EXPECT_EQ(array.origin, (Vector2i{{100, 0}}));
    EXPECT_EQ(array.columns, 3u);
    EXPECT_EQ(array.rows, 2u);
    // The steps stay doubles, so 10/3 database units times 100 is 333.33 and three columns do not
    // drift. The integer spacing checked below holds the same values rounded, 333 and 700.
    EXPECT_EQ(array.column_step, (Vector2d{{1000.0 / 3.0, 0.0}}));
    EXPECT_EQ(array.row_step, (Vector2d{{0.0, 700.0}}));
    EXPECT_EQ(array.spacing, (Vector2i{{333, 700}}));
    EXPECT_EQ(array.tag, aref_at);

    ASSERT_EQ(builder.cells[2].labels.size(), 1u);
    const auto& label = builder.cells[2].labels[0];
    EXPECT_EQ(label.layer, (Layer{5, 2}));
    EXPECT_EQ(label.label.text, "pin");
    EXPECT_EQ(label.label.origin, (Vector2i{{100, 200}}));
    // A label repeats the index of the cell that owns it, here TOP at 2.
    EXPECT_EQ(label.label.cell, 2u);
    EXPECT_EQ(builder.used_layers, (std::set<Layer>{{5, 2}}));  // geometry layers are the converter's to add

    // Handed on as the reader gave it (without the closing vertex), in file units.
    EXPECT_EQ(stream.geometry, (std::vector<std::string>{"polygon cell 2 (1, 0) points 3 kind 0 at " +
                                                         std::to_string(boundary_at)}));
    EXPECT_FALSE(builder.has_dependency_cycle());
}

// Without a converter the builder must refuse the shape rather than drop it, or a scene with
// missing geometry would look like a good read.
TEST(ViewportSceneBuilderStream, GeometryWithoutAConverterFailsTheRead) {
    GdsBytes b;
    b.library().structure("TOP");
    b.empty(boundary).int16(layer_record, {1}).int16(datatype, {0});
    b.xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).empty(endel);
    b.end_structure().end_library();
    Stream stream(false);
    EXPECT_FALSE(stream.read(b.bytes, "top.gds"));
    // The text is searched for rather than compared whole, because the reader may put its own
    // context around the builder's message.
    EXPECT_NE(stream.errors.message.find("viewport layout geometry conversion is not available"), std::string::npos)
        << stream.errors.message;
}

TEST(ViewportSceneBuilderStream, GdsiiCyclesAreTheBuildersToFind) {
    // The GDSII reader does not look for cycles; the builder's answer does.
    GdsBytes b;
    b.library();
    // A names B before B exists in the file. Placements hold the target name and are resolved
    // later, so the order of the structures does not matter.
    b.structure("A").empty(sref).ascii(sname, "B").xy({{0, 0}}).empty(endel).end_structure();
    b.structure("B").empty(sref).ascii(sname, "A").xy({{0, 0}}).empty(endel).end_structure();
    b.end_library();
    Stream stream;
    // The read has to succeed here. Whoever uses the builder after a GDSII read must ask
    // has_dependency_cycle before walking the hierarchy.
    ASSERT_TRUE(stream.read(b.bytes, "cycle.gds")) << stream.errors.message;
    EXPECT_TRUE(stream.builder.has_dependency_cycle());
}

TEST(ViewportSceneBuilderStream, PlacementErrorsCarryTheRecordContext) {
    // With 1 m per database unit (1e11 scene units), 2^31 - 1 units leave the int64 range.
    Stream stream;
    GdsBytes metre;
    metre.library(test_support::gds_real_1e_3, 0x4110000000000000ull);  // 1.0 m
    // 2147483647 times 1e11 is about 2.1e20, while int64 ends near 9.2e18. The target A is never
    // defined, which does not matter because the coordinate fails first.
    metre.structure("TOP").empty(sref).ascii(sname, "A").xy({{2147483647, 0}}).empty(endel).end_structure();
    metre.end_library();
    EXPECT_FALSE(stream.read(metre.bytes, "metre.gds"));
    // The useful position is in the reader's prefix. The builder's own part of the message,
    // checked next, reads "byte 0" although the SREF lies further into the file.
    EXPECT_NE(stream.errors.message.find("SREF record at byte"), std::string::npos) << stream.errors.message;
    EXPECT_NE(stream.errors.message.find("layout placement coordinate at byte 0: scaled value is outside the output "
                                         "range"),
              std::string::npos)
        << stream.errors.message;
}

// OASIS records.
OasBytes cell_by_number(uint64_t number) { return OasBytes{}.u(13).u(number); }
// This form carries the name itself, whereas cell_by_number leaves it to a CELLNAME record that
// may come later.
OasBytes cell_by_name(const std::string& name) { return OasBytes{}.u(14).str(name); }
// The number is written out, so the order of the CELLNAME records does not matter. The TEXTSTRING
// helper below works the same way, with numbers of its own.
OasBytes cellname(const std::string& name, uint64_t number) { return OasBytes{}.u(4).str(name).u(number); }
OasBytes textstring(const std::string& name, uint64_t number) { return OasBytes{}.u(6).str(name).u(number); }
// PLACEMENT of the cell with this CELLNAME number at (x, y).
OasBytes placement_of(uint64_t number, int64_t x, int64_t y) {
    // The info byte must match the fields that follow. Its upper four bits announce a cell given
    // by number, an x and a y; the lower four are clear, so there is no repetition, rotation or
    // flip.
    return OasBytes{}.u(17).raw({0xF0}).u(number).s(x).s(y);
}
// TEXT on 5/0 at (x, y) whose text is the TEXTSTRING with this number.
OasBytes text_of(uint64_t number, int64_t x, int64_t y) {
    // 0x7B announces a text given by number, x, y, text type and text layer, and no repetition.
    // Layer 5 is written before type 0, and the coordinates come last.
    return OasBytes{}.u(19).raw({0x7B}).u(number).u(5).u(0).s(x).s(y);
}

TEST(ViewportSceneBuilderStream, OasisNamesGivenLaterAreResolved) {
    // Cell 0 is known by number 5 until its CELLNAME names it "A"; the cell read as "A" before that
    // becomes the duplicate. Its placement targets number 7, named "B" at the end; its text is a
    // TEXTSTRING number.
    OasBytes body;
    // When this cell is read, neither its own name nor that of its target or its text is known;
    // the builder has to keep the events until the names arrive.
    body.append(cell_by_number(5)).append(placement_of(7, 3, 4)).append(text_of(2, -1, 1));
    // This cell is itself called "A" in the file and places number 5, which is also named "A"
    // later. The placement must reach cell 0 and not its own parent.
    body.append(cell_by_name("A")).append(placement_of(5, 0, 0));
    body.append(cell_by_name("B"));
    // The name records stand last on purpose. Placed ahead of the cells they would be known in
    // time and the late resolution would not be tested.
    body.append(cellname("A", 5)).append(cellname("B", 7)).append(textstring("pin", 2));
    Stream stream;
    ASSERT_TRUE(stream.read(oas_file(body), "names.oas")) << stream.errors.message;
    const ViewportSceneBuilder& builder = stream.builder;
    EXPECT_EQ(builder.unit_scale, 100.0);  // 1000 units per micrometre
    EXPECT_EQ(stream.names(), (std::vector<std::string>{"A", "A_DUPLICATE_1", "B"}));
    // Renaming touches only the unique name; the name from the file is kept beside it.
    EXPECT_EQ(builder.cells[1].source_name, "A");
    EXPECT_EQ(builder.first_cell_by_source_name.at("A"), 0u);
    EXPECT_EQ(builder.cell_by_name.at("A_DUPLICATE_1"), 1u);
    ASSERT_EQ(builder.cells[0].placements.size(), 1u);
    EXPECT_EQ(builder.cells[0].placements[0].target_name, "B");
    EXPECT_EQ(builder.resolve_child(builder.cells[0].placements[0]), 2u);
    EXPECT_EQ(builder.cells[0].placements[0].placement.origin, (Vector2i{{300, 400}}));
    // Had the name led to the cell that was read as "A" first, cell 1 would contain itself and the
    // cycle check at the end would fail too.
    EXPECT_EQ(builder.resolve_child(builder.cells[1].placements[0]), 0u);
    ASSERT_EQ(builder.cells[0].labels.size(), 1u);
    EXPECT_EQ(builder.cells[0].labels[0].label.text, "pin");
    EXPECT_EQ(builder.cells[0].labels[0].label.origin, (Vector2i{{-100, 100}}));
    EXPECT_FALSE(builder.has_dependency_cycle());
}

// Unlike the GDSII case above, here the read itself returns false, so has_dependency_cycle is not
// needed to notice the loop from 0 to 1 and back.
TEST(ViewportSceneBuilderStream, OasisCyclesFailTheRead) {
    OasBytes body;
    body.append(cell_by_number(0)).append(placement_of(1, 0, 0));
    body.append(cell_by_number(1)).append(placement_of(0, 0, 0));
    body.append(cellname("A", 0)).append(cellname("B", 1));
    Stream stream;
    EXPECT_FALSE(stream.read(oas_file(body), "cycle.oas"));
    EXPECT_NE(stream.errors.message.find("reference cycle detected"), std::string::npos) << stream.errors.message;
}

// Events given directly, for what files of our own writers cannot hold.
struct Events {
    // As in Stream, the handler comes before the builder, which reports into it even from calls
    // that take no handler, such as add_label.
    ErrorHandler errors;
    ViewportSceneBuilder builder{nullptr, std::nullopt, GridSettings{}, errors};
    // The scale of 100 has to be set before coordinates arrive; a file read does this through the
    // same event. EXPECT is used because ASSERT returns from the function, which a constructor
    // does not allow.
    Events() { EXPECT_TRUE(builder.set_units(layout::Rational{100, 1})); }
};

// Only the column direction is filled in and the rows keep their default. The step is in file
// units, so a step of 10 becomes 1000 in the scene.
LayoutRepetition lattice_of(uint32_t columns, int64_t step) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::lattice;
    repetition.columns = columns;
    repetition.column_step = Vector2i{{step, 0}};
    return repetition;
}

// Two positions with three columns each show six labels, yet only one label and two placements are
// stored.
TEST(ViewportSceneBuilderStream, RepeatedLabelsLiveInACellOfTheirOwn) {
    Events events;
    ViewportSceneBuilder& builder = events.builder;
    builder.begin_cell("TOP");
    const PointList positions = {Vector2i{{1, 2}}, Vector2i{{3, 4}}};
    ASSERT_TRUE(
        builder.add_label(0, Layer{7, 1}, positions, "net", 4, 90.0, 2.0, true, lattice_of(3, 10), nullptr, 99));
    ASSERT_EQ(builder.cells.size(), 2u);
    const auto& holder = builder.cells[1];
    EXPECT_EQ(holder.name, "_VELTRIX_VIEWPORT_LABEL_0");
    EXPECT_TRUE(holder.synthetic);
    ASSERT_EQ(holder.labels.size(), 1u);
    // The label sits at the holder's origin because the placements carry the positions: (1, 2)
    // gives a placement at (100, 200). An origin here would shift each copy a second time.
    EXPECT_EQ(holder.labels[0].label.origin, (Vector2i{{0, 0}}));
    EXPECT_EQ(holder.labels[0].label.cell, 1u);
    EXPECT_EQ(holder.labels[0].label.text, "net");
    EXPECT_EQ(holder.labels[0].label.anchor, 4u);
    EXPECT_EQ(holder.labels[0].label.tag, 99u);
    const auto& placements = builder.cells[0].placements;
    ASSERT_EQ(placements.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(placements[k].child_cell, 1u);
        // The child is known by index from the start, so there is no name to resolve.
        EXPECT_TRUE(placements[k].target_name.empty());
        EXPECT_EQ(placements[k].placement.origin, (Vector2i{{100 * positions[k][0], 100 * positions[k][1]}}));
        EXPECT_EQ(placements[k].placement.columns, 3u);
        EXPECT_EQ(placements[k].placement.column_step, (Vector2d{{1000.0, 0.0}}));
        // With the rotation of 90 on the placement as well, the text would be turned twice.
        EXPECT_EQ(placements[k].placement.rotation, 0.0);  // the label holds the transform
        EXPECT_EQ(placements[k].placement.tag, 99u);
    }
    EXPECT_TRUE(builder.cells[0].labels.empty());

    // A label event without positions records nothing but its layer.
    ASSERT_TRUE(builder.add_label(0, Layer{8, 0}, {}, "none", 0, 0.0, 1.0, false, {}, nullptr, 0));
    EXPECT_EQ(builder.used_layers, (std::set<Layer>{{7, 1}, {8, 0}}));
    EXPECT_EQ(builder.cells.size(), 2u);
}

TEST(ViewportSceneBuilderStream, SingleLabelsKeepEarlierPositionsWhenOneFails) {
    Events events;
    ViewportSceneBuilder& builder = events.builder;
    builder.begin_cell("TOP");
    // INT64_MAX / 10 still fits as a file coordinate, but times 100 it is ten times too large. The
    // position before it is valid, which makes the partial result visible.
    const PointList positions = {Vector2i{{1, 2}}, Vector2i{{INT64_MAX / 10, 0}}};
    EXPECT_FALSE(builder.add_label(0, Layer{1, 0}, positions, "x", 0, 0.0, 1.0, false, {}, nullptr, 5));
    EXPECT_EQ(events.errors.message, "layout label coordinate at byte 0: scaled value is outside the output range");
    // A failure does not roll back, so after a false return the builder may hold part of the
    // event. With the default repetition the labels go straight into the cell, without a holder.
    ASSERT_EQ(builder.cells[0].labels.size(), 1u);
    EXPECT_EQ(builder.cells[0].labels[0].label.origin, (Vector2i{{100, 200}}));
}

TEST(ViewportSceneBuilderStream, RepetitionCellsNeverShareAName) {
    Events events;
    ViewportSceneBuilder& builder = events.builder;
    // A file cell that looks like ours takes its number first.
    builder.begin_cell("_VELTRIX_VIEWPORT_LABEL_0");
    // The result is the index of the new cell. It matches the number in the name only by chance
    // here: in the repeated label test the holder is cell 1 but carries the number 0.
    EXPECT_EQ(builder.add_synthetic_cell(ViewportSceneBuilder::synthetic_label_prefix), 1u);
    EXPECT_EQ(builder.add_synthetic_cell(ViewportSceneBuilder::synthetic_geometry_prefix), 2u);
    EXPECT_EQ(builder.cells[1].name, "_VELTRIX_VIEWPORT_LABEL_1");
    EXPECT_EQ(builder.cells[2].name, "_VELTRIX_VIEWPORT_2");  // one counter for both kinds
    // A later file cell of a repetition cell's name is a duplicate.
    builder.begin_cell("_VELTRIX_VIEWPORT_2");
    EXPECT_EQ(builder.cells[3].name, "_VELTRIX_VIEWPORT_2_DUPLICATE_1");
    // Resolution renames file cells only, and never onto a repetition cell's name.
    builder.resolve_cell_names({{"_VELTRIX_VIEWPORT_LABEL_0", "_VELTRIX_VIEWPORT_LABEL_1"}});
    // The new name is already held by a synthetic cell, so the file cell gets the suffix although
    // it stands first in the list.
    EXPECT_EQ(builder.cells[0].name, "_VELTRIX_VIEWPORT_LABEL_1_DUPLICATE_1");
    EXPECT_EQ(builder.cells[1].name, "_VELTRIX_VIEWPORT_LABEL_1");
    EXPECT_EQ(builder.cell_by_name.at("_VELTRIX_VIEWPORT_LABEL_1"), 1u);
    EXPECT_EQ(builder.first_cell_by_source_name.count("_VELTRIX_VIEWPORT_LABEL_1"), 1u);
    // The two indexes now disagree by design: the name as written in the file leads to file cell
    // 0, the unique name to synthetic cell 1.
    EXPECT_EQ(builder.first_cell_by_source_name.at("_VELTRIX_VIEWPORT_LABEL_1"), 0u);
}

TEST(ViewportSceneBuilderStream, UniqueNamesSkipNamesAlreadyTaken) {
    Events events;
    ViewportSceneBuilder& builder = events.builder;
    for (const char* name : {"A", "A", "A"}) builder.begin_cell(name);
    EXPECT_EQ(builder.cells[2].name, "A_DUPLICATE_2");
    Events other;
    // Here the file itself already holds A_DUPLICATE_1, so the second A must try the next number
    // instead of producing two cells with one name.
    for (const char* name : {"A", "A_DUPLICATE_1", "A"}) other.builder.begin_cell(name);
    EXPECT_EQ(other.builder.cells[2].name, "A_DUPLICATE_2");
    other.builder.set_cell_properties(0, std::make_shared<Properties>());  // no visible effect
    EXPECT_EQ(other.builder.cells[0].name, "A");
}

}  // namespace
}  // namespace tessel::test_scene_builder_stream
