// The common bend count and target that let every route of an "equal"-contract group end with as
// many bends as the others, reached by inserts alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/insert_formulas.hpp"

namespace tessel {

// One route of the group: its objective value (um) and its count of 90-degree bends.
struct CensusNet {
    double length = 0.0;
    int64_t bends = 0;
};

// What every route must become. Refusals are results: `handled` false with the reason in `notes`
// and every other field left at its default.
struct CensusPlan {
    bool handled = false;
    std::string notes;  // "bend_count K=<K> T=<T>" when handled, else the reason
    int32_t bend_count = 0;  // the common bend count K
    double target = 0.0;     // the common target T, um
    std::vector<int32_t> added_bends;  // per route, K minus its bends
};

// Finds the smallest K on the ladder b_max, b_max + 2, ..., b_max + 12 (b_max the largest bend
// count) that every route reaches with one insert (a shortfall of 0, 6 or a positive multiple of
// 4), and the target T that the longest route after its least insert sets, such that every route
// that takes no insert already lies within `tolerance` of T. A pure planner: nothing is changed
// and nothing is reported as an error.
CensusPlan bend_count(const std::vector<CensusNet>& nets, const InsertGeometry& geometry, double tolerance);

}  // namespace tessel
