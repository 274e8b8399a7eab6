// The technology object: identity, text forms, equality, deep copies, updates in place and
// connections.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../support/test_parametric_data.hpp"
#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "technology_fixtures.hpp"

namespace tessel::test_technology {
namespace {

using technology_fixtures::medium;
using technology_fixtures::sample_technology;
using test_support::NamedParametricData;

// The fallback "Unnamed technology" stands in for an empty name, and the version follows after one
// space when it is not empty. The test walks through the four combinations of the two fields, so a
// cleared version must leave no trailing space: "Process", then "Process 1.6.0".
TEST(Technology, ShortTextForm) {
    Technology t;
    EXPECT_EQ(t.to_string(false), "Unnamed technology");
    t.version = "1.0";
    EXPECT_EQ(t.to_string(false), "Unnamed technology 1.0");
    t.name = "Process";
    t.version.clear();
    EXPECT_EQ(t.to_string(false), "Process");
    t.version = "1.6.0";
    EXPECT_EQ(t.to_string(false), "Process 1.6.0");
}

TEST(Technology, ReprForm) {
    Technology empty;
    EXPECT_EQ(empty.to_string(true),
              "Technology(name=\"\", version=\"\", layers={}, extrusion_specs=[], ports={}, connected_layers={}, "
              "background_medium={})");
    auto t = sample_technology();
    // The pair goes in with the larger layer first and is expected back as ((0, 7), (1, 0)), ahead
    // of the sample's ((2, 0), (5, 0)). The text therefore shows both the order inside a pair and
    // the order of the set.
    t->add_connection({1, 0}, {0, 7});
    const std::string text = t->to_string(true);
    // Nested texts come from the objects' own to_string(true), so this test pins the framing, the
    // quoting and the order of entries, and stays valid when a layer, extrusion or port changes
    // its own form. Names are expected sorted: CORE before METAL, CPW before Strip.
    const std::string expected =
        "Technology(name=\"Sample\", version=\"2.0\", layers={\"CORE\": " + t->layers["CORE"]->to_string(true) +
        ", \"METAL\": " + t->layers["METAL"]->to_string(true) + "}, extrusion_specs=[" +
        t->extrusion_specs[0]->to_string(true) + ", " + t->extrusion_specs[1]->to_string(true) +
        "], ports={\"CPW\": " + t->ports["CPW"]->to_string(true) + ", \"Strip\": " +
        t->ports["Strip"]->to_string(true) +
        "}, connected_layers={((0, 7), (1, 0)), ((2, 0), (5, 0))}, background_medium={\"optical\": "
        "NamedMedium('air'), \"electrical\": NamedMedium('vacuum')})";
    EXPECT_EQ(text, expected);
}

// The first id() call draws an identifier and the second must return the same one, since callers
// may keep it as a key.
TEST(Technology, Identifier) {
    Technology t;
    const std::string drawn = t.id();
    EXPECT_EQ(drawn.size(), 36u);
    EXPECT_EQ(t.id(), drawn);
    // A stored trq_id takes precedence over the identifier already drawn, so setting it late
    // changes what id() returns.
    t.trq_id = "stored-id";
    EXPECT_EQ(t.id(), "stored-id");
}

// The return value says whether the pair is acceptable, not whether the set grew: a layer joined
// to itself gives false, while a pair already present gives true.
TEST(Technology, Connections) {
    Technology t;
    EXPECT_FALSE(t.add_connection({1, 0}, {1, 0}));
    EXPECT_TRUE(t.add_connection({2, 0}, {1, 5}));
    EXPECT_TRUE(t.add_connection({1, 5}, {2, 0}));
    // Both argument orders are normalised to the smaller layer first, {1, 5} then {2, 0}, hence a
    // single entry. The assertion also ends the test before begin() of an empty set could be
    // dereferenced.
    ASSERT_EQ(t.connected_layers.size(), 1u);
    EXPECT_EQ(*t.connected_layers.begin(), (LayerConnection{{1, 5}, {2, 0}}));
    // Both layers start with 0, so the second number decides the order inside the pair. The new
    // pair sorts ahead of {1, 5}, {2, 0} and becomes the first element.
    EXPECT_TRUE(t.add_connection({0, 9}, {0, 3}));
    EXPECT_EQ(*t.connected_layers.begin(), (LayerConnection{{0, 3}, {0, 9}}));
}

TEST(Technology, Equality) {
    const auto base = sample_technology();
    EXPECT_TRUE(*base == *base);
    struct Case {
        const char* label;
        std::function<void(Technology&)> change;
        bool equal;
    };
    // Each case makes one kind of change to a fresh sample and states whether it may still equal
    // the base. The two sidewall angles bracket the tolerance: 1e-17 passes and 1e-15 does not.
    // The "layer name" case moves the same layer object to another key, so the key alone makes the
    // difference, and "null layer" needs a comparison that copes with a null pointer on one side.
    const Case cases[] = {
        {"properties, trq_id", [](Technology& t) {
             // Properties and the stored identifier take no part in equality, so dropping one and
             // setting the other must go unnoticed.
             t.properties.reset();
             t.trq_id = "x";
         }, true},
        {"layer properties", [](Technology& t) { t.layers["CORE"]->properties.reset(); }, true},
        {"sidewall angle within 1e-16", [](Technology& t) { t.extrusion_specs[0]->sidewall_angle = 1e-17; }, true},
        {"name", [](Technology& t) { t.name = "Other"; }, false},
        {"version", [](Technology& t) { t.version = ""; }, false},
        {"alpha byte", [](Technology& t) { t.layers["CORE"]->color[3] = 25; }, false},
        {"layer name", [](Technology& t) { t.layers["CORE2"] = t.layers.extract("CORE").mapped(); }, false},
        {"null layer", [](Technology& t) { t.layers["CORE"] = nullptr; }, false},
        {"sidewall angle 1e-15", [](Technology& t) { t.extrusion_specs[0]->sidewall_angle = 1e-15; }, false},
        {"extrusion order", [](Technology& t) { std::swap(t.extrusion_specs[0], t.extrusion_specs[1]); }, false},
        {"extrusion count", [](Technology& t) { t.extrusion_specs.pop_back(); }, false},
        {"mask", [](Technology& t) { t.extrusion_specs[1]->mask_spec->dilation = 0; }, false},
        {"port", [](Technology& t) { t.ports["Strip"]->width += 1; }, false},
        {"port removed", [](Technology& t) { t.ports.erase("CPW"); }, false},
        {"connection", [](Technology& t) { t.add_connection({1, 0}, {2, 0}); }, false},
        {"background", [](Technology& t) { t.background_medium.electrical.reset(); }, false},
        {"parametric data", [](Technology& t) { t.parametric_data = std::make_shared<NamedParametricData>("f"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new sample per case keeps changes from adding up. Many cases write through shared
        // pointers, so this relies on the fixture building separate objects on each call;
        // otherwise the base would change too.
        auto other = sample_technology();
        c.change(*other);
        // Checked in both directions, because a comparison that walks the entries of one side
        // could miss an entry present on the other, as in "port removed".
        EXPECT_EQ(*base == *other, c.equal);
        EXPECT_EQ(*other == *base, c.equal);
    }
}

TEST(Technology, EqualityOfParametricData) {
    auto a = sample_technology();
    auto b = sample_technology();
    a->parametric_data = std::make_shared<NamedParametricData>("f");
    // Two separate objects with the same name: the pointers differ, so equality has to come from
    // comparing the data itself.
    b->parametric_data = std::make_shared<NamedParametricData>("f");
    EXPECT_TRUE(*a == *b);
    b->parametric_data = std::make_shared<NamedParametricData>("g");
    EXPECT_FALSE(*a == *b);
    b->parametric_data = a->parametric_data;
    EXPECT_TRUE(*a == *b);
    // A comparison that reports an error counts as unequal.
    a->parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{.compares = false});
    b->parametric_data = std::make_shared<NamedParametricData>("f");
    EXPECT_FALSE(*a == *b);
}

TEST(Technology, DeepCopy) {
    auto source = sample_technology();
    source->trq_id = "stored";
    source->parametric_data = std::make_shared<NamedParametricData>("f");
    // One layer object under two names, to show later that the copy also has one object under both
    // and not two equal ones.
    source->layers["ALIAS"] = source->layers["CORE"];
    CopyMemo memo;
    auto copy = Technology::copy(*source, memo);
    ASSERT_TRUE(copy);
    // The memo remembers the copy made for this source, so a second request returns that same
    // object.
    EXPECT_EQ(Technology::copy(*source, memo), copy);
    EXPECT_TRUE(*copy == *source);
    // The stored identifier is left behind; otherwise two distinct technologies would both answer
    // "stored". has_id() is checked before id() is called on the copy, because that call draws an
    // identifier.
    EXPECT_TRUE(copy->trq_id.empty());
    EXPECT_FALSE(copy->has_id());
    EXPECT_NE(copy->id(), source->id());
    EXPECT_NE(copy->layers["CORE"], source->layers["CORE"]);
    EXPECT_EQ(copy->layers["ALIAS"], copy->layers["CORE"]);  // shared objects stay shared
    EXPECT_NE(copy->extrusion_specs[1], source->extrusion_specs[1]);
    EXPECT_NE(copy->extrusion_specs[1]->mask_spec, source->extrusion_specs[1]->mask_spec);
    EXPECT_NE(copy->ports["Strip"], source->ports["Strip"]);
    EXPECT_NE(copy->background_medium.optical, source->background_medium.optical);
    EXPECT_NE(copy->parametric_data, source->parametric_data);
    ASSERT_TRUE(copy->properties);
    EXPECT_EQ(*copy->properties, *source->properties);
    ASSERT_TRUE(copy->layers["CORE"]->properties);
    EXPECT_EQ(*copy->layers["CORE"]->properties, *source->layers["CORE"]->properties);
    // A technology first met inside another copy through the memo is that copy.
    EXPECT_EQ(memo.find(source.get()), copy);
    // Two copy calls leave one entry, since the second was answered from the memo.
    EXPECT_EQ(memo.entries(CopyKind::technology).size(), 1u);
}

// A failed copy returns null and leaves no trace in the memo, so a later lookup cannot pick up a
// partly built technology.
TEST(Technology, CopyFailsWhenTheParametricDataCannotBeCopied) {
    auto source = sample_technology();
    source->parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{.copies = false});
    CopyMemo memo;
    EXPECT_EQ(Technology::copy(*source, memo), nullptr);
    EXPECT_EQ(memo.find(source.get()), nullptr);
    EXPECT_TRUE(memo.entries(CopyKind::technology).empty());
}

TEST(Technology, UpdateKeepsObjectsAndExchangesContents) {
    auto target = sample_technology();
    target->trq_id = "kept";
    const std::string id = target->id();
    // These handles keep the target's original objects alive and let the checks below compare
    // addresses, which shows that the update changes objects in place and does not replace them.
    auto held_core = target->layers["CORE"];
    auto held_metal = target->layers["METAL"];
    auto held_extrusion = target->extrusion_specs[0];
    auto held_mask = target->extrusion_specs[0]->mask_spec;
    auto held_strip = target->ports["Strip"];
    const Media old_background = target->background_medium;
    const auto old_properties = target->properties;

    auto updated = std::make_shared<Technology>();
    updated->name = "Updated";
    updated->version = "3";
    updated->layers["CORE"] = std::make_shared<LayerSpec>(Layer{20, 1}, "New core", Color{1, 2, 3, 4}, LayerPattern::dots);
    updated->layers["NEW"] = std::make_shared<LayerSpec>(Layer{30, 0}, "New", Color{}, LayerPattern::solid);
    // One extrusion against the sample's two: the first is matched by position and updated in
    // place, and the second leaves the target for the other side.
    updated->extrusion_specs.push_back(std::make_shared<ExtrusionSpec>(
        Media{medium("new"), nullptr}, std::array<int64_t, 2>{5, 6}, 1.0, 5, std::make_shared<MaskSpec>(MaskSpec::layer_mask({20, 1}))));
    updated->ports["Strip"] = std::make_shared<PortSpec>("New strip", 100, std::array<int64_t, 2>{-1, 1});
    updated->background_medium = Media{medium("new air"), nullptr};
    updated->parametric_data = std::make_shared<NamedParametricData>("new");
    CopyMemo memo;
    // The reference is copied before the update because the call exchanges contents, leaving
    // `updated` with the target's former values.
    const auto reference = Technology::copy(*updated, memo);  // what `updated` describes

    target->update(*updated);

    EXPECT_TRUE(*target == *reference);
    EXPECT_EQ(target->id(), id);
    // The identifier stays with the target object and is not part of the exchange.
    EXPECT_EQ(target->trq_id, "kept");
    // Objects under names both had stay, with the new contents.
    EXPECT_EQ(target->layers["CORE"], held_core);
    EXPECT_EQ(held_core->layer, (Layer{20, 1}));
    EXPECT_EQ(held_core->properties, nullptr);
    EXPECT_EQ(target->extrusion_specs.size(), 1u);
    EXPECT_EQ(target->extrusion_specs[0], held_extrusion);
    EXPECT_EQ(target->extrusion_specs[0]->mask_spec, held_mask);
    EXPECT_TRUE(held_mask->is_layer());
    EXPECT_EQ(target->ports["Strip"], held_strip);
    EXPECT_EQ(held_strip->description, "New strip");
    EXPECT_FALSE(target->ports.count("CPW"));
    // A layer the new technology lacks leaves it, keeping its values.
    EXPECT_FALSE(target->layers.count("METAL"));
    EXPECT_EQ(held_metal->layer, (Layer{5, 0}));
    ASSERT_TRUE(target->layers.count("NEW"));
    // The other side holds the former contents.
    EXPECT_EQ(updated->name, "Sample");
    EXPECT_EQ(updated->layers["METAL"], held_metal);
    // The two CORE objects stay on their own sides and swap values: the target's now has layer
    // (20, 1), and this one has the old (2, 0).
    EXPECT_EQ(updated->layers["CORE"]->layer, (Layer{2, 0}));
    EXPECT_EQ(updated->extrusion_specs.size(), 2u);
    EXPECT_EQ(updated->extrusion_specs[0]->mask_spec->operand1.size(), 0u);
    EXPECT_TRUE(updated->background_medium == old_background);
    EXPECT_EQ(updated->properties, old_properties);
    EXPECT_EQ(target->properties, nullptr);
    EXPECT_EQ(target->connected_layers.size(), 0u);
    EXPECT_EQ(updated->connected_layers.size(), 1u);
}

TEST(Technology, UpdateLengthensTheExtrusionsAndIgnoresItself) {
    auto target = std::make_shared<Technology>();
    auto updated = sample_technology();
    auto reference = sample_technology();
    target->update(*updated);
    EXPECT_TRUE(*target == *reference);
    EXPECT_TRUE(updated->extrusion_specs.empty());
    // Updating from itself must be harmless; an exchange that emptied one side first would lose
    // the contents here.
    target->update(*target);
    EXPECT_TRUE(*target == *reference);
    // A specification object on both sides exchanges with itself.
    auto other = std::make_shared<Technology>();
    // The other technology has this one layer, so METAL leaves the target and the count drops to
    // 1, while the shared CORE must come through with its values intact.
    other->layers["CORE"] = target->layers["CORE"];
    target->update(*other);
    EXPECT_EQ(target->layers.size(), 1u);
    EXPECT_EQ(target->layers["CORE"]->layer, (Layer{2, 0}));
}

}  // namespace
}  // namespace tessel::test_technology
