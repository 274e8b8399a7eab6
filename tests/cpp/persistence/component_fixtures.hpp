// Components and references for the record tests: small hierarchies holding one of everything, the
// guards that make their media, parametric data and update keyword sets readable, and a comparison
// of what was read with what was written, member by member, that also checks that objects shared
// in the original are shared in what was read.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../layout/port_fixtures.hpp"
#include "../layout/technology_fixtures.hpp"
#include "../support/test_medium.hpp"
#include "../support/test_parametric_data.hpp"
#include "../support/stored_model_doubles.hpp"
#include "../support/test_update_kwargs.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/structure_equality.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "record_helpers.hpp"

namespace tessel::component_fixtures {

using test_support::NamedParametricData;
using test_support::NamedUpdateKwargs;

// Named media, named parametric data and named update keyword sets are readable while it lives.
class ReadableComponents : public testing::Test {
private:
    const test_support::MediumPrototype media_;
    const test_support::ParametricCodecGuard parametric_;
    const test_support::UpdateKwargsCodecGuard kwargs_;
    const test_support::ModelCodecGuard models_;
};

inline std::shared_ptr<Rectangle> rectangle(int64_t x, int64_t y, int64_t width, int64_t height) {
    return std::make_shared<Rectangle>(Vector2i{{x, y}}, Vector2i{{width, height}}, 0.0);
}

// A cell with structures on two layers (one shared by a terminal), a label, a planar port on the
// technology's "Strip" specification, one on an equal copy of it, a Gaussian 3D port, a terminal,
// active model names (without models) and properties.
inline std::shared_ptr<Component> leaf(const std::shared_ptr<Technology>& technology, const std::string& name) {
    auto c = std::make_shared<Component>(name, technology);
    auto pad = rectangle(0, 0, 200000, 100000);
    c->structures[{2, 0}] = {rectangle(-500, 0, 1000, 500), port_fixtures::square(0, 0, 800)};
    c->structures[{5, 0}] = {pad};
    c->labels[{7, 1}] = {std::make_shared<Label>("cell " + name, Vector2i{{-300, 400}}, 90.0, 2.0, LabelAnchor::S, true)};
    const auto& strip = technology->ports.at("Strip");
    c->ports["in"] = std::make_shared<Port>(Vector2i{{-500, 0}}, 0.0, 0, strip, true, false);
    c->ports["out"] = std::make_shared<Port>(Vector2i{{500, 0}}, 180.0, 2000, std::make_shared<PortSpec>(*strip), false,
                                             true);
    c->ports3d["beam"] = std::make_shared<Port3D>(Vector3i{{0, 0, 100000}}, Vector3d{{0, 0, -1}},
                                                  std::make_shared<GaussianMode>(520000, -1234.5, 30, 1e-3));
    c->terminals["pad"] = std::make_shared<Terminal>(Layer{5, 0}, pad);
    c->active_optical_model_name = "optical";
    c->active_electrical_model_name = "absent";
    BaseType::add_gds_property(c->properties, 4, "leaf " + name);
    return c;
}

inline std::shared_ptr<Reference> place(std::shared_ptr<Component> component, Vector2i origin = {{0, 0}}) {
    auto r = std::make_shared<Reference>(std::move(component));
    r->origin = origin;
    return r;
}

// A two-level hierarchy: "top" places the cell "mid" twice (once as a 3 x 2 array, once rotated
// and mirrored with an update keyword set), and "mid" places the shared cell "leaf" as a 0 x 4
// lattice and once plainly; "top" also places "leaf" itself. Virtual connections and nets join the
// references of "top", one net holding a boundary terminal and an empty net standing in between.
inline std::shared_ptr<Component> hierarchy(const std::shared_ptr<Technology>& technology) {
    auto cell = leaf(technology, "leaf");
    auto mid = std::make_shared<Component>("mid", technology);
    auto lattice = place(cell, {{-7, 9}});
    lattice->repetition = Repetition{0, 4, {{-100, 250}}};
    mid->references = {lattice, place(cell, {{1000, -2000}})};
    mid->structures[{2, 0}] = {rectangle(0, 0, 10, 10)};
    mid->parametric_data = std::make_shared<NamedParametricData>("cells.mid");

    auto top = std::make_shared<Component>("top", technology);
    auto array = place(mid, {{-123456, 789}});
    array->repetition = Repetition{3, 2, {{5000, -6000}}};
    auto turned = place(mid, {{40000, 0}});
    turned->rotation = 90.0;
    turned->scaling = 0.5;
    turned->x_reflection = true;
    turned->update_kwargs = std::make_shared<NamedUpdateKwargs>("widths");
    BaseType::add_gds_property(turned->properties, 7, "turned");
    auto direct = place(cell);
    top->references = {array, turned, direct};
    top->virtual_connections = {VirtualConnection{{array, "in", 5}, {turned, "out", 0}},
                                VirtualConnection{{direct, "in", 0}, {array, "out", 2}}};
    top->virtual_nets = {{VirtualNetMember{nullptr, "vdd", 0, ""}, VirtualNetMember{direct, "pad", 0, ""},
                          VirtualNetMember{array, "pad", 4, "in"}},
                         {},
                         {VirtualNetMember{turned, "pad", 0, "out"}, VirtualNetMember{nullptr, "gnd", 0, "ground"}}};
    top->terminals["vdd"] = std::make_shared<Terminal>(Layer{5, 0}, rectangle(0, 0, 4000, 4000));
    top->parametric_data = std::make_shared<NamedParametricData>("cells.top");
    return top;
}

// Original objects and what was read for them, so that sharing in the original can be checked
// in what was read.
struct Pairing {
    std::map<const Component*, const Component*> components;
    std::map<const Reference*, const Reference*> references;
    std::map<const Technology*, const Technology*> technologies;
    // A 1 x 1 lattice keeps its spacing in the JSON form only.
    bool spacing_of_single_kept = true;
};

// `read` stands for `original`: the first time, the pair is recorded and true is returned (compare
// the members now); afterwards the same original must come with the same read object.
template <typename K>
bool first_meeting(std::map<const K*, const K*>& pairs, const K& read, const K& original) {
    auto [it, inserted] = pairs.emplace(&original, &read);
    if (!inserted) {
        EXPECT_EQ(it->second, &read) << "an object shared in the original is not shared when read";
    }
    return inserted;
}

inline void expect_same_double(double read, double original) {
    if (std::isnan(original)) {
        EXPECT_TRUE(std::isnan(read));
    } else {
        EXPECT_EQ(read, original);
    }
}

inline void expect_same_parametric(const std::shared_ptr<ParametricData>& read,
                                   const std::shared_ptr<ParametricData>& original) {
    ASSERT_EQ(read == nullptr, original == nullptr);
    if (original) {
        EXPECT_EQ(read->function_name(), original->function_name());
    }
}

void expect_same_component(const Component& read, const Component& original, Pairing& pairs);

inline void expect_same_reference(const Reference& read, const Reference& original, Pairing& pairs) {
    if (!first_meeting(pairs.references, read, original)) return;
    EXPECT_EQ(read.origin, original.origin);
    expect_same_double(read.rotation, original.rotation);
    expect_same_double(read.scaling, original.scaling);
    EXPECT_EQ(read.x_reflection, original.x_reflection);
    EXPECT_EQ(read.repetition.columns, original.repetition.columns);
    EXPECT_EQ(read.repetition.rows, original.repetition.rows);
    if (original.repetition.size() != 1 || pairs.spacing_of_single_kept) {
        EXPECT_EQ(read.repetition.spacing, original.repetition.spacing);
    } else {
        EXPECT_EQ(read.repetition.spacing, (Vector2i{{0, 0}}));
    }
    ASSERT_EQ(read.update_kwargs == nullptr, original.update_kwargs == nullptr);
    if (original.update_kwargs) {
        EXPECT_TRUE(read.update_kwargs->equals(original.update_kwargs));
    }
    record_helpers::expect_same_properties(read, original);
    ASSERT_EQ(read.component == nullptr, original.component == nullptr);
    if (original.component) expect_same_component(*read.component, *original.component, pairs);
}

// The read counterpart of an original reference that the component's lists hold.
inline const Reference* counterpart(const Pairing& pairs, const std::shared_ptr<Reference>& original) {
    auto it = pairs.references.find(original.get());
    return it == pairs.references.end() ? nullptr : it->second;
}

template <typename K, typename Same>
void expect_same_layers(const std::map<Layer, std::vector<std::shared_ptr<K>>>& read,
                        const std::map<Layer, std::vector<std::shared_ptr<K>>>& original, Same&& same) {
    ASSERT_EQ(read.size(), original.size());
    for (const auto& [layer, list] : original) {
        SCOPED_TRACE("layer (" + std::to_string(layer.layer) + ", " + std::to_string(layer.datatype) + ")");
        ASSERT_EQ(read.count(layer), 1u);
        const auto& read_list = read.at(layer);
        ASSERT_EQ(read_list.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(same(*read_list[i], *list[i]));
            record_helpers::expect_same_properties(*read_list[i], *list[i]);
        }
    }
}

template <typename K>
void expect_same_named(const std::map<std::string, std::shared_ptr<K>>& read,
                       const std::map<std::string, std::shared_ptr<K>>& original) {
    ASSERT_EQ(read.size(), original.size());
    for (const auto& [name, object] : original) {
        SCOPED_TRACE(name);
        ASSERT_EQ(read.count(name), 1u);
        EXPECT_TRUE(*read.at(name) == *object);
        record_helpers::expect_same_properties(*read.at(name), *object);
    }
}

inline void expect_same_component(const Component& read, const Component& original, Pairing& pairs) {
    if (!first_meeting(pairs.components, read, original)) return;
    SCOPED_TRACE("component " + original.name);
    EXPECT_EQ(read.name, original.name);
    EXPECT_TRUE(read.trq_id.empty());
    ASSERT_TRUE(read.technology);
    if (first_meeting(pairs.technologies, *read.technology, *original.technology)) {
        EXPECT_TRUE(*read.technology == *original.technology);
    }
    record_helpers::expect_same_properties(read, original);
    EXPECT_EQ(read.active_optical_model_name, original.active_optical_model_name);
    EXPECT_EQ(read.active_electrical_model_name, original.active_electrical_model_name);
    ASSERT_EQ(read.models.size(), original.models.size());
    for (const auto& [name, model] : original.models) {
        ASSERT_TRUE(read.models.contains(name)) << name;
        ASSERT_TRUE(read.models.at(name)) << name;
        ErrorHandler unused;
        EXPECT_TRUE(model->equals(read.models.at(name), unused)) << name;
    }
    expect_same_parametric(read.parametric_data, original.parametric_data);

    expect_same_layers(read.structures, original.structures,
                       [](const Structure& a, const Structure& b) { return structures_equal(a, b); });
    expect_same_layers(read.labels, original.labels, [](const Label& a, const Label& b) { return a == b; });
    expect_same_named(read.ports, original.ports);
    expect_same_named(read.ports3d, original.ports3d);
    expect_same_named(read.terminals, original.terminals);
    // A port on a specification of the technology shares the read technology's specification.
    for (const auto& [name, port] : original.ports) {
        for (const auto& [spec_name, spec] : original.technology->ports)
            if (spec == port->spec) {
                EXPECT_EQ(read.ports.at(name)->spec, read.technology->ports.at(spec_name)) << name;
            }
    }

    ASSERT_EQ(read.references.size(), original.references.size());
    for (std::size_t i = 0; i < original.references.size(); ++i)
        expect_same_reference(*read.references[i], *original.references[i], pairs);
    ASSERT_EQ(read.virtual_connections.size(), original.virtual_connections.size());
    for (std::size_t i = 0; i < original.virtual_connections.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
            const auto& a = side == 0 ? read.virtual_connections[i].end0 : read.virtual_connections[i].end1;
            const auto& b = side == 0 ? original.virtual_connections[i].end0 : original.virtual_connections[i].end1;
            if (!counterpart(pairs, b.reference) && b.reference && a.reference)
                expect_same_reference(*a.reference, *b.reference, pairs);
            EXPECT_EQ(a.reference.get(), counterpart(pairs, b.reference));
            EXPECT_EQ(a.port_name, b.port_name);
            EXPECT_EQ(a.repetition_index, b.repetition_index);
        }
    }
    ASSERT_EQ(read.virtual_nets.size(), original.virtual_nets.size());
    for (std::size_t i = 0; i < original.virtual_nets.size(); ++i) {
        ASSERT_EQ(read.virtual_nets[i].size(), original.virtual_nets[i].size());
        for (std::size_t m = 0; m < original.virtual_nets[i].size(); ++m) {
            const VirtualNetMember& a = read.virtual_nets[i][m];
            const VirtualNetMember& b = original.virtual_nets[i][m];
            if (b.reference && a.reference && !counterpart(pairs, b.reference))
                expect_same_reference(*a.reference, *b.reference, pairs);
            EXPECT_EQ(a.reference.get(), b.reference ? counterpart(pairs, b.reference) : nullptr);
            EXPECT_EQ(a.terminal_name, b.terminal_name);
            EXPECT_EQ(a.repetition_index, b.repetition_index);
            EXPECT_EQ(a.port_name, b.port_name);
        }
    }
}

}  // namespace tessel::component_fixtures
