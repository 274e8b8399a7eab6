// Sections made in C++ for the routing tests: components with ports placed exactly where given
// and polygons on layer (1, 0), and the usual right-angle bend and crossing built from them.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/layer.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"

namespace tessel::test_support {

struct PortPlan {
    std::string name;
    Vector2i center;
    double direction;
};

// The centres are set after construction, so the port grid snap does not move them.
inline std::shared_ptr<Component> section(const std::vector<PortPlan>& ports, const std::vector<Ring>& rings = {}) {
    auto component = std::make_shared<Component>("section", std::make_shared<Technology>());
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1);
    for (const PortPlan& p : ports) {
        auto port = std::make_shared<Port>(Vector2i{{0, 0}}, p.direction, 0, spec, true, false);
        port->center = p.center;
        component->ports[p.name] = port;
    }
    for (const Ring& r : rings) component->structures[Layer{1, 0}].push_back(std::make_shared<Polygon>(r));
    return component;
}

// Right-angle bend with its corner at the origin: enters at (-radius, 0) along +x, leaves at
// (0, radius) along +y, drawn as an L of width 100.
inline std::shared_ptr<Component> right_angle_bend(int64_t radius = 500) {
    const Ring l_shape{{{-radius, -50}}, {{50, -50}}, {{50, radius}}, {{-50, radius}}, {{-50, 50}}, {{-radius, 50}}};
    return section({{"P0", {{-radius, 0}}, 0}, {"P1", {{0, radius}}, 270}}, {l_shape});
}

// 45-degree bend with its corner at the origin: enters at (-400, 0), leaves at (300, 300).
inline std::shared_ptr<Component> diagonal_bend() {
    return section({{"P0", {{-400, 0}}, 0}, {"P1", {{300, 300}}, 225}},
                   {Ring{{{-400, -50}}, {{50, -50}}, {{350, 250}}, {{250, 350}}, {{-50, 50}}, {{-400, 50}}}});
}

// Crossing centred at the origin with its ports `half` away: a horizontal and a vertical arm of
// width 100.
inline std::shared_ptr<Component> plus_crossing(int64_t half = 300) {
    return section({{"a", {{half, 0}}, 180}, {"b", {{0, half}}, 270}, {"c", {{-half, 0}}, 0}, {"d", {{0, -half}}, 90}},
                   {Ring{{{-half, -50}}, {{half, -50}}, {{half, 50}}, {{-half, 50}}},
                    Ring{{{-50, -half}}, {{50, -half}}, {{50, half}}, {{-50, half}}}});
}

// S bend drawn for a positive offset: enters at the origin along +x and leaves at (length, offset),
// drawn as a band of width 100 between the two.
inline std::shared_ptr<Component> s_bend_section(int64_t length, int64_t offset) {
    return section({{"in", {{0, 0}}, 0}, {"out", {{length, offset}}, 180}},
                   {Ring{{{0, -50}}, {{length, offset - 50}}, {{length, offset + 50}}, {{0, 50}}}});
}

// An instance of `component` at `origin`, repeated in `columns` columns 10000 apart.
inline std::shared_ptr<Reference> place(const std::shared_ptr<Component>& component, Vector2i origin = {},
                                        uint32_t columns = 1) {
    auto reference = std::make_shared<Reference>(component);
    reference->origin = origin;
    reference->repetition.columns = columns;
    reference->repetition.spacing = Vector2i{{10000, 0}};
    return reference;
}

inline ReferencePort end(const std::shared_ptr<Reference>& reference, const std::string& name, uint64_t index = 0) {
    return ReferencePort{reference, name, index};
}

}  // namespace tessel::test_support
