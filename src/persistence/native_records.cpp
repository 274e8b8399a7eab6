// Records of native values: the vxf record and the JSON object around a held value's own form.
#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

// Puts a native value's own content, written and read by the installed native codec, inside a
// version 0 vxf record or a JSON object with the content under "data". Both readers check the
// header or type first, then look up the codec, and only then read content, so a missing codec
// gives its own error and a null result.
bool Record<Native>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Native>& native,
                       ErrorHandler& errors) {
    stream.write_record_header(out, native, 0, errors);
    return write_vxf_content(*native, out, stream, errors);
}

std::shared_ptr<Native> Record<Native>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    // The header hands back properties, but nothing here attaches them to the native value, so
    // they are dropped on return.
    std::shared_ptr<Properties> ignored;
    if (!stream.read_record_header(uint8_t(StoreType::Native), 0, ignored, errors)) return nullptr;
    const NativeCodec* codec = codec_for_reading<Native>(errors);
    if (!codec) return nullptr;
    return codec->read_vxf_data(stream, errors);
}

nlohmann::json Record<Native>::to_json(Store& store, const std::shared_ptr<Native>& native, ErrorHandler& errors) {
    nlohmann::json data;
    if (!write_json_content(*native, data, store, errors)) {
        errors.error("Error in native object serialization.");
        return nullptr;
    }
    return {{"data", std::move(data)}, {"type", uint8_t(StoreType::Native)}, {"type_version", "0.0"}};
}

std::shared_ptr<Native> Record<Native>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, uint8_t(StoreType::Native), errors)) return nullptr;
    const NativeCodec* codec = codec_for_reading<Native>(errors);
    if (!codec) return nullptr;
    auto result = read_json_member(value, "data", [&](const nlohmann::json& data) {
        return codec->read_json_data(data, store, errors);
    });
    // Covers a codec that returned null without reporting; an error it did report stands.
    if (!result) errors.error("Error in native object deserialization.");
    return result;
}

}  // namespace tessel
