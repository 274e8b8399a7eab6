// Stored forms of a single medium: the vxf record and the JSON object around its serialized form.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t medium_kind = uint8_t(StoreType::Medium);
constexpr const char* serialization_error = "Error in object serialization.";
constexpr const char* deserialization_error = "Error in object deserialization.";

const Medium* prototype(ErrorHandler& errors) {
    const auto& p = global_config.solver_model_prototype;
    if (!p) errors.error("Media cannot be read: no solver model prototype.");
    return p.get();
}

}  // namespace

void Record<Medium>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Medium>& medium,
                       ErrorHandler& errors) {
    std::vector<uint8_t> bytes;
    // A location handed out must hold a whole record, so a medium without bytes still gets one;
    // the error keeps the file from being committed.
    if (!medium->to_bytes(bytes)) {
        errors.error(serialization_error);
        bytes.clear();
    }
    stream.write_record_header(out, medium, 0, errors);
    const uint64_t length = std::min<uint64_t>(bytes.size(), 0xFFFFFFFFull);
    write_varint(out, length);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
}

std::shared_ptr<Medium> Record<Medium>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> own;
    if (!stream.read_record_header(medium_kind, 0, own, errors)) return nullptr;
    std::string bytes;
    if (!stream.read_text(bytes, errors)) return nullptr;
    const Medium* factory = prototype(errors);
    if (!factory) return nullptr;
    auto medium = factory->from_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (medium) medium->properties = std::move(own);
    return medium;
}

nlohmann::json Record<Medium>::to_json(Store& store, const std::shared_ptr<Medium>& medium, ErrorHandler& errors) {
    nlohmann::json data;
    if (!medium->write_json_data(data)) {
        errors.error(serialization_error);
        return nullptr;
    }
    return {{"medium", std::move(data)},
            {"properties", medium->properties ? Record<Properties>::to_json(store, medium->properties, errors) : nlohmann::json()},
            {"type", medium_kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<Medium> Record<Medium>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, medium_kind, errors)) return nullptr;
    const Medium* factory = prototype(errors);
    if (!factory) return nullptr;
    auto medium = read_json_member(value, "medium",
                                   [&](const nlohmann::json& data) { return factory->read_json_data(data); });
    if (!medium) {
        errors.error(deserialization_error);
        return nullptr;
    }
    read_json_properties(value, store, medium->properties, errors);  // loaded without them on failure
    return medium;
}

}  // namespace tessel
