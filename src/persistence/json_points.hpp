// Point lists of JSON objects: written as a flat array of integers x0, y0, x1, y1, ...
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/vector.hpp"

namespace tessel {

// A flat array of integers x0, y0, x1, y1, ... (grid units).
nlohmann::json points_to_json(const std::vector<Vector2i>& points);
// Reads a flat array, or an array of [x, y] pairs (further elements of a pair ignored). A value
// that is not an array, or an empty array, gives no points; a lone last value of a flat array is
// ignored. Reals are truncated toward zero; numbers beyond the int64 range and values of other JSON
// types raise (the JSON store turns the exception into the read's error).
void points_from_json(const nlohmann::json& value, std::vector<Vector2i>& points);

}  // namespace tessel
