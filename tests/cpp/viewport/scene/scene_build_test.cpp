// The scene build of a streamed layout: the top cell, the selection and its cycle check, cells,
// placements and labels, staged geometry read back, resident slots, counts and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "viewport/scene/cell_table_check.hpp"
#include "viewport/scene/geometry_staging.hpp"
#include "viewport/scene/layout_geometry.hpp"
#include "viewport/scene/scene_builder.hpp"
#include "viewport/scene/staged_resident_slots.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel::test_scene_build {
namespace {

using layout::LayoutRepetition;

// Effective counts stop at this value once their true total no longer fits in 64 bits.
constexpr uint64_t all_ones = std::numeric_limits<uint64_t>::max();
// The layer rectangle() uses unless told otherwise. label() defaults to 5/2, so shapes and labels
// land on different layers unless a test asks for the same one.
const Layer metal{1, 0};

// Takes the corners as minimum x, minimum y, maximum x, maximum y. Nothing sorts them, so callers
// must pass them in that order.
Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

// A builder fed by hand with the events a reader would send, in unit scale (one file unit is one
// scene unit) and on grid 1, with the layout geometry conversion staging its geometry.
struct Build {
    // Must stand before builder: members are constructed in declaration order, and the builder's
    // constructor takes this handler.
    ErrorHandler errors;
    ViewportSceneBuilder builder;
    // A borrowed pointer to the conversion that builder.geometry_events owns. Tests use it to
    // reach the staging file behind the builder, and it must not be deleted here.
    LayoutGeometryConversion* conversion;

