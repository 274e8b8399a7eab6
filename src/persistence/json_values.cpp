// Shared JSON value converters.
#include "persistence/json_values.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "persistence/store.hpp"

namespace tessel {

uint32_t json_to_uint32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return static_cast<uint32_t>(value.get<uint64_t>());
    return static_cast<uint32_t>(static_cast<uint64_t>(json_to_int64(value)));
}

uint32_t json_number_or_bool_to_uint32(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return json_to_uint32(value);
}

Vector2i json_to_point(const nlohmann::json& value) {
    return Vector2i{{json_to_int64(value.at(0)), json_to_int64(value.at(1))}};
}

nlohmann::json point_to_json(const Vector2i& point) { return nlohmann::json::array({point[0], point[1]}); }

nlohmann::json polarization_to_json(Polarization polarization) { return std::string(polarization_text(polarization)); }

Polarization polarization_from_json(const nlohmann::json& value) {
    if (!value.is_string()) return Polarization::none;
    return polarization_from_text(value.get_ref<const std::string&>());
}

}  // namespace tessel
