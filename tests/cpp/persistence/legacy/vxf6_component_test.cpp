// Reading components from vxf files of versions 1 to 6: a small hierarchy per version, and the
// edge cases of the component record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test_vxf6_component {
namespace {

using test::LegacyComponent;
using test::LegacyConnection;
using test::LegacyLayerGroup;
using test::LegacyPrototypes;
using test::LegacyReference;
using test::Vxf6File;

// What every file of these tests starts with: a medium, a technology "demo" 1.0 in the technology
// table, a port specification, two ports, two rectangles and a label.
struct Basics {
    // Appends its records to the file it is given and keeps their locations, so build it before
    // any record that names one of them. A record can only name a location already known, hence
    // the order here: medium before technology, port specification before ports.
    explicit Basics(Vxf6File& file) {
        // The record builders take the file's own version because the layout differs between
        // versions: a base part without properties holds one text in version 1, two from version 2
        // on, and a property block as well in version 6.
        const uint16_t v = file.version();
        // Locations count from the start of the stream, not of the body. With the default grid 100
        // and tolerance 500, stored as 200 and 1000 in two bytes each, this first record starts at
        // 26 + 4 = 30.
        const uint64_t medium = file.add(test::medium_record(v, "Air"));
        technology = file.add(test::technology_record(v, "demo", "1.0", medium));
        // Adding the record does not list it: load_technologies finds the technology through this
        // table entry, while components refer to it by location.
        file.technology(technology, true, "demo", "1.0");
        const uint64_t spec = file.add(test::port_spec_record(v, "strip", 500));
        // Both ports name the same specification record, which lets the hierarchy test check that
        // they end up sharing one specification object.
        west = file.add(test::port_record(v, 0, 0, 0.0, spec));
        east = file.add(test::port_record(v, 1000, 0, 180.0, spec));
        // Centre first, then size: a centre of (500, 0) and a size of 1000 by 500 span x from 0 to
        // 1000, exactly from the west port to the east port.
        core = file.add(test::rectangle_record(v, 500, 0, 1000, 500));
        pad = file.add(test::rectangle_record(v, 0, 0, 3000, 2000));
        // Besides serving as a label, this record is what the failure tests point at where a
        // component or a structure is expected.
        tag = file.add(test::label_record(v, "leaf", 500, 300));
    }
    // The constructor sets all six. Until then 0 stands for no record, since location 0 lies
    // inside the 26-byte header.
    uint64_t technology = 0;
    uint64_t west = 0;
    uint64_t east = 0;
    uint64_t core = 0;
    uint64_t pad = 0;
    uint64_t tag = 0;
};

// Gives the first component of that name, or null when there is none. Null entries in the list are
// skipped, so a caller only has to check the result.
std::shared_ptr<Component> by_name(const std::vector<std::shared_ptr<Component>>& components, const std::string& name) {
    for (const auto& c : components)
        if (c && c->name == name) return c;
    return nullptr;
}

// Null both when the stream cannot load the record and when it loads as another type, because the
// cast of a null pointer is null too. The reason, if one was reported, is in the error handler.
std::shared_ptr<Component> load_component(Vxf6Stream& stream, uint64_t location, ErrorHandler& errors) {
    return std::dynamic_pointer_cast<Component>(stream.load_object(LegacyKind::component, location, errors));
}

// The acceptance file of each version: a technology, a leaf cell with two ports, a waveguide core
// and a label, and a top cell with a pad that places the leaf twice, the second time turned and
// mirrored, with one virtual connection between the two placements.
class Vxf6Hierarchy : public testing::TestWithParam<uint16_t> {};

// The file is written bottom up, because a record needs the locations of those it uses: the leaf,
// then its two placements, then the top cell. The checks then run the other way, from the lists of
// components and technologies down to ports, shapes and the connection.
TEST_P(Vxf6Hierarchy, LoadsTheTechnologyAndBothLevels) {
    const uint16_t version = GetParam();
    // A named local declared before everything else, so it is destroyed last, after the stream and
    // the loaded objects. A temporary would be gone before the first load.
    const LegacyPrototypes prototypes;
    Vxf6File file(version);
    const Basics b(file);
    const uint64_t leaf = file.add(LegacyComponent{.name = "leaf",
                                                   .technology = b.technology,
                                                   .ports = {{"P0", b.west}, {"P1", b.east}},
                                                   .active_optical_model = "optical",
                                                   .active_electrical_model = "electrical",
                                                   .structures = {{1, 0, {b.core}}},
                                                   .labels = {{10, 0, {b.tag}}}}
                                       .bytes(version));
    // Not explicit, so the leaf appears in load_components(false) but not in
    // load_components(true), which is checked further down.
    file.component(leaf, false, "leaf");
    // Written before the second placement, whose connection needs this location for its far end.
    const uint64_t first = file.add(LegacyReference{.component = leaf, .x = -5000}.bytes(version));
    LegacyReference second{.component = leaf, .x = 5000, .x_reflection = true, .rotation = 180.0};
    // Marker 1 gives the far end as the location of another reference. The near end is the
    // reference that carries the connection, so this one runs from P0 of the second placement to
    // P1 of the first.
    second.connections = {{.marker = 1, .far = first, .near_port = "P0", .far_port = "P1"}};
    const uint64_t placed = file.add(second.bytes(version));
    const uint64_t top = file.add(LegacyComponent{.name = "top",
                                                  .technology = b.technology,
                                                  .structures = {{2, 0, {b.pad}}},
                                                  .references = {first, placed}}
                                      .bytes(version));
    file.component(top, true, "top");

    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    const auto components = stream->load_components(false, errors);
    const auto technologies = stream->load_technologies(false, errors);
    // Checked before the results are used: both loads report to the same handler, so one check
    // covers them, and its message explains a failure better than the counts below would.
    ASSERT_EQ(errors.level, ErrorHandler::none) << errors.message;
    ASSERT_EQ(components.size(), 2u);
    ASSERT_EQ(technologies.size(), 1u);
    auto top_cell = by_name(components, "top");
    auto leaf_cell = by_name(components, "leaf");
    ASSERT_TRUE(top_cell && leaf_cell);
    // Shared pointers compare by address, so this asks for more than an equal component: a second
    // load operation on the same stream must hand out the very object the first one did.
    EXPECT_EQ(stream->load_components(true, errors), std::vector{top_cell});

    const auto& technology = technologies.front();
    EXPECT_EQ(technology->name, "demo");
    EXPECT_EQ(technology->version, "1.0");
    // Again by address: the two cells and the technology list must share one technology object,
    // although each cell's record names it separately.
    EXPECT_EQ(top_cell->technology, technology);
    EXPECT_EQ(leaf_cell->technology, technology);

    ASSERT_EQ(leaf_cell->ports.size(), 2u);
    const auto& west = leaf_cell->ports.at("P0");
    const auto& east = leaf_cell->ports.at("P1");
    EXPECT_EQ(west->center, (Vector2i{{0, 0}}));
    EXPECT_EQ(east->center, (Vector2i{{1000, 0}}));
    // Exact comparison is fine here: 180 has an exact double representation, and the value is only
    // stored and read back, not computed.
    EXPECT_EQ(east->input_direction, 180.0);
    EXPECT_EQ(west->spec->description, "strip");
    EXPECT_EQ(west->spec, east->spec);
    ASSERT_EQ(leaf_cell->structures.size(), 1u);
    const auto& cores = leaf_cell->structures.at(Layer{1, 0});
    ASSERT_EQ(cores.size(), 1u);
    auto core = std::dynamic_pointer_cast<Rectangle>(cores.front());
    ASSERT_TRUE(core);
    EXPECT_EQ(core->center(), (Vector2i{{500, 0}}));
    EXPECT_EQ(core->size(), (Vector2i{{1000, 500}}));
    ASSERT_EQ(leaf_cell->labels.at(Layer{10, 0}).size(), 1u);
    EXPECT_EQ(leaf_cell->labels.at(Layer{10, 0}).front()->text, "leaf");
    EXPECT_EQ(leaf_cell->active_optical_model_name, "optical");
    // The same name is given for every version, but the records of versions 1 and 2 have no place
    // for it, so there it reads as empty.
    EXPECT_EQ(leaf_cell->active_electrical_model_name, version >= 3 ? "electrical" : "");
    EXPECT_TRUE(leaf_cell->references.empty());

    ASSERT_EQ(top_cell->structures.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<Rectangle>(top_cell->structures.at(Layer{2, 0}).front())->size(),
              (Vector2i{{3000, 2000}}));
    ASSERT_EQ(top_cell->references.size(), 2u);
    // References keep the order of the list in the top cell's record, {first, placed}, so index 0
    // is the plain placement and index 1 the turned and mirrored one.
    const auto& r0 = top_cell->references[0];
    const auto& r1 = top_cell->references[1];
    EXPECT_EQ(r0->component, leaf_cell);
    EXPECT_EQ(r1->component, leaf_cell);
    EXPECT_EQ(r0->origin, (Vector2i{{-5000, 0}}));
    EXPECT_EQ(r1->origin, (Vector2i{{5000, 0}}));
    EXPECT_FALSE(r0->x_reflection);
    EXPECT_TRUE(r1->x_reflection);
    EXPECT_EQ(r1->rotation, 180.0);
    ASSERT_EQ(top_cell->virtual_connections.size(), 1u);
    const VirtualConnection& link = top_cell->virtual_connections.front();
    // end0 is the near end, on the reference that carries the connection, and end1 the far one.
    // Swapping them would fail even though the same two ports are joined. The indices were left
    // out of the record's description and read as 0.
    EXPECT_EQ(link.end0, (ReferencePort{r1, "P0", 0}));
    EXPECT_EQ(link.end1, (ReferencePort{r0, "P1", 0}));

    auto data = std::dynamic_pointer_cast<test_support::NamedParametricData>(top_cell->parametric_data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, "component data");
}

// The parameterised test runs once for each value listed here, and a version not listed is not
// covered by it.
INSTANTIATE_TEST_SUITE_P(EveryVersion, Vxf6Hierarchy, testing::Values(1, 2, 3, 4, 5, 6));

// Without the active electrical model name (versions 1 and 2) the structure groups follow the
// optical name at once; names that name no model are kept as read.
TEST(Vxf6Component, ActiveModelNamesAreStoredAsRead) {
    const LegacyPrototypes prototypes;
    // The two versions on either side of the change: 2 is the last without the electrical name, 3
    // the first with it.
    for (uint16_t version : {2, 3}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        const Basics b(file);
        const uint64_t model = file.add(test::model_record(version, "ring"));
        const uint64_t at = file.add(LegacyComponent{.name = "c",
                                                     .technology = b.technology,
                                                     .models = {{"ring", model}},
                                                     .active_optical_model = "missing",
                                                     .active_electrical_model = "ring",
                                                     .structures = {{1, 0, {b.core}}}}
                                         .bytes(version));
        file.component(at, true, "c");
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto c = load_component(*stream, at, errors);
        ASSERT_TRUE(c) << errors.message;
        // Loading the model by its location gives the object the component already holds, so the
        // comparison by address also shows that the record was not read a second time into a new
        // object.
        EXPECT_EQ(c->models.at("ring"), stream->load_object(LegacyKind::model, model, errors));
        EXPECT_EQ(c->active_optical_model_name, "missing");
        EXPECT_EQ(c->active_electrical_model_name, version >= 3 ? "ring" : "");
        // This shows that the reader was at the right place after the names. Had it looked for an
        // electrical name in version 2, it would have taken the bytes of the structure groups for
        // a text.
        EXPECT_EQ(c->structures.at(Layer{1, 0}).size(), 1u);
    }
}

// Three groups go in, (1, 0) with core and pad, (3, 0) with nothing and (1, 0) with core again.
// One layer must come out, holding core, pad, core: the repeated shape is kept, not merged.
TEST(Vxf6Component, StructureGroupsByLayer) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    const uint64_t at = file.add(LegacyComponent{.name = "c",
                                                 .technology = b.technology,
                                                 .structures = {{1, 0, {b.core, b.pad}}, {3, 0, {}}, {1, 0, {b.core}}},
                                                 .labels = {{10, 0, {}}}}
                                     .bytes(6));
    file.component(at, true, "c");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto c = load_component(*stream, at, errors);
    ASSERT_TRUE(c) << errors.message;
    // Empty groups leave their layers out; two groups of one layer append in file order.
    EXPECT_EQ(c->structures.size(), 1u);
    EXPECT_TRUE(c->labels.empty());
    // The expected shapes are fetched from the same stream by location, which gives the objects
    // the component holds and allows a comparison by address.
    auto core = stream->load_object(LegacyKind::structure, b.core, errors);
    auto pad = stream->load_object(LegacyKind::structure, b.pad, errors);
    const std::vector<std::shared_ptr<BaseType>> expected = {core, pad, core};
    const auto& list = c->structures.at(Layer{1, 0});
    // The list is copied into a vector of base pointers so that both sides have the same element
    // type; its order counts.
    EXPECT_EQ(std::vector<std::shared_ptr<BaseType>>(list.begin(), list.end()), expected);
}

