// The component that one element of a reference places: contents moved into the parent's
// coordinates, objects held twice, nested references, shared technology and models, and the
// virtual connections and nets carried over.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../support/model_double.hpp"
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_reference_transformed {
namespace {

// Equality is object identity and copy returns a new object, so a copied model never equals its
// source. A placed component that copied its models instead of sharing them would therefore hold a
// different pointer, which the lookup of "m" in ContentsMoveWithTheElement would show.
class PlainModel : public test_support::ModelDouble {
public:
    PlainModel() = default;
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<PlainModel>(); }
};

// Corners are given as x0, y0, x1, y1 in the integer units of the layout, where 10000 units...
// 100000 units are 10 µm.
std::shared_ptr<Rectangle> box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::make_shared<Rectangle>(Box2i{{{x0, y0}}, {{x1, y1}}});
}

// Drops whatever the bounds call reports; the tests that care about errors pass a handler of their
// own to transformed_component.
Box2i bounds_of(const Structure& structure) {
    ErrorHandler errors;
    return structure.bounds(errors);
}

// A reference to "cell", a lattice of one column and two rows 10 µm apart, placed at (1, 2) µm and
// turned by 90 degrees, so that element 1 maps (x, y) to (100000 - y, 1200000 + x).
struct Fixture {
    std::shared_ptr<Component> cell = std::make_shared<Component>("cell", std::make_shared<Technology>());
    Reference reference{cell};

    Fixture() {
        // The lattice step is added after the turn and is not turned itself. Element 1 therefore
        // sits at (100000, 200000 + 1000000); a turned step would have put it at x = -900000.
        reference.origin = {{100000, 200000}};
        reference.rotation = 90.0;
        reference.repetition.rows = 2;
        reference.repetition.spacing = {{0, 1000000}};
    }
};

TEST(TransformedComponent, ContentsMoveWithTheElement) {
    Fixture f;
    // The sides swap under the quarter turn: y from 0 to 100000 becomes x from 100000 down to 0,
    // and x from 0 to 300000 becomes y from 1200000 to 1500000.
    f.cell->structures[Layer{1, 0}].push_back(box(0, 0, 300000, 100000));
    f.cell->labels[Layer{2, 0}].push_back(std::make_shared<Label>("a", Vector2i{{100000, 0}}));
    f.cell->ports["in"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, port_fixtures::spec_with(50000, {}),
                                                 true, false);
    f.cell->ports3d["fiber"] = std::make_shared<Port3D>(Vector3i{{100000, 0, 500}}, Vector3d{{1, 0, 0}},
                                                        std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
    f.cell->terminals["pad"] = std::make_shared<Terminal>(Layer{3, 0}, box(0, 0, 100000, 200000));
    f.cell->models["m"] = std::make_shared<PlainModel>();
    f.cell->active_optical_model_name = "m";
    // No model is stored under "e". The name is still expected in the result, so active names are
    // carried over as text and not checked against the models.
    f.cell->active_electrical_model_name = "e";
    // Properties and the id are set on the source so that the checks for their absence in the
    // result mean something: they belong to the source component and are not handed on.
    f.cell->properties = std::make_shared<Properties>();
    f.cell->trq_id = "trq";

    ErrorHandler errors;
    auto placed = f.reference.transformed_component("moved", 1, errors);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(placed->name, "moved");
    // Compares pointers: the placed component shares the technology object with its source, so a
    // change to that object shows in both.
    EXPECT_EQ(placed->technology, f.cell->technology);
    EXPECT_EQ(placed->properties, nullptr);
    EXPECT_TRUE(placed->trq_id.empty());
    EXPECT_EQ(placed->parametric_data, nullptr);
    EXPECT_EQ(placed->models.at("m"), f.cell->models.at("m"));
    EXPECT_EQ(placed->active_optical_model_name, "m");
    EXPECT_EQ(placed->active_electrical_model_name, "e");

    ASSERT_EQ(placed->structures.at(Layer{1, 0}).size(), 1u);
    EXPECT_EQ(bounds_of(*placed->structures.at(Layer{1, 0})[0]), (Box2i{{{0, 1200000}}, {{100000, 1500000}}}));
    // The source rectangle must keep its bounds, which proves that the move worked on a copy.
    // Without that, placing a second element would start from coordinates already moved.
    EXPECT_EQ(bounds_of(*f.cell->structures.at(Layer{1, 0})[0]), (Box2i{{{0, 0}}, {{300000, 100000}}}));
    ASSERT_EQ(placed->labels.at(Layer{2, 0}).size(), 1u);
    EXPECT_EQ(placed->labels.at(Layer{2, 0})[0]->origin, (Vector2i{{100000, 1300000}}));
    EXPECT_EQ(placed->labels.at(Layer{2, 0})[0]->rotation, 90.0);
    EXPECT_EQ(placed->ports.at("in")->center, (Vector2i{{100000, 1200000}}));
    EXPECT_EQ(placed->ports.at("in")->input_direction, 90.0);
    // The placement acts in the plane only: x and y follow the mapping of element 1 while z stays
    // 500.
    EXPECT_EQ(placed->ports3d.at("fiber")->center, (Vector3i{{100000, 1300000, 500}}));
    // The terminal's own shape moves too: y up to 200000 gives x down to 100000 - 200000 =
    // -100000. Its routing layer is not affected.
    EXPECT_EQ(bounds_of(*placed->terminals.at("pad")->structure), (Box2i{{{-100000, 1200000}}, {{100000, 1300000}}}));
    EXPECT_EQ(placed->terminals.at("pad")->routing_layer, (Layer{3, 0}));
    // The source keeps its own objects.
    EXPECT_NE(placed->ports.at("in"), f.cell->ports.at("in"));
    EXPECT_EQ(f.cell->ports.at("in")->center, (Vector2i{{0, 0}}));

    // Element 0 of a plain 1 × 1 reference uses the origin itself.
    Reference plain(f.cell);
    plain.origin = {{500000, 0}};
    auto at_origin = plain.transformed_component("plain", 0, errors);
    ASSERT_NE(at_origin, nullptr);
    EXPECT_EQ(at_origin->ports.at("in")->center, (Vector2i{{500000, 0}}));
}

TEST(TransformedComponent, ObjectsHeldTwice) {
    Fixture f;
    // Element 0 maps (x, y) to (100000 - y, 200000 + x). Sharing is easy to break here: one copy
    // reached through two names and moved on each visit would end at (-100000, 300000) instead of
    // (100000, 200000).
    auto port = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, port_fixtures::spec_with(50000, {}), true, false);
    f.cell->ports["a"] = port;
    f.cell->ports["b"] = port;
    auto label = std::make_shared<Label>("twice", Vector2i{{100000, 0}});
    // The label occurs twice in one layer and once in another, so the record of labels already
    // copied has to span all layers, not just the list being worked on.
    f.cell->labels[Layer{1, 0}] = {label, label};
    f.cell->labels[Layer{2, 0}] = {label};
    auto shape = box(0, 0, 100000, 100000);
    f.cell->structures[Layer{1, 0}] = {shape, shape};

    ErrorHandler errors;
    auto placed = f.reference.transformed_component("twice", 0, errors);
    ASSERT_NE(placed, nullptr);
    // One port object under both names, moved once.
    EXPECT_EQ(placed->ports.at("a"), placed->ports.at("b"));
    EXPECT_EQ(placed->ports.at("a")->center, (Vector2i{{100000, 200000}}));
    // One label copy in every place the label was, moved once.
    const auto& first = placed->labels.at(Layer{1, 0});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(placed->labels.at(Layer{2, 0})[0], first[0]);
    EXPECT_EQ(first[0]->origin, (Vector2i{{100000, 300000}}));
    // Structures are copied per occurrence, each moved once.
    const auto& shapes = placed->structures.at(Layer{1, 0});
    ASSERT_EQ(shapes.size(), 2u);
    // Unlike ports and labels, shapes lose their sharing: the result holds two separate rectangles
    // with equal bounds, and changing one leaves the other alone.
    EXPECT_NE(shapes[0], shapes[1]);
    for (const auto& s : shapes) EXPECT_EQ(bounds_of(*s), (Box2i{{{0, 200000}}, {{100000, 300000}}}));
}

