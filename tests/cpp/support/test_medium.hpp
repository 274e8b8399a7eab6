// The medium of the C++ tests, known by its name, its codec, and the guard that makes named media
// stored and read; the configuration guards come from config_guards.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "codec_guard.hpp"
#include "config_guards.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "persistence/json_values.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

// What a NamedMedium cannot do, standing for a solver model that fails its part.
struct NamedMediumOptions {
    // Empty bytes (the record of a medium that had none) make no medium, without a message.
    // Otherwise any bytes make one, so damaged files are judged by the readers under test.
    bool empty_bytes_make_nothing = false;
    // False: its JSON data cannot be written.
    bool writes_json = true;
};

// A medium known by its name, its repr "NamedMedium('name')". Copies keep its options.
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
    std::string to_string(bool repr) const override { return repr ? "NamedMedium('" + name + "')" : name; }

    std::string name;
    Options options;
};

// The bytes and the JSON data of a named medium are its name (the bytes a binary JSON text up to
// version 3 of the older vxf versions); an empty name has no bytes, which writers report. The
// medium's own options decide whether it writes its JSON data, the codec's how it reads (the media
// it reads take its options). Other media have no stored form.
class NamedMediumCodec : public MediumCodec {
public:
    explicit NamedMediumCodec(NamedMedium::Options o = {}) : options(o) {}

    bool write_vxf_data(const Medium& medium, std::ostream& out, VxfStream&, ErrorHandler& errors) const override {
        const NamedMedium* named = named_of(medium, errors);
        if (!named || named->name.empty()) return false;
        write_varint(out, named->name.size());
        out.write(named->name.data(), static_cast<std::streamsize>(named->name.size()));
        return true;
    }
    std::shared_ptr<Medium> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string bytes;
        if (!stream.read_text(bytes, errors)) return nullptr;
        return from_bytes(std::move(bytes));
    }
    std::shared_ptr<Medium> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        ByteReader& in = stream.input();
        const uint64_t length = read_vxf6_varint(in);
        std::string bytes;
        if (!in || !in.read_bytes(bytes, length)) return nullptr;
        if (stream.version > 3) return from_bytes(std::move(bytes));
        return from_json(nlohmann::json::from_cbor(bytes.begin(), bytes.end()));
    }
    bool write_json_data(const Medium& medium, nlohmann::json& out, Store&, ErrorHandler& errors) const override {
        const NamedMedium* named = named_of(medium, errors);
        if (!named || !named->options.writes_json) return false;
        out = {{"medium", named->name}};
        return true;
    }
    std::shared_ptr<Medium> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        return read_json_member(value, "medium", [this](const nlohmann::json& data) { return from_json(data); });
    }

    NamedMedium::Options options;

private:
    std::shared_ptr<Medium> from_bytes(std::string bytes) const {
        if (bytes.empty() && options.empty_bytes_make_nothing) return nullptr;
        return std::make_shared<NamedMedium>(std::move(bytes), options);
    }
    std::shared_ptr<Medium> from_json(const nlohmann::json& data) const {
        if (!data.is_string()) return nullptr;
        return std::make_shared<NamedMedium>(data.get<std::string>(), options);
    }
    static const NamedMedium* named_of(const Medium& medium, ErrorHandler& errors) {
        const auto* named = dynamic_cast<const NamedMedium*>(&medium);
        if (!named) errors.error("The test medium has no stored form.");
        return named;
    }
};

// Makes named media stored and read while it lives: installs a `NamedMediumCodec` with the given
// options, and a NamedMedium as the medium prototype. Configuration and codecs go back after.
class MediumPrototype : public ConfigGuard, public CodecGuard {
public:
    explicit MediumPrototype(NamedMedium::Options options = {}) {
        global_config.solver_model_prototype = std::make_shared<NamedMedium>("prototype", options);
        object_codecs.medium = std::make_shared<NamedMediumCodec>(options);
    }
};

}  // namespace tessel::test_support
