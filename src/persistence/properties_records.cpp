// Stored forms of Properties: the vxf record and the JSON object.
#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores properties, a list of values under each key, as a vxf record or a JSON object, and reads
// both back. A value is an int64, a double, a string or an array of such scalars, and it is stored
// with its type: a tag byte in vxf, a "variant" member in JSON. The writers pick the type by the
// index of the C++ variant, so the order of its alternatives matters. The tag numbers are part of
// the stored bytes and must keep their meaning. On reading, an unknown tag or variant name becomes
// the int64 0.
enum Tag : uint8_t { tag_int64 = 1, tag_double = 2, tag_string = 3, tag_array = 4 };

void write_scalar(std::ostream& out, const PropertyScalar& value) {
    // The default case takes the string at index 2. A further alternative in PropertyScalar would
    // need its own case, since std::get<2> throws when another one is held.
    switch (value.index()) {
        case 0:
            out.put(char(tag_int64));
            write_signed_varint(out, std::get<0>(value));
            break;
        case 1:
            out.put(char(tag_double));
            write_double(out, std::get<1>(value));
            break;
        default:
            out.put(char(tag_string));
            write_vxf_string(out, std::get<2>(value));
    }
}

// A tagged scalar; unknown tags give the int64 0 without a payload.
PropertyScalar read_scalar(VxfStream& stream, uint8_t tag, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    switch (tag) {
        case tag_int64: return read_signed_varint(in);
        case tag_double: return read_double(in);
        case tag_string: {
            std::string text;
            // The result is not tested here; a failure has to be noticed through errors, which
            // read_vxf examines after each value.
            stream.read_text(text, errors);
            return text;
        }
        default: return int64_t(0);
    }
}

}  // namespace

void Record<Properties>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Properties>& properties,
                           ErrorHandler& errors) {
    stream.write_record_header(out, properties, 1, errors);
    write_varint(out, properties->entries.size());
    for (const auto& [key, values] : properties->entries) {
        write_vxf_string(out, key);
        write_varint(out, values.size());
        for (const PropertyValue& value : values) {
            switch (value.index()) {
                case 0: write_scalar(out, std::get<0>(value)); break;
                case 1: write_scalar(out, std::get<1>(value)); break;
                case 2: write_scalar(out, std::get<2>(value)); break;
                default: {
                    const auto& array = std::get<3>(value);
                    // An array of one int64 and one string is written as tag 4, count 2, tag 1
                    // with its number, tag 3 with its text. Every element has its own tag, so the
                    // types may be mixed.
                    out.put(char(tag_array));
                    write_varint(out, array.size());
                    for (const auto& element : array) write_scalar(out, element);
                }
            }
        }
    }
}

// Cannot signal failure by its result, because the int64 0 is also a valid value. The caller has
// to test errors and the input after each call, as read_vxf does.
PropertyValue read_property_value(VxfStream& stream, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    int tag = in.get();
    if (tag == tag_array) {
        uint64_t count = 0;
        // Every element takes at least its tag byte, hence the minimum of 1.
        if (!stream.read_count(count, 1, errors)) return int64_t(0);
        PropertyArray array;
        array.reserve(count);
        // Stops at the first failure instead of running through the remaining count; the shortened
        // array is then dropped by the caller's check.
        for (uint64_t i = 0; i < count && in && !errors.has_error(); ++i)
            array.push_back(read_scalar(stream, static_cast<uint8_t>(in.get()), errors));
        return array;
    }
    if (tag == tag_int64 || tag == tag_double || tag == tag_string) {
        PropertyScalar scalar = read_scalar(stream, static_cast<uint8_t>(tag), errors);
        // PropertyScalar and PropertyValue are different variants, so visit takes out the held
        // value and wraps it in the wider one.
        return std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(scalar));
    }
    return int64_t(0);
}

std::shared_ptr<Properties> Record<Properties>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> own;
    if (!stream.read_record_header(uint8_t(StoreType::Properties), 1, own, errors)) return nullptr;
    uint64_t keys = 0;
    // Each key takes at least its length byte and its value count byte.
    if (!stream.read_count(keys, 2, errors)) return nullptr;
    auto result = std::make_shared<Properties>();
    for (uint64_t i = 0; i < keys; ++i) {
        std::string key;
        uint64_t count = 0;
        // The minimum of 1 stands for the tag byte of each value. A count of 0 is accepted and
        // keeps the key with an empty list.
        if (!stream.read_text(key, errors) || !stream.read_count(count, 1, errors)) return nullptr;
        PropertyValues values;
        values.reserve(count);
        for (uint64_t j = 0; j < count; ++j) {
            values.push_back(read_property_value(stream, errors));
            // One bad value discards the whole record, including the keys read before it.
            if (errors.has_error() || !stream.check_input(errors)) return nullptr;
        }
        result->entries.insert(std::move(key), std::move(values));
    }
    // A record without keys gives null although no error is added here, so null alone does not
    // mean that reading failed. from_json differs and returns an empty object for empty data.
    if (result->entries.empty()) return nullptr;
    return result;
}

