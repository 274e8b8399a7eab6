// Records of single media: what the core writes around the content of the medium codec.
#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t medium_kind = uint8_t(StoreType::Medium);
constexpr const char* serialization_error = "Error in object serialization.";
constexpr const char* deserialization_error = "Error in object deserialization.";

}  // namespace

void Record<Medium>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Medium>& medium,
                       ErrorHandler& errors) {
    stream.write_record_header(out, medium, 0, errors);
    // A location handed out must hold a whole record, so a medium without bytes still gets one
    // (the codec writes nothing when it fails); the error keeps the file from being committed.
    if (!write_vxf_content(*medium, out, stream, errors)) {
        errors.error(serialization_error);
        write_varint(out, 0);
    }
}

std::shared_ptr<Medium> Record<Medium>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> own;
    if (!stream.read_record_header(medium_kind, 0, own, errors)) return nullptr;
    const MediumCodec* codec = codec_for_reading<Medium>(errors);
    if (!codec) return nullptr;
    auto medium = codec->read_vxf_data(stream, errors);
    if (medium) medium->properties = std::move(own);
    return medium;
}

nlohmann::json Record<Medium>::to_json(Store& store, const std::shared_ptr<Medium>& medium, ErrorHandler& errors) {
    nlohmann::json value = nlohmann::json::object();
    if (!write_json_content(*medium, value, store, errors)) {
        errors.error(serialization_error);
        return nullptr;
    }
    value["properties"] =
        medium->properties ? Record<Properties>::to_json(store, medium->properties, errors) : nlohmann::json();
    value["type"] = medium_kind;
    value["type_version"] = "0.0";
    return value;
}

std::shared_ptr<Medium> Record<Medium>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, medium_kind, errors)) return nullptr;
    const MediumCodec* codec = codec_for_reading<Medium>(errors);
    if (!codec) return nullptr;
    auto medium = codec->read_json_data(value, store, errors);
    if (!medium) {
        errors.error(deserialization_error);
        return nullptr;
    }
    read_json_properties(value, store, medium->properties, errors);  // loaded without them on failure
    return medium;
}

}  // namespace tessel