    // Without a name the builder picks the top cell itself. A name can also be set later through
    // builder.top_cell, as long as that happens before build_scene().
    explicit Build(std::optional<std::string> top = std::nullopt)
        : builder(nullptr, std::move(top), GridSettings{1, 500}, errors) {
        // The raw pointer has to be taken before the move, because the unique_ptr is null
        // afterwards.
        auto owned = std::make_unique<LayoutGeometryConversion>();
        conversion = owned.get();
        builder.geometry_events = std::move(owned);
        // A non-fatal check, since gtest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(builder.set_units(layout::Rational{1, 1}));
    }
    // Returns the index of the cell in the builder, counted from 0 in the order of the calls.
    // Several tests rely on this and pass 0, 1 or 2 directly.
    uint64_t cell(const std::string& name) { return builder.begin_cell(name); }
    // Walks the corners from the minimum along the bottom edge: box(0, 0, 10, 10) becomes (0, 0),
    // (10, 0), (10, 10), (0, 10). A failed ASSERT in this helper leaves the helper but not the
    // calling test.
    void rectangle(uint64_t cell, const Box2i& b, Layer layer = metal) {
        const layout::PointList points{b.min, {{b.max[0], b.min[1]}}, b.max, {{b.min[0], b.max[1]}}};
        ASSERT_TRUE(builder.add_polygon(cell, true, layer, points, LayoutRepetition{}, nullptr, 0))
            << errors.message;
    }
    // The target is given by name and resolved during the build, so a reference to a cell that
    // does not exist is accepted here. The defaults place one element at the origin.
    void place(uint64_t parent, const std::string& target, Vector2i origin = {}, LayoutRepetition repetition = {}) {
        layout::ReferenceEvent reference;
        reference.cell_index = parent;
        reference.target = target;
        reference.origin = origin;
        reference.repetition = std::move(repetition);
        ASSERT_TRUE(builder.add_reference(reference)) << errors.message;
    }
    void label(uint64_t cell, Vector2i at, const std::string& text = "pin", Layer layer = Layer{5, 2}) {
        ASSERT_TRUE(builder.add_label(cell, layer, {at}, text, 0, 0.0, 1.0, false, LayoutRepetition{}, nullptr, 0))
            << errors.message;
    }
    // Lists names in scene order, which follows the selection from the top cell and not the order
    // in which cells were added.
    std::vector<std::string> names(const ViewportScene& scene) const {
        std::vector<std::string> out;
        for (const ViewportCellRecord& cell : scene.cells) out.push_back(cell.name);
        return out;
    }
};

// Columns run along x and rows along y with the same step, so grid(3, 2, 10) has 6 elements and
// its furthest one is offset by (20, 10).
LayoutRepetition grid(uint32_t columns, uint32_t rows, int64_t step) {
    LayoutRepetition repetition;
    repetition.kind = LayoutRepetition::lattice;
    repetition.columns = columns;
    repetition.rows = rows;
    repetition.column_step = Vector2i{{step, 0}};
    repetition.row_step = Vector2i{{0, step}};
    return repetition;
}

TEST(ViewportSceneBuild, NoCellsGivesNoSceneAndNoError) {
    for (const bool in_memory : {true, false}) {
        Build build;
        EXPECT_EQ(build.builder.build_scene(in_memory), nullptr);
        EXPECT_EQ(build.errors.level, ErrorHandler::none);
    }
}

TEST(ViewportSceneBuild, TopCellIsTheSmallestUnplacedNameInByteOrder) {
    Build build;
    build.cell("b");
    build.cell("a");
    build.cell("aa");
    const uint64_t c = build.cell("C");  // upper case sorts first, but it is placed
    build.place(0, "C");
    // Cells "b", "a" and "aa" are unplaced. "a" wins because a name sorts before any longer name
    // it begins, and "C" would beat it in byte order if "b" did not place it.
    EXPECT_EQ(build.builder.find_top_cell(), 1u);
    (void)c;

    // Names that compare equal keep the earlier cell; a unique name table never has two, so the
    // records are renamed here.
    Build equal;
    equal.cell("x");
    equal.cell("y");
    equal.builder.cells[1].name = "x";
    EXPECT_EQ(equal.builder.find_top_cell(), 0u);

    // The repetition cells of the builder never become the top cell.
    Build synthetic;
    synthetic.cell("z");
    synthetic.builder.add_synthetic_cell(ViewportSceneBuilder::synthetic_geometry_prefix);
    EXPECT_EQ(synthetic.builder.find_top_cell(), 0u);
}

TEST(ViewportSceneBuild, KLayoutsContextCellIsNeverTheDefaultTopCell) {
    const std::string context(ViewportSceneBuilder::klayout_context_cell_name);
    // Unplaced and first in byte order, it would win the default choice.
    Build build;
    build.cell(context);
    const uint64_t inverter = build.cell("INV");
    build.rectangle(inverter, box(0, 0, 10, 10));
    EXPECT_EQ(build.builder.find_top_cell(), inverter);
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(build.names(*scene), std::vector<std::string>{"INV"});

    // Nor when every other cell is placed (a cycle, reported from the smallest of them).
    Build cycle;
    cycle.cell("Q");
    cycle.cell(context);
    cycle.cell("P");
    // Q and P place each other, which leaves the context cell as the one unplaced cell. The choice
    // must still pass it over and fall back to the smaller of the two placed names, P at index 2.
    cycle.place(0, "P");
    cycle.place(2, "Q");
    EXPECT_EQ(cycle.builder.find_top_cell(), 2u);

    // A file of nothing else has no cell to show.
    Build alone;
    alone.cell(context);
    // Unlike a builder that received no cells at all, which returns null without an error, this
    // case does set a message.
    EXPECT_EQ(alone.builder.build_scene(true), nullptr);
    EXPECT_EQ(alone.errors.message, "Viewport layout contains no cells.");

    // Asked for by name, it is a cell like any other.
    Build named(context);
    // The context cell places nothing, so the scene holds it alone and INV is left out as
    // unreachable.
    named.cell(context);
    named.cell("INV");
    scene = named.builder.build_scene(true);
    ASSERT_TRUE(scene) << named.errors.message;
    EXPECT_EQ(named.names(*scene), std::vector<std::string>{context});
}

// The request is matched against cells that came from the file. A failed match is an error that
// quotes the requested name, with no fallback to the default choice.
TEST(ViewportSceneBuild, RequestedTopCellMustBeAFileCell) {
    struct Case {
        std::string request;
        bool found;
    };
    const std::vector<Case> cases{{"B", true}, {"missing", false}, {"_VELTRIX_VIEWPORT_0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Build build(c.request);
        build.cell("A");
        build.cell("B");
        build.builder.add_synthetic_cell(ViewportSceneBuilder::synthetic_geometry_prefix);
        std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
        if (c.found) {
            ASSERT_TRUE(scene) << build.errors.message;
            EXPECT_EQ(build.names(*scene), std::vector<std::string>{"B"});
            // top_cell is an index into the scene and not into the builder: B is the builder's
            // cell 1, but the selection starts with it, so it becomes scene cell 0.
            EXPECT_EQ(scene->top_cell, 0u);
        } else {
            EXPECT_EQ(scene, nullptr);
            EXPECT_EQ(build.errors.message, "Viewport top cell '" + c.request + "' was not found in the layout.");
        }
    }
}

TEST(ViewportSceneBuild, EveryCellPlacedMeansACycleFromTheSmallestName) {
    Build build;
    build.cell("Q");
    build.cell("P");
    build.place(0, "P");
    build.place(1, "Q");
    // With no unplaced cell left the choice falls back to the smallest name overall, so that the
    // build has a start from which the cycle can be found and reported.
    EXPECT_EQ(build.builder.find_top_cell(), 1u);
    EXPECT_EQ(build.builder.build_scene(true), nullptr);
    EXPECT_EQ(build.errors.message, "Viewport scene component hierarchy contains a cycle.");
    EXPECT_EQ(build.builder.selected_cells, std::vector<uint64_t>{});  // nothing built
}

TEST(ViewportSceneBuild, SelectionIsBreadthFirstAndACellReachedTwiceIsOneCell) {
    Build build;
    const uint64_t leaf = build.cell("LEAF");
    const uint64_t left = build.cell("LEFT");
    const uint64_t right = build.cell("RIGHT");
    build.cell("UNUSED");  // placed by nothing: without the request it would be the top cell
    const uint64_t top = build.cell("TOP");
    build.rectangle(leaf, box(0, 0, 10, 10));
    build.place(left, "LEAF", {{100, 0}});
    build.place(right, "LEAF", {{0, 100}});
    build.place(top, "LEFT");
    build.place(top, "RIGHT", {{1000, 0}});
    build.builder.top_cell = "TOP";
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    // TOP comes first, then its children in placement order, then LEAF. Both LEFT and RIGHT place
    // LEAF, yet it is entered once, and both placements point at that one cell.
    EXPECT_EQ(build.names(*scene), (std::vector<std::string>{"TOP", "LEFT", "RIGHT", "LEAF"}));
    EXPECT_EQ(build.builder.selected_cells, (std::vector<uint64_t>{top, left, right, leaf}));
    ASSERT_EQ(scene->placement_count(), 4u);
    // Pairs of parent and child as scene indices. Records are grouped by parent in scene order, so
    // TOP owns records 0 and 1, LEFT owns 2 and RIGHT owns 3.
    const std::vector<std::pair<uint64_t, uint64_t>> links{{0, 1}, {0, 2}, {1, 3}, {2, 3}};
    for (uint64_t k = 0; k < links.size(); ++k) {
        EXPECT_EQ(scene->placement_record(k).parent_cell, links[k].first) << k;
        EXPECT_EQ(scene->placement_record(k).child_cell, links[k].second) << k;
    }
    EXPECT_EQ(scene->cells[3].geometry_range, (ViewportRange{0, 1}));
    // Offsets add up along the path. Through LEFT the leaf covers (100, 0) to (110, 10); through
    // RIGHT, at (1000, 0) plus (0, 100), it covers (1000, 100) to (1010, 110). The bounds are the
    // union of the two.
    EXPECT_EQ(scene->cells[0].bounds, box(100, 0, 1010, 110));
    EXPECT_EQ(scene->hierarchy_depth, 2u);
    // Counts the elements of the four placements once per record, however often the parent cell
    // itself occurs. The effective counts below instead multiply through the hierarchy: LEAF's one
    // rectangle is seen along two paths, giving 2. LEFT and RIGHT hold no geometry of their own
    // and add nothing to the effective instances.
    EXPECT_EQ(scene->instance_count, 4u);
    EXPECT_EQ(scene->cells[0].effective_geometry_count, 2u);
    EXPECT_EQ(scene->cells[0].effective_instance_count, 2u);
    EXPECT_EQ(scene->cells[0].placement_range, (ViewportRange{0, 2}));
    EXPECT_TRUE(scene->ports.empty());
    EXPECT_TRUE(scene->connections.empty());
    for (const ViewportCellRecord& cell : scene->cells) {
        EXPECT_EQ(cell.port_range, (ViewportRange{0, 0}));
        EXPECT_EQ(cell.connection_range, (ViewportRange{0, 0}));
    }
    // The builder's lists are consumed.
    for (const auto& cell : build.builder.cells) {
        EXPECT_TRUE(cell.placements.empty());
        EXPECT_TRUE(cell.labels.empty());
    }
}

TEST(ViewportSceneBuild, MissingTargetsWarnOncePerNameAndArePassedOver) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t child = build.cell("CHILD");
    build.rectangle(child, box(0, 0, 5, 5));
    // GHOST is placed twice but gives one warning, and warnings keep the order in which the names
    // were first met. Dropped placements leave no record and do not enter the instance count.
    build.place(top, "GHOST");
    build.place(top, "CHILD");
    build.place(top, "GHOST", {{7, 7}});
    build.place(top, "PHANTOM");
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(build.builder.warnings,
              (std::vector<std::string>{"cell 'GHOST' missing in layout", "cell 'PHANTOM' missing in layout"}));
    ASSERT_EQ(scene->placement_count(), 1u);
    EXPECT_EQ(scene->placement_record(0).child_cell, 1u);
    EXPECT_EQ(scene->instance_count, 1u);
    EXPECT_EQ(build.names(*scene), (std::vector<std::string>{"TOP", "CHILD"}));
}

TEST(ViewportSceneBuild, UnreachableCellsAreLeftOutAndTheirStagedGeometryIsNeverRead) {
    Build build;
    // Both cells are unplaced, so the names decide: A_TOP sorts first and becomes the top cell,
    // which leaves B_ORPHAN unreachable.
    const uint64_t top = build.cell("A_TOP");
    const uint64_t orphan = build.cell("B_ORPHAN");
    build.rectangle(top, box(0, 0, 10, 10));
    build.rectangle(orphan, box(0, 0, 20, 20));
    build.label(orphan, {{3, 3}}, "lost");
    // Damage the orphan's record where its length field lies: reading it would fail the build.
    const StagingChunk chunk = build.conversion->staging.cells()[orphan].chunks.at(0);
    std::FILE* file = build.conversion->staging.file_handle(chunk.list, chunk.file_index);
    ASSERT_EQ(std::fseek(file, long(chunk.start), SEEK_SET), 0);
    const uint8_t junk[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    ASSERT_EQ(std::fwrite(junk, 1, 8, file), 8u);
    // Puts the stream back at its end after the overwrite. C also requires a flush or a
    // positioning call between writing to a stream and reading from it.
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);

    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(build.names(*scene), std::vector<std::string>{"A_TOP"});
    EXPECT_EQ(scene->geometry_count(), 1u);
    EXPECT_TRUE(scene->labels.empty());
    EXPECT_TRUE(build.builder.cells[orphan].labels.empty());  // released without being read
}

TEST(ViewportSceneBuild, DamagedStagingOfASelectedCellFailsTheInMemoryBuildOnly) {
    for (const bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory);
        // Each mode gets its own builder, because a build consumes the builder's lists and the
        // damage has to be done afresh.
        Build build;
        const uint64_t top = build.cell("TOP");
        build.rectangle(top, box(0, 0, 10, 10));
        const StagingChunk chunk = build.conversion->staging.cells()[top].chunks.at(0);
        std::FILE* file = build.conversion->staging.file_handle(chunk.list, chunk.file_index);
        // The record starts with an 8-byte length, followed by the layer as two 4-byte numbers,
        // which puts the source type at offset 16.
        ASSERT_EQ(std::fseek(file, long(chunk.start + 8 + 8), SEEK_SET), 0);  // the source type
        const uint8_t bad_source[4] = {9, 0, 0, 0};
        ASSERT_EQ(std::fwrite(bad_source, 1, 4, file), 4u);
        ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
        std::shared_ptr<ViewportScene> scene = build.builder.build_scene(in_memory);
        // Without a scene in memory nothing reads the records; the sidecar writer checks them.
        EXPECT_EQ(scene == nullptr, in_memory);
    }
}

