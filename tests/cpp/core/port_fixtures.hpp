// Shared pieces of the port tests: a configuration guard, a plain medium, and specification and
// mode makers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/global_config.hpp"
#include "core/interpolator.hpp"
#include "core/medium.hpp"
#include "core/polygon.hpp"
#include "core/port_mode.hpp"
#include "core/port_spec.hpp"

namespace tessel::port_fixtures {

// Puts the whole configuration back when it goes, so a test may change the grid or SVG flags.
class ConfigGuard {
public:
    ConfigGuard() : saved_(global_config) {}
    ~ConfigGuard() { global_config = saved_; }
    ConfigGuard(const ConfigGuard&) = delete;
    ConfigGuard& operator=(const ConfigGuard&) = delete;

private:
    GlobalConfig saved_;
};

// A medium known by its name: its bytes and JSON data are the name.
class NamedMedium : public Medium {
public:
    explicit NamedMedium(std::string n) : name(std::move(n)) {}
    std::shared_ptr<Medium> copy(bool) const override { return std::make_shared<NamedMedium>(name); }
    bool equals(const std::shared_ptr<Medium>& other) const override {
        auto named = std::dynamic_pointer_cast<NamedMedium>(other);
        return named && named->name == name;
    }
    uint64_t hash() const override { return std::hash<std::string>()(name); }
    bool write_json_data(nlohmann::json& out) const override {
        out = {{"name", name}};
        return true;
    }
    std::shared_ptr<Medium> read_json_data(const nlohmann::json& value) const override {
        return std::make_shared<NamedMedium>(value.at("name").get<std::string>());
    }
    bool to_bytes(std::vector<uint8_t>& out) const override {
        out.assign(name.begin(), name.end());
        return !out.empty();
    }
    std::shared_ptr<Medium> from_bytes(std::span<const uint8_t> bytes) const override {
        return std::make_shared<NamedMedium>(std::string(bytes.begin(), bytes.end()));
    }
    std::shared_ptr<Medium> from_binary_json(std::span<const uint8_t> buffer) const override {
        return read_json_data(nlohmann::json::from_cbor(buffer.begin(), buffer.end()));
    }
    std::string to_string(bool repr) const override { return repr ? "NamedMedium('" + name + "')" : name; }

    std::string name;
};

// Makes named media readable while it lives (the readers build media through the prototype).
class MediumPrototype {
public:
    MediumPrototype() { global_config.solver_model_prototype = std::make_shared<NamedMedium>("prototype"); }
    ~MediumPrototype() { global_config.solver_model_prototype = saved_; }
    MediumPrototype(const MediumPrototype&) = delete;
    MediumPrototype& operator=(const MediumPrototype&) = delete;

private:
    std::shared_ptr<Medium> saved_ = global_config.solver_model_prototype;
};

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
