// The one rule by which receivers of reader events give every cell a name no other cell has.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessel::layout {

// `name` itself the first time it is asked for; after that `name` + "_DUPLICATE_" + the next number
// whose text is not in `used`. The number belongs to the name as read (`counters`) and stays past
// the numbers skipped, so A, A_DUPLICATE_1, A names the third cell A_DUPLICATE_2. The result is
// entered into `used`.
std::string take_unique_name(const std::string& name, std::unordered_map<std::string, uint64_t>& counters,
                             std::unordered_set<std::string>& used);

}  // namespace tessel::layout
