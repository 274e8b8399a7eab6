// Shared pieces of the component hierarchy tests: a circuit model and an update keyword set of the
// tests' own, component and reference makers, a component with something in every member, and
// chains of components too deep for recursion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/model_double.hpp"
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "port_fixtures.hpp"

namespace tessel::graph_fixtures {

struct TestModelOptions {
    bool copies = true;              // false: `copy` gives null
    bool reports_on_compare = false;  // true: `equals` reports an error (and answers as usual)
};

// A model standing for its stored form by one text; `copies` counts the copies made of it.
class TestModel : public test_support::ModelDouble {
public:
    using Options = TestModelOptions;

    explicit TestModel(std::string text, Options o = {}) : data(std::move(text)), options(o) {}

    bool equals(const std::shared_ptr<Model>& other, ErrorHandler& errors) const override {
        if (options.reports_on_compare) errors.error("model comparison failed");
        auto same_kind = std::dynamic_pointer_cast<TestModel>(other);
        return same_kind && same_kind->data == data;
    }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override {
        if (!options.copies) return nullptr;
        ++*copies;
        return std::make_shared<TestModel>(data, options);
    }

    std::string data;
    Options options;
    std::shared_ptr<int> copies = std::make_shared<int>(0);
};

// An update keyword set standing for its dictionaries by one text; `copies` false makes its copy
// fail.
class TestUpdateKwargs : public UpdateKwargs {
public:
    explicit TestUpdateKwargs(std::string text, bool copies = true) : data(std::move(text)), copies_(copies) {}

    std::shared_ptr<UpdateKwargs> copy(bool, CopyMemo&) const override {
        return copies_ ? std::make_shared<TestUpdateKwargs>(data) : nullptr;
    }
    bool equals(const std::shared_ptr<UpdateKwargs>& other) const override {
        auto same_kind = std::dynamic_pointer_cast<TestUpdateKwargs>(other);
        return same_kind && same_kind->data == data;
    }
    std::shared_ptr<UpdateKwargs> for_instance(std::size_t) const override {
        return std::make_shared<TestUpdateKwargs>(data);
    }

    std::string data;

private:
    bool copies_;
};

inline std::shared_ptr<Technology> technology(std::string name) {
    auto result = std::make_shared<Technology>();
    result->name = std::move(name);
    return result;
}

inline std::shared_ptr<Component> component(std::string name, std::shared_ptr<Technology> tech = nullptr) {
    return std::make_shared<Component>(std::move(name), tech ? std::move(tech) : technology("T"));
}

// Appends a reference placing `child` at `origin` to `parent`'s references and returns it.
inline std::shared_ptr<Reference> place(Component& parent, std::shared_ptr<Component> child,
                                        const Vector2i& origin = Vector2i{{0, 0}}) {
    auto reference = std::make_shared<Reference>(std::move(child));
    reference->origin = origin;
    parent.references.push_back(reference);
    return reference;
}

// Corner and side in length units; multiples of the default grid (100) stay as given.
inline std::shared_ptr<Polygon> square(int64_t x0, int64_t y0, int64_t side) {
    return std::make_shared<Polygon>(Ring{{{x0, y0}}, {{x0 + side, y0}}, {{x0 + side, y0 + side}}, {{x0, y0 + side}}});
}

// A component with something in every member that equality compares, built afresh (new objects) on
// every call: two structures on layer (1, 0) and one on (2, 0), a label on (3, 0), port "P0", 3D
// port "F0", terminal "T0", model "M" active for optics, and `sub` placed twice (at x 1000 and
// 2000) with a virtual connection from the first placement's "P1" to the second's "P0" and a
// virtual net of their "T" and its own terminal "T0", all at repetition index 0.
inline std::shared_ptr<Component> component_with_every_member(std::string name, const std::shared_ptr<Component>& sub) {
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(50000, 0, 1)});
    auto c = component(std::move(name));
    c->structures[{1, 0}] = {square(0, 0, 10000), square(20000, 0, 10000)};
    c->structures[{2, 0}] = {square(0, 0, 5000)};
    c->labels[{3, 0}] = {std::make_shared<Label>("text", Vector2i{{5, 5}})};
    c->ports["P0"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0, spec, true, false);
    c->ports3d["F0"] = std::make_shared<Port3D>(Vector3i{{0, 0, 100000}}, Vector3d{{0, 0, -1}},
                                                std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
    c->terminals["T0"] = std::make_shared<Terminal>(Layer{1, 0}, square(0, 0, 1000));
    c->models["M"] = std::make_shared<TestModel>("m");
    c->active_optical_model_name = "M";
    auto r0 = place(*c, sub, Vector2i{{1000, 0}});
    auto r1 = place(*c, sub, Vector2i{{2000, 0}});
    c->virtual_connections.push_back({{r0, "P1", 0}, {r1, "P0", 0}});
    c->virtual_nets.push_back({{r0, "T", 0, ""}, {r1, "T", 0, ""}, {nullptr, "T0", 0, ""}});
    return c;
}

// A chain of components, each placing the next once; every link is held here, so letting the chain
// go never releases a long run of components through one another.
struct Chain {
    explicit Chain(std::size_t length, const std::string& prefix = "C") {
        auto tech = technology("T");
        for (std::size_t i = 0; i < length; ++i) {
            links.push_back(component(prefix + std::to_string(i), tech));
            if (i > 0) place(*links[i - 1], links[i]);
        }
    }
    const std::shared_ptr<Component>& top() const { return links.front(); }
    const std::shared_ptr<Component>& bottom() const { return links.back(); }

    std::vector<std::shared_ptr<Component>> links;
};

// Lets a hierarchy go one component at a time: every reachable component drops its references
// while all are still held, so no release runs down the hierarchy.
inline void dismantle(std::shared_ptr<Component>& top) {
    if (!top) return;
    Component::DependencySet reached = top->dependencies();
    top->references.clear();
    for (const auto& component : reached) component->references.clear();
    top.reset();
}

}  // namespace tessel::graph_fixtures