TEST(TransformedComponent, NestedReferencesComposeTheirPlacement) {
    Fixture f;
    auto leaf = std::make_shared<Component>("leaf", nullptr);
    auto nested = std::make_shared<Reference>(leaf);
    // The nested origin is moved like any point: (300000, 0) becomes (100000 - 0, 1200000 +
    // 300000). The rotations add up, 10 + 90 = 100 degrees.
    nested->origin = {{300000, 0}};
    nested->rotation = 10.0;
    nested->repetition.rows = 4;
    nested->repetition.spacing = {{0, 50000}};
    nested->properties = std::make_shared<Properties>();
    f.cell->references.push_back(nested);

    ErrorHandler errors;
    auto placed = f.reference.transformed_component("nested", 1, errors);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->references.size(), 1u);
    const Reference& copy = *placed->references[0];
    EXPECT_NE(placed->references[0], nested);
    EXPECT_EQ(copy.component, leaf);  // not copied
    EXPECT_EQ(copy.origin, (Vector2i{{100000, 1500000}}));
    EXPECT_EQ(copy.rotation, 100.0);
    EXPECT_EQ(copy.repetition, nested->repetition);
    ASSERT_NE(copy.properties, nullptr);
    // A nested reference keeps its properties as a copy of its own, whereas the properties of the
    // placed component itself are dropped.
    EXPECT_NE(copy.properties, nested->properties);
    // The source reference is untouched.
    EXPECT_EQ(nested->origin, (Vector2i{{300000, 0}}));
}

