// Stored forms of LayerSpec: the vxf record and the JSON object.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/layer_spec.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 2;
constexpr auto kind = uint8_t(StoreType::LayerSpec);

enum Flag : uint8_t {
    conductive_flag = 1,
    device_marker_flag = 2,
    has_min_width = 4,
    has_min_spacing = 8,
};

// A length member: a JSON number (a fraction truncated); anything else raises.
int64_t json_length(const nlohmann::json& value) {
    if (!value.is_number()) throw std::runtime_error(std::string("Expected a number, found ") + value.type_name() + ".");
    return json_to_int64(value);
}

// The constructor and the setters refuse negative minimum lengths, and the vxf writer stores one as
// none (0); every reader reads one so, and a negative minimum never comes back.
void clear_negative_minimums(LayerSpec& s) {
    if (s.min_width < 0) s.min_width = 0;
    if (s.min_spacing < 0) s.min_spacing = 0;
}

}  // namespace

void Record<LayerSpec>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<LayerSpec>& spec,
                                  ErrorHandler& errors) {
    const LayerSpec& s = *spec;
    stream.write_record_header(out, spec, record_version, errors);
    uint8_t flags = 0;
    if (s.conductive) flags |= conductive_flag;
    if (s.device_marker) flags |= device_marker_flag;
    if (s.min_width > 0) flags |= has_min_width;
    if (s.min_spacing > 0) flags |= has_min_spacing;
    out.put(static_cast<char>(flags));
    write_varint32(out, s.layer.layer);
    write_varint32(out, s.layer.datatype);
    // A text holds at most 2^32 - 1 bytes; a longer description is cut there.
    write_vxf_string(out, std::string_view(s.description).substr(0, 0xFFFFFFFFull));
    out.write(reinterpret_cast<const char*>(s.color.data()), 4);
    out.put(static_cast<char>(static_cast<uint32_t>(s.pattern) & 0xFF));
    if (flags & has_min_width) write_signed_varint(out, s.min_width);
    if (flags & has_min_spacing) write_signed_varint(out, s.min_spacing);
}

std::shared_ptr<LayerSpec> Record<LayerSpec>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<LayerSpec>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    LayerSpec& s = *result;
    ByteReader& in = stream.input();
    const uint8_t version = stream.stored_version(kind);

    // Version 0 has no flags; version 1 has the two flags but no lengths.
    uint8_t flags = 0;
    if (version >= 1) flags = static_cast<uint8_t>(in.get());
    if (version < 2) flags &= conductive_flag | device_marker_flag;
    s.conductive = flags & conductive_flag;
    s.device_marker = flags & device_marker_flag;
    s.layer.layer = static_cast<uint32_t>(read_varint(in));
    s.layer.datatype = static_cast<uint32_t>(read_varint(in));
    if (!stream.check_input(errors) || !stream.read_text(s.description, errors)) return nullptr;
    for (uint8_t& channel : s.color) channel = static_cast<uint8_t>(in.get());
    s.pattern = LayerPattern(static_cast<uint8_t>(in.get()));
    // A byte that names no pattern is solid, as the JSON form reads (and writes) any unknown pattern.
    if (layer_pattern_name(s.pattern).empty()) s.pattern = LayerPattern::solid;
    if (flags & has_min_width) s.min_width = read_signed_varint(in);
    if (flags & has_min_spacing) s.min_spacing = read_signed_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    clear_negative_minimums(s);
    return result;
}

nlohmann::json Record<LayerSpec>::to_json(Store& store, const std::shared_ptr<LayerSpec>& spec, ErrorHandler& errors) {
    const LayerSpec& s = *spec;
    std::string_view pattern = layer_pattern_name(s.pattern);
    if (pattern.empty()) pattern = layer_pattern_name(LayerPattern::solid);
    return {{"color", nlohmann::json::array({s.color[0], s.color[1], s.color[2], s.color[3]})},
            {"conductive", s.conductive ? 1 : 0},
            {"description", s.description},
            {"device_marker", s.device_marker ? 1 : 0},
            {"layer", nlohmann::json::array({s.layer.layer, s.layer.datatype})},
            {"min_spacing", s.min_spacing},
            {"min_width", s.min_width},
            {"pattern", std::string(pattern)},
            {"properties", s.properties ? Record<Properties>::to_json(store, s.properties, errors) : nlohmann::json(nullptr)},
            {"type", uint8_t(s.store_type)},
            {"type_version", "0.0"}};
}

std::shared_ptr<LayerSpec> Record<LayerSpec>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<LayerSpec>();
    LayerSpec& s = *result;
    const nlohmann::json& layer = value.at("layer");
    s.layer.layer = json_number_or_bool_to_uint32(layer.at(0));
    s.layer.datatype = json_number_or_bool_to_uint32(layer.at(1));
    s.description = value.at("description").get<std::string>();
    const nlohmann::json& color = value.at("color");
    for (std::size_t i = 0; i < 4; ++i) s.color[i] = json_number_or_bool_to_byte(color.at(i));
    // A pattern that is no name of the table (a number included) is solid.
    const nlohmann::json& pattern = value.at("pattern");
    if (pattern.is_string()) layer_pattern_from_name(pattern.get_ref<const std::string&>(), s.pattern);
    if (auto it = value.find("conductive"); it != value.end()) s.conductive = bool_from_json(*it);
    if (auto it = value.find("device_marker"); it != value.end()) s.device_marker = bool_from_json(*it);
    if (auto it = value.find("min_width"); it != value.end()) s.min_width = json_length(*it);
    if (auto it = value.find("min_spacing"); it != value.end()) s.min_spacing = json_length(*it);
    clear_negative_minimums(s);
    if (!read_json_properties(value, store, s.properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