TEST(Vxf6Component, RepeatedPortNameKeepsTheLaterPort) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    const uint64_t at = file.add(
        LegacyComponent{.name = "c", .technology = b.technology, .ports = {{"P0", b.west}, {"P0", b.east}}}.bytes(6));
    file.component(at, true, "c");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto c = load_component(*stream, at, errors);
    ASSERT_TRUE(c) << errors.message;
    ASSERT_EQ(c->ports.size(), 1u);
    // East, the second entry in the record, wins over west. The size check alone would pass with
    // either.
    EXPECT_EQ(c->ports.at("P0"), stream->load_object(LegacyKind::port, b.east, errors));
}

// A component whose third reference fails is not loaded, though the rest of it was read; the load
// operations leave it out and still load the others.
TEST(Vxf6Component, FailingThirdReferenceDropsTheComponent) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    const uint64_t leaf = file.add(LegacyComponent{.name = "leaf", .technology = b.technology}.bytes(6));
    file.component(leaf, true, "leaf");
    const uint64_t good = file.add(LegacyReference{.component = leaf}.bytes(6));
    // A well-formed reference whose target is the label. The type of the target is what fails, not
    // the reference's own bytes.
    const uint64_t bad = file.add(LegacyReference{.component = b.tag}.bytes(6));
    // The good placement is listed twice, which is allowed, so two references, a port and a
    // structure are read before the third reference fails.
    const uint64_t at = file.add(LegacyComponent{.name = "broken",
                                                 .technology = b.technology,
                                                 .ports = {{"P0", b.west}},
                                                 .structures = {{1, 0, {b.core}}},
                                                 .references = {good, good, bad}}
                                     .bytes(6));
    file.component(at, true, "broken");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    const auto components = stream->load_components(false, errors);
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components.front()->name, "leaf");
    // A fresh handler, since the first one already holds an error. The second attempt must fail as
    // well: the half-read component must not have been kept and handed out now.
    ErrorHandler again;
    EXPECT_FALSE(load_component(*stream, at, again));
}