// A staged record on a layer the builder never saw passes the staging file's own checks; the
// in-memory build refuses it without a message, which the file build turns into its own.
TEST(ViewportSceneBuild, StagedGeometryOnAnUnknownLayerFailsTheInMemoryBuildWithoutAMessage) {
    Build build;
    const uint64_t top = build.cell("TOP");
    build.rectangle(top, box(0, 0, 10, 10));
    const StagingChunk chunk = build.conversion->staging.cells()[top].chunks.at(0);
    std::FILE* file = build.conversion->staging.file_handle(chunk.list, chunk.file_index);
    ASSERT_EQ(std::fseek(file, long(chunk.start + 8), SEEK_SET), 0);  // the layer, after the length
    // Little-endian 99 over the first of the layer's two numbers. The second keeps its 0, so
    // metal's 1/0 turns into 99/0.
    const uint8_t unknown_layer[4] = {99, 0, 0, 0};
    ASSERT_EQ(std::fwrite(unknown_layer, 1, 4, file), 4u);
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    std::vector<StagedGeometry> records;
    // Shows that the record is still well formed for the staging reader, so the refusal below
    // comes from the layer lookup and not from a failed read.
    ASSERT_TRUE(build.conversion->staging.read_chunk(chunk, records, build.errors));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].layer, (Layer{99, 0}));

    EXPECT_EQ(build.builder.build_scene(true), nullptr);
    // A null scene does not imply that an error was set, so callers have to test the pointer as
    // well as the handler.
    EXPECT_FALSE(build.errors.has_error()) << build.errors.message;
}

