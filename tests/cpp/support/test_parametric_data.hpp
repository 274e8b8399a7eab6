// The parametric data of the C++ tests: a function name standing for the whole record, with
// switches that make each of its operations fail, its codec, and the guard that installs the codec.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec_guard.hpp"
#include "core/error_handler.hpp"
#include "core/parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

struct NamedParametricDataOptions {
    bool copies = true;         // false: `copy` gives null
    bool compares = true;       // false: `equals` reports an error (and answers true)
    bool writes = true;         // false: both writers fail
    bool reads = true;          // false (for the codec): every reader gives null (without a message)
};

// Equal records have equal names.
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

    std::string name;
    Options options;
};

// The vxf data of a named record is its name as a text (a legacy text in the older versions), its
// JSON data {"function": name, "kwargs": {}, "random_variables": []}; the record's own options
// decide whether it writes, the codec's whether it reads (the records it reads take its options).
// Other parametric data has no stored form.
class NamedParametricCodec : public ParametricDataCodec {
public:
    explicit NamedParametricCodec(NamedParametricData::Options o = {}) : options(o) {}

    bool write_vxf_data(const ParametricData& data, std::ostream& out, VxfStream&,
                        ErrorHandler& errors) const override {
        const NamedParametricData* named = named_of(data, errors);
        if (!named) return false;
        write_vxf_string(out, named->name);
        return named->options.writes;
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
    bool write_json_data(const ParametricData& data, nlohmann::json& out, Store&, ErrorHandler& errors) const override {
        const NamedParametricData* named = named_of(data, errors);
        if (!named || !named->options.writes) return false;
        out = {{"function", named->name},
               {"kwargs", nlohmann::json::object()},
               {"random_variables", nlohmann::json::array()}};
        return true;
    }
    std::shared_ptr<ParametricData> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        if (!options.reads) return nullptr;
        return std::make_shared<NamedParametricData>(value.at("function").get<std::string>(), options);
    }

    NamedParametricData::Options options;

private:
    static const NamedParametricData* named_of(const ParametricData& data, ErrorHandler& errors) {
        const auto* named = dynamic_cast<const NamedParametricData*>(&data);
        if (!named) errors.error("The test parametric data has no stored form.");
        return named;
    }
};

// Installs a `NamedParametricCodec` while it lives; the table goes back after.
class ParametricCodecGuard : public CodecGuard {
public:
    explicit ParametricCodecGuard(NamedParametricData::Options options = {}) {
        object_codecs.parametric_data = std::make_shared<NamedParametricCodec>(options);
    }
};

}  // namespace tessel::test_support