// A placed component that cannot be read takes the placing one with it; the load operations leave
// both out.
TEST(Vxf6Component, FailingPlacedComponentDropsThePlacingOne) {
    const LegacyPrototypes prototypes;
    Vxf6File file(5);
    const Basics b(file);
    // The fault sits one level down: the structure group names the label, which is no structure.
    // The top cell's own record is in order and fails only through its placement.
    const uint64_t broken =
        file.add(LegacyComponent{.name = "broken", .technology = b.technology, .structures = {{1, 0, {b.tag}}}}.bytes(5));
    file.component(broken, false, "broken");
    const uint64_t placement = file.add(LegacyReference{.component = broken}.bytes(5));
    const uint64_t top = file.add(LegacyComponent{.name = "top", .technology = b.technology, .references = {placement}}.bytes(5));
    file.component(top, true, "top");
    // Listed after both failing components, so its loading shows that their errors do not end the
    // load operation.
    const uint64_t fine = file.add(LegacyComponent{.name = "fine", .technology = b.technology}.bytes(5));
    file.component(fine, true, "fine");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    const auto components = stream->load_components(false, errors);
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components.front()->name, "fine");
}

// A model record whose marker is not 0 fails without a message, and its component with it.
TEST(Vxf6Component, FailingModelDropsTheComponentSilently) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    // The last argument is the marker, set to 1 here so that the model is refused.
    const uint64_t model = file.add(test::model_record(6, "", "", 1));
    const uint64_t at =
        file.add(LegacyComponent{.name = "c", .technology = b.technology, .models = {{"m", model}}}.bytes(6));
    file.component(at, true, "c");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_TRUE(stream->load_components(false, errors).empty());
    // With no message and no error level, the empty list is the only sign of the failure. A caller
    // that looks at the handler alone would take this load for a success.
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Component, TechnologyAndPlacedComponentsAreShared) {
    const LegacyPrototypes prototypes;
    Vxf6File file(4);
    const Basics b(file);
    const uint64_t leaf = file.add(LegacyComponent{.name = "leaf", .technology = b.technology}.bytes(4));
    file.component(leaf, true, "leaf");
    // Two reference records for one leaf. They have different locations and so become different
    // objects, while the leaf they name has one location and becomes one object.
    const uint64_t r1 = file.add(LegacyReference{.component = leaf, .x = 100}.bytes(4));
    const uint64_t r2 = file.add(LegacyReference{.component = leaf, .x = 200}.bytes(4));
    const uint64_t a = file.add(LegacyComponent{.name = "a", .technology = b.technology, .references = {r1}}.bytes(4));
    const uint64_t c = file.add(LegacyComponent{.name = "c", .technology = b.technology, .references = {r2}}.bytes(4));
    file.component(a, true, "a");
    file.component(c, true, "c");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto first = load_component(*stream, a, errors);
    auto second = load_component(*stream, c, errors);
    ASSERT_TRUE(first && second) << errors.message;
    EXPECT_EQ(first->technology, second->technology);
    EXPECT_NE(first->references[0], second->references[0]);
    EXPECT_EQ(first->references[0]->component, second->references[0]->component);
    // The leaf is asked for directly only after both placing cells have loaded it, and it must
    // still be the same object.
    EXPECT_EQ(first->references[0]->component, load_component(*stream, leaf, errors));
}