// A label whose layer never entered the builder's layer set has no scene layer to take.
TEST(ViewportSceneBuild, ALabelOnALayerTheBuilderNeverSawIsRefused) {
    for (const bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory);
        Build build;
        const uint64_t top = build.cell("TOP");
        build.rectangle(top, box(0, 0, 10, 10));
        build.label(top, {{1, 1}});
        // The label was added on 5/2, which the builder knows. Changing the stored record
        // afterwards gets a layer past that registration. Labels go into the scene in both modes,
        // so both must refuse it.
        build.builder.cells[top].labels.back().layer = Layer{42, 7};
        EXPECT_EQ(build.builder.build_scene(in_memory), nullptr);
        EXPECT_EQ(build.errors.message, "Viewport scene tables are inconsistent.");
    }
}

TEST(ViewportSceneBuild, LabelsGiveBoundsAndTheirLayerIndex) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t pins = build.cell("PINS");
    build.rectangle(top, box(0, 0, 10, 10), Layer{2, 0});
    build.label(top, {{-5, 20}});
    build.place(top, "PINS", {{1000, 0}});
    build.label(pins, {{30, -4}}, "a", Layer{1, 0});
    build.label(pins, {{-2, 9}}, "b", Layer{7, 1});
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    // Layers ascending: (1, 0), (2, 0), (5, 2), (7, 1).
    ASSERT_EQ(scene->layers.size(), 4u);
    EXPECT_EQ(scene->layers[2].layer, (Layer{5, 2}));
    ASSERT_EQ(scene->labels.size(), 3u);
    EXPECT_EQ(scene->labels[0].layer, 2u);
    EXPECT_EQ(scene->labels[0].cell, 0u);
    EXPECT_EQ(scene->labels[2].layer, 3u);
    EXPECT_EQ(scene->labels[2].cell, 1u);
    EXPECT_EQ(scene->labels[2].text, "b");
    // A range is a first index and a count. Label 0 belongs to TOP, and PINS follows with labels 1
    // and 2.
    EXPECT_EQ(scene->cells[1].label_range, (ViewportRange{1, 2}));
    EXPECT_TRUE(scene->cells[1].bounds_valid);
    // A label counts as a single point, so (30, -4) and (-2, 9) span the box even though the cell
    // holds no geometry.
    EXPECT_EQ(scene->cells[1].bounds, box(-2, -4, 30, 9));
    // TOP's own content covers (-5, 0) to (10, 20). PINS shifted by 1000 adds (998, -4) to (1030,
    // 9), which sets the lower y and the right edge.
    EXPECT_EQ(scene->cells[0].bounds, box(-5, -4, 1030, 20));
    EXPECT_EQ(scene->cells[1].geometry_range.count, 0u);
    EXPECT_EQ(scene->cells[1].effective_instance_count, 0u);
}

