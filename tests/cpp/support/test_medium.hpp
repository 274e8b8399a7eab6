// The medium of the C++ tests, known by its name, and the guard that makes named media readable;
// the configuration guards come from config_guards.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_guards.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"

namespace tessel::test_support {

// What a NamedMedium cannot do, standing for a solver model that fails its part.
struct NamedMediumOptions {
    // Empty bytes (the record of a medium that had none) make no medium, without a message.
    // Otherwise any bytes make one, so damaged files are judged by the readers under test.
    bool empty_bytes_make_nothing = false;
    // False: `write_json_data` fails.
    bool writes_json = true;
};

// A medium known by its name: its bytes and its JSON data are the name, its repr
// "NamedMedium('name')". Copies and the media it reads keep its options.
class NamedMedium : public Medium {
public:
    using Options = NamedMediumOptions;

    explicit NamedMedium(std::string n, Options o = {}) : name(std::move(n)), options(o) {}

    std::shared_ptr<Medium> copy(bool) const override { return std::make_shared<NamedMedium>(name, options); }
    bool equals(const std::shared_ptr<Medium>& other) const override {
        auto named = std::dynamic_pointer_cast<NamedMedium>(other);
        return named && named->name == name;
    }
    uint64_t hash() const override { return std::hash<std::string>()(name); }
    bool write_json_data(nlohmann::json& out) const override {
        out = name;
        return options.writes_json;
    }
    std::shared_ptr<Medium> read_json_data(const nlohmann::json& value) const override {
        if (!value.is_string()) return nullptr;
        return std::make_shared<NamedMedium>(value.get<std::string>(), options);
    }
    // No bytes for an empty name, which writers report.
    bool to_bytes(std::vector<uint8_t>& out) const override {
        out.assign(name.begin(), name.end());
        return !out.empty();
    }
    std::shared_ptr<Medium> from_bytes(std::span<const uint8_t> bytes) const override {
        if (bytes.empty() && options.empty_bytes_make_nothing) return nullptr;
        return std::make_shared<NamedMedium>(std::string(bytes.begin(), bytes.end()), options);
    }
    std::shared_ptr<Medium> from_binary_json(std::span<const uint8_t> buffer) const override {
        return read_json_data(nlohmann::json::from_cbor(buffer.begin(), buffer.end()));
    }
    std::string to_string(bool repr) const override { return repr ? "NamedMedium('" + name + "')" : name; }

    std::string name;
    Options options;
};

// Makes named media readable while it lives: the prototype of the readers is a NamedMedium with the
// given options. The whole configuration goes back when it goes.
class MediumPrototype : public ConfigGuard {
public:
    explicit MediumPrototype(NamedMedium::Options options = {}) {
        global_config.solver_model_prototype = std::make_shared<NamedMedium>("prototype", options);
    }
};

}  // namespace tessel::test_support