TEST(TransformedComponent, Failures) {
    Fixture f;
    {
        ErrorHandler errors;
        // One column and two rows give the elements 0 and 1, so 2 is the first index out of range.
        EXPECT_EQ(f.reference.transformed_component("x", 2, errors), nullptr);
        EXPECT_EQ(errors.message, "Index larger than the maximum repetition index");
    }
    {
        Reference bare;
        ErrorHandler errors;
        EXPECT_EQ(bare.transformed_component("x", 0, errors), nullptr);
        EXPECT_EQ(errors.message, "Reference is missing a component.");
        // An index past the lattice is reported first.
        ErrorHandler second;
        // With no rows there are no elements, so even index 0 is too large. The component is still
        // absent, which makes both failures apply and shows that the index is checked before the
        // component.
        bare.repetition.rows = 0;
        EXPECT_EQ(bare.transformed_component("x", 0, second), nullptr);
        EXPECT_EQ(second.message, "Index larger than the maximum repetition index");
    }
    {
        ErrorHandler errors;
        // The arguments of the next call are valid, so the null result comes from the error
        // already in the handler. The first message must survive.
        errors.error("earlier");
        EXPECT_EQ(f.reference.transformed_component("x", 0, errors), nullptr);
        EXPECT_EQ(errors.message, "earlier");
    }
    {
        // A structure pushed beyond the coordinate range reports, and the component is still made.
        const int64_t far = std::numeric_limits<int64_t>::max() - 10;
        f.cell->structures[Layer{1, 0}].push_back(box(far - 100, 0, far, 100));
        f.reference.rotation = 0.0;
        ErrorHandler errors;
        auto placed = f.reference.transformed_component("x", 0, errors);
        // A result that is not null does not mean success. Callers have to look at the handler as
        // well, since the component comes back with the shape still in its list.
        ASSERT_NE(placed, nullptr);
        EXPECT_TRUE(errors.has_error());
        EXPECT_EQ(placed->structures.at(Layer{1, 0}).size(), 1u);
    }
}

TEST(TransformedComponent, VirtualConnectionsKeepTheirInstances) {
    Fixture f;
    auto leaf = std::make_shared<Component>("leaf", nullptr);
    auto single = std::make_shared<Reference>(leaf);
    auto empty = std::make_shared<Reference>();
    auto pair = std::make_shared<Reference>(leaf);
    // Two columns in the default single row give the elements 0 and 1, so a connection to element
    // 1 is valid and one to element 5 is not.
    pair->repetition.columns = 2;
    auto outsider = std::make_shared<Reference>(leaf);
    // The first reference is held twice; an instance names its first place in the list.
    f.cell->references = {single, empty, pair, single};
    // A connection survives only if both of its ends name an existing element of a listed
    // reference that has a component. One bad end drops the whole connection, and the others keep
    // their order.
    f.cell->virtual_connections = {
        {{single, "a", 0}, {pair, "b", 1}},
        {{pair, "a", 5}, {single, "b", 0}},      // no element 5
        {{empty, "a", 0}, {single, "b", 0}},     // no component, no instance
        {{outsider, "a", 0}, {single, "b", 0}},  // not among the references
        {{pair, "c", 0}, {pair, "d", 1}},
    };
    ErrorHandler errors;
    auto placed = f.reference.transformed_component("x", 0, errors);
    ASSERT_NE(placed, nullptr);
    // Dropped connections are not reported: the handler stays at none, so a caller learns of them
    // only by comparing the lists.
    EXPECT_EQ(errors.level, ErrorHandler::none);
    const auto& copies = placed->references;
    ASSERT_EQ(copies.size(), 4u);
    // The reference without a component is copied as well, so positions in the copied list match
    // the source and copies[2] is the copy of pair.
    EXPECT_EQ(copies[1]->component, nullptr);
    const std::vector<VirtualConnection> expected{
        {{copies[0], "a", 0}, {copies[2], "b", 1}},
        {{copies[2], "c", 0}, {copies[2], "d", 1}},
    };
    EXPECT_EQ(placed->virtual_connections, expected);
}

TEST(TransformedComponent, VirtualNetMembersFollowTheCopies) {
    Fixture f;
    auto leaf = std::make_shared<Component>("leaf", nullptr);
    auto first = std::make_shared<Reference>(leaf);
    auto twice = std::make_shared<Reference>(leaf);
    auto outsider = std::make_shared<Reference>(leaf);
    f.cell->references = {twice, first, twice};
    // Members are rewritten one by one and none is dropped. Indices pass through unchecked: first
    // has a single element, yet its index 3 is kept.
    f.cell->virtual_nets = {
        {{nullptr, "own", 0, ""}, {first, "t", 3, "p"}},
        {{outsider, "t", 0, ""}, {twice, "u", 1, ""}},
    };
    ErrorHandler errors;
    auto placed = f.reference.transformed_component("x", 0, errors);
    ASSERT_NE(placed, nullptr);
    const auto& copies = placed->references;
    ASSERT_EQ(copies.size(), 3u);
    // A reference held twice is replaced by the copy of its last place.
    const std::vector<std::vector<VirtualNetMember>> expected{
        {{nullptr, "own", 0, ""}, {copies[1], "t", 3, "p"}},
        {{nullptr, "t", 0, ""}, {copies[2], "u", 1, ""}},
    };
    EXPECT_EQ(placed->virtual_nets, expected);
}

}  // namespace
}  // namespace tessel::test_reference_transformed