TEST(ViewportSceneBuild, RepetitionsCountTheirElements) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t leaf = build.cell("LEAF");
    build.rectangle(leaf, box(0, 0, 4, 4));
    build.place(top, "LEAF", {}, grid(3, 2, 10));
    LayoutRepetition points;
    points.kind = LayoutRepetition::explicit_offsets;
    points.offsets = {{{0, 0}}, {{100, 0}}, {{0, 100}}, {{-100, 0}}, {{50, 50}}};
    build.place(top, "LEAF", {{1, 1}}, points);
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(scene->instance_count, 6u + 5u);
    ASSERT_EQ(scene->placement_count(), 2u);
    const ViewportPlacementRecord list = scene->placement_record(1);
    EXPECT_EQ(list.repetition_kind, viewport_repetition_points);
    // The five offsets of the explicit list are stored as points, the zero offset included. The
    // lattice before it adds none, so the range starts at 0.
    EXPECT_EQ(list.point_range, (ViewportRange{0, 5}));
    EXPECT_EQ(scene->repetition_point_count(), 5u);
    EXPECT_EQ(scene->repetition_point(3), (Vector2i{{-100, 0}}));
    EXPECT_EQ(scene->cells[0].effective_geometry_count, 11u);
    // The lattice covers (0, 0) to (24, 14). The list sits at (1, 1): its offset -100 gives the
    // left edge at -99, while offset 100 plus the leaf's size 4 gives 105 in both x and y.
    EXPECT_EQ(scene->cells[0].bounds, box(-99, 0, 105, 105));
}

