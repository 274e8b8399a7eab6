// Members for component tests: optical and electrical planar ports, 3D ports, terminals on
// rectangles, and a circuit model that names itself as told.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "../support/model_double.hpp"
#include "core/copy_memo.hpp"
#include "core/model.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"

namespace tessel::component_fixtures {

// Centres are multiples of 100, on the default grid for any direction.
inline std::shared_ptr<Port> optical_port(int64_t x = 0, int64_t y = 0) {
    auto spec = std::make_shared<PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000});
    return std::make_shared<Port>(Vector2i{{x, y}}, 0.0, 0, spec, true, false);
}

inline std::shared_ptr<Port> electrical_port(int64_t x = 0, int64_t y = 0) {
    auto spec = std::make_shared<PortSpec>("CPW", 50000, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0, ProfileMap{},
                                           std::make_shared<ElectricalSpec>());
    return std::make_shared<Port>(Vector2i{{x, y}}, 0.0, 0, spec, true, false);
}

inline std::shared_ptr<Port3D> port3d(int64_t x = 0, int64_t y = 0, int64_t z = 0) {
    return std::make_shared<Port3D>(Vector3i{{x, y, z}}, Vector3d{{0, 0, -1}},
                                    std::make_shared<GaussianMode>(520000, 0, 0, 0.001));
}

inline std::shared_ptr<Terminal> terminal(Layer routing_layer = {1, 0}) {
    return std::make_shared<Terminal>(routing_layer, std::make_shared<Rectangle>(Box2i{{{0, 0}}, {{1000, 1000}}}));
}

// A model whose own name is the given text.
class NamedModel : public test_support::ModelDouble {
public:
    explicit NamedModel(std::string own_name = "Model") : own_name_(std::move(own_name)) {}
    std::string name() const override { return own_name_; }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<NamedModel>(own_name_); }

private:
    std::string own_name_;
};

}  // namespace tessel::component_fixtures
