// Hand-built route components for the geometric matching tests: two-port straights, 90-degree
// bends and S-bends (ports "A" and "B", outlines on layer (1, 0)) placed by references between a
// route's ports "P0" and "P1". Coordinates in um unless a name says database units.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/parametric_data.hpp"
#include "layout/component.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel::geometry_fixtures {

inline int64_t dbu(double um) { return std::llround(um * 100000.0); }
inline Vector2i at(double x, double y) { return Vector2i{{dbu(x), dbu(y)}}; }

inline std::shared_ptr<PortSpec> strip_spec() {
    static const auto spec = std::make_shared<PortSpec>(
        "Strip", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0, Polarization::none, 1.0,
        ProfileMap{{"core", PathProfile{50000, 0, Layer{1, 0}}}});
    return spec;
}

// A port exactly where given: the constructor's snapping is undone.
inline std::shared_ptr<Port> exact_port(Vector2i center, double direction) {
    auto port = std::make_shared<Port>(Vector2i{{0, 0}}, direction, 0, strip_spec(), true, false);
    port->center = center;
    return port;
}

inline std::shared_ptr<Polygon> outline(Vector2i a, Vector2i b) {
    return std::make_shared<Polygon>(
        Ring{{{a[0], a[1]}}, {{b[0], a[1]}}, {{b[0], b[1]}}, {{a[0], b[1]}}});
}

// Enters at "A" (0, 0) travelling +x, leaves at "B" (length, 0).
inline std::shared_ptr<Component> straight(double length) {
    auto c = std::make_shared<Component>("straight", nullptr);
    c->ports["A"] = exact_port(at(0, 0), 0.0);
    c->ports["B"] = exact_port(at(length, 0), 180.0);
    c->structures[Layer{1, 0}].push_back(outline(at(0, -0.25), at(length, 0.25)));
    return c;
}

// A left turn: enters at "A" (0, 0) travelling +x, leaves at "B" (radius, radius) travelling +y.
inline std::shared_ptr<Component> bend90(double radius) {
    auto c = std::make_shared<Component>("bend", nullptr);
    c->ports["A"] = exact_port(at(0, 0), 0.0);
    c->ports["B"] = exact_port(at(radius, radius), 270.0);
    c->structures[Layer{1, 0}].push_back(outline(at(0, -0.25), at(radius + 0.25, radius)));
    return c;
}

// Enters at "A" (0, 0) travelling +x, leaves at "B" (length, offset) travelling +x.
inline std::shared_ptr<Component> s_bend(double length, double offset) {
    auto c = std::make_shared<Component>("s_bend", nullptr);
    c->ports["A"] = exact_port(at(0, 0), 0.0);
    c->ports["B"] = exact_port(at(length, offset), 180.0);
    c->structures[Layer{1, 0}].push_back(outline(at(0, -0.25), at(length, offset + 0.25)));
    return c;
}

inline std::shared_ptr<Reference> place(const std::shared_ptr<Component>& section, Vector2i origin,
                                        double rotation = 0.0) {
    auto reference = std::make_shared<Reference>(section);
    reference->origin = origin;
    reference->rotation = rotation;
    return reference;
}

// A route component with its end ports and no sections yet.
inline std::shared_ptr<Component> route(Vector2i p0, Vector2i p1, std::string name = "route") {
    auto c = std::make_shared<Component>(std::move(name), nullptr);
    c->ports["P0"] = exact_port(p0, 0.0);
    c->ports["P1"] = exact_port(p1, 180.0);
    return c;
}

// 20 along x from (0, 0), a left bend of radius 5, then 40 up along x = 25 to (25, 45).
inline std::shared_ptr<Component> l_route() {
    auto r = route(at(0, 0), at(25, 45), "l_route");
    r->references.push_back(place(straight(20), at(0, 0)));
    r->references.push_back(place(bend90(5), at(20, 0)));
    r->references.push_back(place(straight(40), at(25, 5), 90.0));
    return r;
}

// Marks a component as made by a parametric function, as nested route sections are.
class NamedParametricData : public ParametricData {
public:
    explicit NamedParametricData(std::string name) : name_(std::move(name)) {}
    std::string function_name() const override { return name_; }
    std::shared_ptr<ParametricData> copy(bool, CopyMemo&) const override {
        return std::make_shared<NamedParametricData>(name_);
    }
    bool equals(const std::shared_ptr<ParametricData>& other, ErrorHandler&) const override {
        return other && other->function_name() == name_;
    }

private:
    std::string name_;
};

}  // namespace tessel::geometry_fixtures