TEST(ViewportSceneBuild, EffectiveCountsSaturate) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t middle = build.cell("MIDDLE");
    const uint64_t leaf = build.cell("LEAF");
    build.rectangle(leaf, box(0, 0, 1, 1));
    build.place(top, "MIDDLE", {}, grid(UINT32_MAX, UINT32_MAX, 1));
    build.place(middle, "LEAF", {}, grid(2, 1, 1));
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(true);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(scene->cells[1].effective_geometry_count, 2u);
    // The lattice has (2^32 - 1)^2 = 2^64 - 2^33 + 1 elements, which still fits in 64 bits.
    // Multiplied by the 2 geometries of MIDDLE it does not, so the count is held at the maximum
    // instead of wrapping to a small number.
    EXPECT_EQ(scene->cells[0].effective_geometry_count, all_ones);
    EXPECT_EQ(scene->cells[0].effective_instance_count, all_ones);
    // The plain sum over the placement records, with no multiplication through the hierarchy, so
    // it stays exact in the same scene whose effective counts saturate.
    EXPECT_EQ(scene->instance_count, uint64_t(UINT32_MAX) * UINT32_MAX + 2);
    (void)top;

    // Instance totals do not saturate: a scene that cannot count its instances is refused.
    Build overflow;
    const uint64_t t = overflow.cell("TOP");
    overflow.cell("LEAF");
    overflow.place(t, "LEAF", {}, grid(UINT32_MAX, UINT32_MAX, 1));
    overflow.place(t, "LEAF", {}, grid(2, 1, 1));
    // The first lattice plus 2 still fits in 64 bits. This second large one takes the sum past the
    // limit.
    overflow.place(t, "LEAF", {}, grid(UINT32_MAX, UINT32_MAX, 1));
    EXPECT_EQ(overflow.builder.build_scene(true), nullptr);
    EXPECT_EQ(overflow.errors.message, "Viewport scene instance count overflow.");
}

