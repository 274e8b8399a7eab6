// The update keyword set of the C++ tests: a name standing for the whole set, with switches that
// make its writers or readers fail, and the guard that makes it readable.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/update_kwargs.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

struct NamedUpdateKwargsOptions {
    bool writes = true;  // false: both writers fail, without a message
    bool reads = true;   // false: both readers give null, without a message
};

// Its vxf data is the name as a text (a legacy text in the older versions), its JSON data {"name": name}. Equal sets have equal names.
class NamedUpdateKwargs : public UpdateKwargs {
public:
    using Options = NamedUpdateKwargsOptions;

    explicit NamedUpdateKwargs(std::string n, Options o = {}) : name(std::move(n)), options(o) {}

    std::shared_ptr<UpdateKwargs> copy(bool, CopyMemo&) const override {
        return std::make_shared<NamedUpdateKwargs>(name, options);
    }
    bool equals(const std::shared_ptr<UpdateKwargs>& other) const override {
        auto named = std::dynamic_pointer_cast<NamedUpdateKwargs>(other);
        return named && named->name == name;
    }
    std::shared_ptr<UpdateKwargs> for_instance(std::size_t) const override {
        return std::make_shared<NamedUpdateKwargs>(name, options);
    }
    bool write_vxf_data(std::ostream& out, VxfStream&, ErrorHandler&) const override {
        write_vxf_string(out, name);
        return options.writes;
    }
    std::shared_ptr<UpdateKwargs> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string text;
        if (!stream.read_text(text, errors) || !options.reads) return nullptr;
        return std::make_shared<NamedUpdateKwargs>(text, options);
    }
    std::shared_ptr<UpdateKwargs> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        std::string text = read_vxf6_string(stream.input());
        if (!stream.input() || !options.reads) return nullptr;
        return std::make_shared<NamedUpdateKwargs>(text, options);
    }
    bool write_json_data(nlohmann::json& out, Store&, ErrorHandler&) const override {
        if (!options.writes) return false;
        out = {{"name", name}};
        return true;
    }
    std::shared_ptr<UpdateKwargs> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        if (!options.reads) return nullptr;
        return std::make_shared<NamedUpdateKwargs>(value.at("name").get<std::string>(), options);
    }

    std::string name;
    Options options;
};

// Makes named update keyword sets readable while it lives; the whole configuration goes back after.
class UpdateKwargsPrototype : public ConfigGuard {
public:
    explicit UpdateKwargsPrototype(NamedUpdateKwargs::Options options = {}) {
        global_config.update_kwargs_prototype = std::make_shared<NamedUpdateKwargs>("prototype", options);
    }
};

}  // namespace tessel::test_support
