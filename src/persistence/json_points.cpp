// Flat JSON point arrays shared by polygons and paths.
#include "persistence/json_points.hpp"

#include <nlohmann/json.hpp>

#include "persistence/store.hpp"

namespace tessel {

// Each point adds its two coordinates in list order, so (1, 2) and (3, 4) become [1, 2, 3, 4]. No
// points give an empty array, not null.
nlohmann::json points_to_json(const std::vector<Vector2i>& points) {
    nlohmann::json array = nlohmann::json::array();
    array.get_ref<nlohmann::json::array_t&>().reserve(2 * points.size());
    for (const Vector2i& p : points) {
        array.push_back(p[0]);
        array.push_back(p[1]);
    }
    return array;
}

void points_from_json(const nlohmann::json& value, std::vector<Vector2i>& points) {
    points.clear();
    if (!value.is_array() || value.empty()) return;
    // The first element alone decides the form for the whole array; in the pair form a later plain
    // number makes `at(0)` raise.
    if (value.front().is_array()) {
        points.reserve(value.size());
        for (const nlohmann::json& pair : value)
            points.push_back({{json_to_int64(pair.at(0)), json_to_int64(pair.at(1))}});
        return;
    }
    points.reserve(value.size() / 2);
    // Testing `i + 1` keeps both indexes inside the array: five numbers give the points at 0 and
    // 2, and the fifth is not read.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2)
        points.push_back({{json_to_int64(value[i]), json_to_int64(value[i + 1])}});
}

}  // namespace tessel