TEST(ViewportSceneBuild, BothModesAgreeOnEverythingButTheGeometryTables) {
    // Sends the same events to both builders, so a difference between the two scenes can come only
    // from the mode. Two builders are needed because a build empties the lists it reads.
    const auto make = [](Build& build) {
        const uint64_t top = build.cell("TOP");
        const uint64_t a = build.cell("A");
        const uint64_t b = build.cell("B");
        build.rectangle(top, box(0, 0, 10, 10));
        build.rectangle(a, box(0, 0, 3, 3), Layer{2, 0});
        build.rectangle(a, box(5, 5, 8, 8), Layer{2, 0});
        build.rectangle(a, box(0, 5, 3, 8), Layer{3, 0});
        build.rectangle(b, box(0, 0, 1, 1));
        build.place(top, "A", {{20, 0}}, grid(2, 2, 50));
        build.place(top, "B", {{0, 20}});
        build.place(a, "B", {{9, 9}});
    };
    Build memory, staged;
    make(memory);
    make(staged);
    std::shared_ptr<ViewportScene> in_memory = memory.builder.build_scene(true);
    std::shared_ptr<ViewportScene> sidecar = staged.builder.build_scene(false);
    ASSERT_TRUE(in_memory) << memory.errors.message;
    ASSERT_TRUE(sidecar) << staged.errors.message;
    // No geometry records are held in this mode, yet the cells still carry their geometry ranges,
    // as the loop below checks. Code that uses a range must not assume that the records behind it
    // are in memory.
    EXPECT_EQ(sidecar->geometry_count(), 0u);
    EXPECT_TRUE(sidecar->cell_layers.empty());
    EXPECT_TRUE(sidecar->bulk_tables().cell_grids.empty());
    EXPECT_EQ(in_memory->geometry_count(), 5u);
    // One list of layer indices per cell. Layers 1/0, 2/0 and 3/0 have indices 0, 1 and 2. A has
    // two rectangles on 2/0, but that layer is listed once.
    EXPECT_EQ(in_memory->cell_layers, (std::vector<std::vector<uint64_t>>{{0}, {1, 2}, {0}}));
    ASSERT_EQ(in_memory->cells.size(), sidecar->cells.size());
    for (uint64_t cell = 0; cell < in_memory->cells.size(); ++cell) {
        SCOPED_TRACE(cell);
        const ViewportCellRecord& m = in_memory->cells[cell];
        const ViewportCellRecord& s = sidecar->cells[cell];
        EXPECT_EQ(m.name, s.name);
        EXPECT_EQ(m.bounds, s.bounds);
        EXPECT_EQ(m.bounds_valid, s.bounds_valid);
        EXPECT_EQ(m.geometry_slot, s.geometry_slot);
        EXPECT_EQ(m.geometry_range, s.geometry_range);
        EXPECT_EQ(m.placement_range, s.placement_range);
        EXPECT_EQ(m.effective_geometry_count, s.effective_geometry_count);
        EXPECT_EQ(m.effective_instance_count, s.effective_instance_count);
    }
    EXPECT_EQ(in_memory->cells[1].geometry_range, (ViewportRange{1, 3}));
    EXPECT_EQ(in_memory->cells[0].geometry_slot, 0);
    EXPECT_EQ(in_memory->cells[2].geometry_slot, 2);
    EXPECT_EQ(in_memory->hierarchy_depth, sidecar->hierarchy_depth);
    EXPECT_EQ(in_memory->instance_count, sidecar->instance_count);
    // The ranges are {0, 1}, {1, 3} and {4, 1}: each begins where the one before it ends, and the
    // last ends at the total of 5.
    EXPECT_TRUE(viewport_ranges_consecutive(in_memory->cells, &ViewportCellRecord::geometry_range,
                                            in_memory->geometry_count()));
    // Geometry records of the in-memory scene belong to their cell and layer.
    const ViewportGeometryRecord third = in_memory->geometry_record(3);
    EXPECT_EQ(third.cell, 1u);
    EXPECT_EQ(third.layer, 2u);
    EXPECT_EQ(third.bounds, box(0, 5, 3, 8));
}

TEST(ViewportSceneBuild, StagedSlotsSkipCellsOverTheGeometryLimitWithoutGaps) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t big = build.cell("BIG");
    const uint64_t small = build.cell("SMALL");
    build.rectangle(top, box(0, 0, 1, 1));
    // Unit squares with a gap of one unit between them, so none touch. Their number is one more
    // than the 4,096 geometries a resident cell may have.
    for (int64_t k = 0; k < 4097; ++k) build.rectangle(big, box(2 * k, 0, 2 * k + 1, 1));
    build.rectangle(small, box(0, 0, 1, 1));
    build.place(top, "BIG");
    build.place(top, "SMALL");
    std::shared_ptr<ViewportScene> scene = build.builder.build_scene(false);
    ASSERT_TRUE(scene) << build.errors.message;
    EXPECT_EQ(scene->cells[1].geometry_range, (ViewportRange{1, 4097}));
    EXPECT_EQ(scene->cells[2].geometry_range, (ViewportRange{4098, 1}));
    EXPECT_EQ(scene->cells[0].geometry_slot, 0);
    // -1 means the cell has no slot. The numbering does not advance for it, so SMALL takes slot 1
    // although it is scene cell 2.
    EXPECT_EQ(scene->cells[1].geometry_slot, -1);
    EXPECT_EQ(scene->cells[2].geometry_slot, 1);
    (void)big;
    (void)small;
}