// Connections follow the references in order; a reference placed twice brings its connections
// twice.
TEST(Vxf6Component, VirtualConnectionsFollowTheReferences) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    const uint64_t leaf = file.add(LegacyComponent{.name = "leaf", .technology = b.technology}.bytes(6));
    file.component(leaf, true, "leaf");
    LegacyReference two{.component = leaf};
    // Marker 2 needs no far location: both ends lie on the reference that carries the connection,
    // as the expected pairs show with the same reference on either side.
    two.connections = {{.marker = 2, .near_port = "A", .far_port = "B"},
                       {.marker = 2, .near_port = "C", .near_index = 1, .far_port = "D", .far_index = 2}};
    LegacyReference one{.component = leaf};
    one.connections = {{.marker = 2, .near_port = "E", .far_port = "F"}};
    const uint64_t r1 = file.add(two.bytes(6));
    const uint64_t r2 = file.add(one.bytes(6));
    const uint64_t at = file.add(LegacyComponent{.name = "c", .technology = b.technology, .references = {r1, r2}}.bytes(6));
    // Places the second reference record twice. It carries one connection, so two are expected.
    const uint64_t twice =
        file.add(LegacyComponent{.name = "twice", .technology = b.technology, .references = {r2, r2}}.bytes(6));
    file.component(at, true, "c");
    file.component(twice, true, "twice");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto c = load_component(*stream, at, errors);
    ASSERT_TRUE(c) << errors.message;
    const auto& a = c->references[0];
    const auto& d = c->references[1];
    const std::vector<std::pair<ReferencePort, ReferencePort>> expected = {
        {{a, "A", 0}, {a, "B", 0}}, {{a, "C", 1}, {a, "D", 2}}, {{d, "E", 0}, {d, "F", 0}}};
    // Stops the test on a wrong count, so that the loop below cannot index past the end of the
    // component's list.
    ASSERT_EQ(c->virtual_connections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c->virtual_connections[i].end0, expected[i].first);
        EXPECT_EQ(c->virtual_connections[i].end1, expected[i].second);
    }
    auto t = load_component(*stream, twice, errors);
    ASSERT_TRUE(t) << errors.message;
    EXPECT_EQ(t->virtual_connections.size(), 2u);
}

