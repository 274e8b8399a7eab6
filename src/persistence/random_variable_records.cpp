// Records of random variables: what the core writes around the implementation's content.
#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/random_variable.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

// Stores and loads a random variable as a vxf record or a JSON object, leaving the variable's own
// data to a codec. When loading, the codec creates the object, so the properties are attached only
// afterwards: in vxf they come from the header read before the content, in JSON from a member
// beside it. Either reader gives null when the header or type check fails, no codec is found, or
// the codec makes no variable.
void Record<RandomVariable>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<RandomVariable>& variable,
                               ErrorHandler& errors) {
    stream.write_record_header(out, variable, 0, errors);
    write_vxf_content(*variable, out, stream, errors);
}

std::shared_ptr<RandomVariable> Record<RandomVariable>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> own;
    if (!stream.read_record_header(uint8_t(StoreType::RandomVariable), 0, own, errors)) return nullptr;
    const RandomVariableCodec* codec = codec_for_reading<RandomVariable>(errors);
    if (!codec) return nullptr;
    auto variable = codec->read_vxf_data(stream, errors);
    // Replaces whatever properties the codec gave the new variable, even with null when the header
    // yielded none.
    if (variable) variable->properties = std::move(own);
    return variable;
}

nlohmann::json Record<RandomVariable>::to_json(Store& store, const std::shared_ptr<RandomVariable>& variable,
                                       ErrorHandler& errors) {
    nlohmann::json value = nlohmann::json::object();
    if (!write_json_content(*variable, value, store, errors)) {
        errors.error("Error in RandomVariable object serialization.");
        // Converts to a JSON null, so members the codec already put in `value` are dropped.
        return nullptr;
    }
    // Set after the codec has run, so a codec member named "type", "type_version" or "properties"
    // is overwritten.
    value["type"] = uint8_t(StoreType::RandomVariable);
    value["type_version"] = "0.0";
    value["properties"] =
        variable->properties ? Record<Properties>::to_json(store, variable->properties, errors) : nlohmann::json();
    return value;
}

std::shared_ptr<RandomVariable> Record<RandomVariable>::from_json(const nlohmann::json& value, Store& store,
                                                          ErrorHandler& errors) {
    if (!check_json_type(value, uint8_t(StoreType::RandomVariable), errors)) return nullptr;
    const RandomVariableCodec* codec = codec_for_reading<RandomVariable>(errors);
    if (!codec) return nullptr;
    auto variable = codec->read_json_data(value, store, errors);
    // Unlike `read_vxf`, which passes on the codec's null without a message of its own, this path
    // reports one.
    if (!variable) {
        errors.error("Error in RandomVariable object deserialization.");
        return nullptr;
    }
    read_json_properties(value, store, variable->properties, errors);  // loaded without them on failure
    return variable;
}

}  // namespace tessel
