// Shared pieces of the port tests: specification and mode makers, and the test medium with its
// guards (support/test_medium.hpp) under the names the port tests use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_medium.hpp"
#include "core/interpolator.hpp"
#include "layout/polygon.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"

namespace tessel::port_fixtures {

using test_support::ConfigGuard;
using test_support::MediumPrototype;
using test_support::NamedMedium;

inline PathProfile profile(int64_t width, int64_t offset, uint32_t layer, uint32_t datatype = 0) {
    return PathProfile{width, offset, Layer{layer, datatype}};
}

// An optical specification of the given width, limits (-1, 1) in user units, with unnamed
// profiles.
inline std::shared_ptr<PortSpec> spec_with(int64_t width, std::vector<PathProfile> profiles,
                                           std::string description = "Strip") {
    return std::make_shared<PortSpec>(std::move(description), width, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                      Polarization::none, 1.0, unnamed_profiles(profiles));
}

// A one-parameter impedance interpolator with a single constant complex value.
inline std::shared_ptr<Interpolator> impedance(double real, double imag = 0.0) {
    auto z = std::make_shared<Interpolator>();
    z->dimensions = 1;
    z->samples = 2;
    z->x = {0.0, 1e15};
    z->y = {Interpolator::Entry{{{real, imag}, {real, imag}}, false}};
    return z;
}

inline std::shared_ptr<Polygon> square(int64_t x0, int64_t y0, int64_t side) {
    return std::make_shared<Polygon>(Ring{{{x0, y0}}, {{x0 + side, y0}}, {{x0 + side, y0 + side}}, {{x0, y0 + side}}});
}

}  // namespace tessel::port_fixtures