// A component that places a reference to itself would be read within itself for ever.
TEST(Vxf6Component, ReferenceCycleIsRefused) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    // The two records name each other, so neither location can come from add in time. Both are
    // worked out beforehand: the reference goes here and the component directly after it.
    const uint64_t reference = file.next_location();
    // Right only while a reference record has the same size whatever location it stores, which a
    // location padded to five bytes ensures. With plain locations, 0 would take one byte and 300,
    // stored as 600, two, and the component would start later than computed.
    const uint64_t component = reference + LegacyReference{}.bytes(6).size();
    // The locations returned by these two calls are ignored because they are already known.
    // Nothing may be added between them or before them, or the computed locations no longer match.
    file.add(LegacyReference{.component = component}.bytes(6));
    file.add(LegacyComponent{.name = "loop", .technology = b.technology, .references = {reference}}.bytes(6));
    file.component(component, true, "loop");
    const uint64_t leaf = file.add(LegacyComponent{.name = "leaf", .technology = b.technology}.bytes(6));
    file.component(leaf, true, "leaf");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    const auto components = stream->load_components(false, errors);
    EXPECT_EQ(errors.message, "Cyclic object reference: invalid or corrupted file.");
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components.front()->name, "leaf");
}

TEST(Vxf6Component, ParametricDataNeedsTheCodec) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const Basics b(file);
    const uint64_t at = file.add(LegacyComponent{.name = "c", .technology = b.technology}.bytes(6));
    file.component(at, true, "c");
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    // The technology reads parametric data too: it is loaded while the codec is there.
    ASSERT_EQ(stream->load_technologies(false, errors).size(), 1u) << errors.message;
    // The codec is not the stream's own but a shared object, so clearing it affects a stream that
    // is already open. The component has not been loaded yet, so its parametric data must be read
    // now, without the codec.
    object_codecs.parametric_data.reset();
    // Unlike the refused model marker, this failure is reported: the component is null and the
    // handler holds the reason.
    EXPECT_FALSE(load_component(*stream, at, errors));
    EXPECT_EQ(errors.message, "Parametric data cannot be read: no parametric data prototype.");
}

}  // namespace
}  // namespace tessel::test_vxf6_component