// The variant name keeps apart what a JSON number alone may not, such as the int64 2 and the
// double 2.0.
nlohmann::json property_scalar_to_json(const PropertyScalar& value) {
    switch (value.index()) {
        case 0: return {{"value", std::get<0>(value)}, {"variant", "int64"}};
        case 1: return {{"value", double_to_json(std::get<1>(value))}, {"variant", "double"}};
        default: return {{"value", std::get<2>(value)}, {"variant", "string"}};
    }
}

nlohmann::json property_value_to_json(const PropertyValue& value) {
    switch (value.index()) {
        case 0: return property_scalar_to_json(std::get<0>(value));
        case 1: return property_scalar_to_json(std::get<1>(value));
        case 2: return property_scalar_to_json(std::get<2>(value));
        default: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : std::get<3>(value)) array.push_back(property_scalar_to_json(element));
            // The elements keep their own "value" and "variant" members inside the outer pair,
            // which is how property_value_from_json finds the type of each.
            return {{"value", std::move(array)}, {"variant", "array"}};
        }
    }
}

nlohmann::json Record<Properties>::to_json(Store&, const std::shared_ptr<Properties>& properties, ErrorHandler&) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& [key, values] : properties->entries) {
        nlohmann::json list = nlohmann::json::array();
        for (const PropertyValue& value : values) list.push_back(property_value_to_json(value));
        data.push_back({{"name", key}, {"values", std::move(list)}});
    }
    return {{"data", std::move(data)}, {"type", uint8_t(properties->store_type)}, {"type_version", "0.0"}};
}

// A scalar by its variant; an unknown variant gives the int64 0.
PropertyScalar property_scalar_from_json(const nlohmann::json& value, const std::string& variant) {
    if (variant == "int64") return read_json_member(value, "value", json_to_int64);
    if (variant == "double") return read_json_member(value, "value", json_to_double);
    if (variant == "string") return read_json_member(value, "value", json_to_string);
    return int64_t(0);
}

// Leaves out untouched when the variant is unknown, so the caller must give it a starting value.
void property_value_from_json(const nlohmann::json& value, PropertyValue& out) {
    const std::string variant = read_json_member(value, "variant", json_to_string);
    if (variant == "array") {
        PropertyArray array;
        read_json_member(value, "value", [&](const nlohmann::json& elements) {
            for (const auto& element : elements) {
                const std::string kind = read_json_member(element, "variant", json_to_string);
                // Elements go through the scalar reader, so an array inside an array is not
                // followed and becomes the int64 0.
                array.push_back(property_scalar_from_json(element, kind));
            }
            return true;
        });
        out = std::move(array);
    } else if (variant == "int64" || variant == "double" || variant == "string") {
        PropertyScalar scalar = property_scalar_from_json(value, variant);
        out = std::visit([](auto&& v) { return PropertyValue(std::move(v)); }, std::move(scalar));
    }
}

std::shared_ptr<Properties> Record<Properties>::from_json(const nlohmann::json& value, Store&, ErrorHandler& errors) {
    if (!check_json_type(value, uint8_t(StoreType::Properties), errors)) return nullptr;
    auto result = std::make_shared<Properties>();
    read_json_member(value, "data", [&](const nlohmann::json& data) {
        for (const auto& entry : data) {
            std::string key = read_json_member(entry, "name", json_to_string);
            PropertyValues values;
            read_json_member(entry, "values", [&](const nlohmann::json& items) {
                for (const auto& item : items) {
                    // This 0 is what remains in the list for an unknown variant; the entry is
                    // kept, so the values after it do not move up.
                    PropertyValue converted = int64_t(0);
                    property_value_from_json(item, converted);
                    values.push_back(std::move(converted));
                }
                return true;
            });
            result->entries.insert(std::move(key), std::move(values));
        }
        return true;
    });
    return result;
}

}  // namespace tessel
