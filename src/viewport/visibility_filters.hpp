// What a viewport request hides besides whole layers: cells, and single occurrences by their path.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel {

// Read from the request's arguments as given; the request code checks the indices against the
// scene. A reference path lists placement indices from the top cell down to the occurrence.
struct VisibilityFilters {
    std::vector<uint64_t> hidden_cells;
    std::vector<std::vector<uint64_t>> hidden_reference_paths;
};

}  // namespace tessel