TEST(ViewportSceneBuild, StagedSlotsFollowTheResidentRule) {
    struct Case {
        const char* what;
        uint64_t geometries, triangles, edges, runs;
        bool resident;
    };
    // Each triangle takes 60 bytes. 139,810 of them make 8,388,600 bytes, just inside 8 MiB
    // (8,388,608), and one more goes over. That limit covers triangles and edges but not the
    // per-geometry and per-run bytes. In the fifth case the triangles leave 608 bytes, which 16
    // edges exceed.
    const std::vector<Case> cases{
        {"4,096 geometries", 4096, 8192, 16384, 1, true},
        {"4,097 geometries", 4097, 8194, 16388, 1, false},
        {"139,810 triangles", 1, 139810, 0, 1, true},
        {"139,811 triangles", 1, 139811, 0, 1, false},
        {"triangles and edges past 8 MiB", 1, 139800, 16, 1, false},
        {"more layer runs than geometries", 2, 2, 8, 3, false},
        {"no geometry", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two small cells around the tested one always get a slot. The number given to the
        // last one shows whether a refused cell uses up a slot.
        StagedCellSummary before, cell, after;
        before.geometry_count = after.geometry_count = 1;
        before.triangle_total = after.triangle_total = 2;
        before.edge_total = after.edge_total = 4;
        before.layer_run_count = after.layer_run_count = 1;
        cell.geometry_count = c.geometries;
        cell.triangle_total = c.triangles;
        cell.edge_total = c.edges;
        cell.layer_run_count = c.runs;
        std::vector<ViewportCellRecord> cells(4);
        // A null summary stands for a cell without staged geometry. It gets -1, just as a summary
        // with zero geometries does.
        assign_staged_resident_slots(cells, {&before, &cell, nullptr, &after});
        EXPECT_EQ(cells[0].geometry_slot, 0);
        EXPECT_EQ(cells[1].geometry_slot, c.resident ? 1 : -1);
        EXPECT_EQ(cells[2].geometry_slot, -1);
        EXPECT_EQ(cells[3].geometry_slot, c.resident ? 2 : 1);
    }

    // The budget runs out: of three cells of 8,388,540 + 16 + 68 bytes, two fit 24 MiB less 16.
    StagedCellSummary heavy;
    heavy.geometry_count = 1;
    // 139,809 triangles of 60 bytes are the 8,388,540 above, which brings a cell to 8,388,624
    // bytes. Two need 16,777,248; three need 25,165,872, which is 64 more than the 25,165,808
    // available. Each cell passes its own limit, so the third is refused by the shared budget
    // alone.
    heavy.triangle_total = 139809;
    heavy.layer_run_count = 1;
    std::vector<ViewportCellRecord> cells(3);
    assign_staged_resident_slots(cells, {&heavy, &heavy, &heavy});
    EXPECT_EQ(cells[0].geometry_slot, 0);
    EXPECT_EQ(cells[1].geometry_slot, 1);
    EXPECT_EQ(cells[2].geometry_slot, -1);
}

TEST(ViewportSceneBuild, CycleBelowTheTopCellIsRefused) {
    Build build;
    const uint64_t top = build.cell("TOP");
    const uint64_t a = build.cell("A");
    const uint64_t b = build.cell("B");
    build.place(top, "A");
    build.place(a, "B");
    // Closes a loop between A and B that TOP is not part of, so looking only for a way back to the
    // top cell would not find it.
    build.place(b, "A");
    build.builder.top_cell = "TOP";
    EXPECT_EQ(build.builder.build_scene(true), nullptr);
    EXPECT_EQ(build.errors.message, "Viewport scene component hierarchy contains a cycle.");
}

}  // namespace
}  // namespace tessel::test_scene_build
