// The update keyword set of the C++ tests: a name standing for the whole set, with switches that
// make its writers or readers fail, its codec, and the guard that installs the codec.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec_guard.hpp"
#include "core/error_handler.hpp"
#include "core/update_kwargs.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

struct NamedUpdateKwargsOptions {
    bool writes = true;  // false: both writers fail, without a message
    bool reads = true;   // false (for the codec): every reader gives null, without a message
};

// Equal sets have equal names.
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

    std::string name;
    Options options;
};

// The vxf data of a named set is its name as a text (a legacy text in the older versions), its JSON
// data {"name": name}; the set's own options decide whether it writes, the codec's whether it reads
// (the sets it reads take its options). Other update keyword sets have no stored form.
class NamedUpdateKwargsCodec : public UpdateKwargsCodec {
public:
    explicit NamedUpdateKwargsCodec(NamedUpdateKwargs::Options o = {}) : options(o) {}

    bool write_vxf_data(const UpdateKwargs& kwargs, std::ostream& out, VxfStream&,
                        ErrorHandler& errors) const override {
        const NamedUpdateKwargs* named = named_of(kwargs, errors);
        if (!named) return false;
        write_vxf_string(out, named->name);
        return named->options.writes;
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
    bool write_json_data(const UpdateKwargs& kwargs, nlohmann::json& out, Store&, ErrorHandler& errors) const override {
        const NamedUpdateKwargs* named = named_of(kwargs, errors);
        if (!named || !named->options.writes) return false;
        out = {{"name", named->name}};
        return true;
    }
    std::shared_ptr<UpdateKwargs> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        if (!options.reads) return nullptr;
        return std::make_shared<NamedUpdateKwargs>(value.at("name").get<std::string>(), options);
    }

    NamedUpdateKwargs::Options options;

private:
    static const NamedUpdateKwargs* named_of(const UpdateKwargs& kwargs, ErrorHandler& errors) {
        const auto* named = dynamic_cast<const NamedUpdateKwargs*>(&kwargs);
        if (!named) errors.error("The test update keyword set has no stored form.");
        return named;
    }
};

// Installs a `NamedUpdateKwargsCodec` while it lives; the table goes back after.
class UpdateKwargsCodecGuard : public CodecGuard {
public:
    explicit UpdateKwargsCodecGuard(NamedUpdateKwargs::Options options = {}) {
        object_codecs.update_kwargs = std::make_shared<NamedUpdateKwargsCodec>(options);
    }
};

}  // namespace tessel::test_support
