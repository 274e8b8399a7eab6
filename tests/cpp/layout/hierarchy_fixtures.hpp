// Small component hierarchies for the tests of gathers, bounds and layer edits: components,
// rectangles, labels and references pushed straight into the public members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "../support/points.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"

namespace tessel::hierarchy_fixtures {

inline Box2i box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Box2i{{{x0, y0}}, {{x1, y1}}}; }

inline std::shared_ptr<Component> component(std::string name) {
    return std::make_shared<Component>(std::move(name), nullptr);
}

inline std::shared_ptr<Rectangle> rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::make_shared<Rectangle>(box(x0, y0, x1, y1));
}

// Appends a rectangle to a layer of the component and returns it.
inline std::shared_ptr<Rectangle> add_rectangle(Component& owner, const Layer& layer, const Box2i& area) {
    auto shape = std::make_shared<Rectangle>(area);
    owner.structures[layer].push_back(shape);
    return shape;
}

inline std::shared_ptr<Label> add_label(Component& owner, const Layer& layer, std::string text, const Vector2i& origin) {
    auto label = std::make_shared<Label>(std::move(text), origin);
    owner.labels[layer].push_back(label);
    return label;
}

struct Placing {
    Vector2i origin{};
    double rotation = 0.0;
    double scaling = 1.0;
    bool x_reflection = false;
    uint32_t columns = 1;
    uint32_t rows = 1;
    Vector2i spacing{};
};

// Appends a reference to `placed` to the parent's references and returns it.
inline std::shared_ptr<Reference> add_reference(Component& parent, std::shared_ptr<Component> placed,
                                                const Placing& p = {}) {
    auto reference = std::make_shared<Reference>(std::move(placed));
    reference->origin = p.origin;
    reference->rotation = p.rotation;
    reference->scaling = p.scaling;
    reference->x_reflection = p.x_reflection;
    reference->repetition = Repetition{p.columns, p.rows, p.spacing};
    parent.references.push_back(reference);
    return reference;
}

}  // namespace tessel::hierarchy_fixtures
