// The parametric data of the C++ tests: a function name standing for the whole record, with
// switches that make each of its operations fail, and the guard that makes it readable.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

struct NamedParametricDataOptions {
    bool copies = true;         // false: `copy` gives null
    bool compares = true;       // false: `equals` reports an error (and answers true)
    bool writes = true;         // false: both writers fail
    bool reads = true;          // false: both readers give null (without a message)
};

// Its vxf data is the name as a text (a legacy text in the older versions), its JSON data {"function": name, "kwargs": {},
// "random_variables": []}. Equal records have equal names.
class NamedParametricData : public ParametricData {
public:
    using Options = NamedParametricDataOptions;

    explicit NamedParametricData(std::string n, Options o = {}) : name(std::move(n)), options(o) {}

    std::string function_name() const override { return name; }
    std::shared_ptr<ParametricData> copy(bool, CopyMemo&) const override {
        if (!options.copies) return nullptr;
        return std::make_shared<NamedParametricData>(name, options);
    }
    bool equals(const std::shared_ptr<ParametricData>& other, ErrorHandler& errors) const override {
        if (!options.compares) {
            errors.error("comparison failed");
            return true;
        }
        auto named = std::dynamic_pointer_cast<NamedParametricData>(other);
        return named && named->name == name;
    }
    bool write_vxf_data(std::ostream& out, VxfStream&, ErrorHandler&) const override {
        write_vxf_string(out, name);
        return options.writes;
    }
    std::shared_ptr<ParametricData> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string text;
        if (!stream.read_text(text, errors) || !options.reads) return nullptr;
        return std::make_shared<NamedParametricData>(text, options);
    }
    std::shared_ptr<ParametricData> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        std::string text = read_vxf6_string(stream.input());
        if (!stream.input() || !options.reads) return nullptr;
        return std::make_shared<NamedParametricData>(text, options);
    }
    bool write_json_data(nlohmann::json& out, Store&, ErrorHandler&) const override {
        if (!options.writes) return false;
        out = {{"function", name}, {"kwargs", nlohmann::json::object()}, {"random_variables", nlohmann::json::array()}};
        return true;
    }
    std::shared_ptr<ParametricData> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        if (!options.reads) return nullptr;
        return std::make_shared<NamedParametricData>(value.at("function").get<std::string>(), options);
    }

    std::string name;
    Options options;
};

// Makes named parametric data readable while it lives; the whole configuration goes back after.
class ParametricPrototype : public ConfigGuard {
public:
    explicit ParametricPrototype(NamedParametricData::Options options = {}) {
        global_config.parametric_data_prototype = std::make_shared<NamedParametricData>("prototype", options);
    }
};

}  // namespace tessel::test_support
