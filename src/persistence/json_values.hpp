// Readers and writers of small JSON values shared by several stored kinds: 32-bit counts, points
// and polarization texts.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "layout/polarization.hpp"
#include "core/vector.hpp"

namespace tessel {

// A JSON number kept in 32 bits (higher bits dropped); fractions are truncated and numbers beyond
// the 64-bit range raise, as for `json_to_int64`; other values raise the library's type error.
uint32_t json_to_uint32(const nlohmann::json& value);
// The same, also taking the booleans false and true as 0 and 1 (layer numbers and colour bytes of
// layer specifications and technologies).
uint32_t json_number_or_bool_to_uint32(const nlohmann::json& value);
// Elements 0 and 1 of an array as integers (further elements ignored).
Vector2i json_to_point(const nlohmann::json& value);
nlohmann::json point_to_json(const Vector2i& point);

// "TE", "TM", or "" for every other code.
nlohmann::json polarization_to_json(Polarization polarization);
// The texts "TE" and "TM"; any other value, text or not, is no polarization.
Polarization polarization_from_json(const nlohmann::json& value);

}  // namespace tessel
