// Unique cell names for the receivers of reader events.
#include "layout_io/unique_names.hpp"

namespace tessel::layout {

std::string take_unique_name(const std::string& name, std::unordered_map<std::string, uint64_t>& counters,
                             std::unordered_set<std::string>& used) {
    uint64_t& counter = counters[name];
    std::string unique = name;
    // A name read for the first time can already be taken: after A, A the name A_DUPLICATE_1 is in
    // `used`, and reading it gives A_DUPLICATE_1_DUPLICATE_1.
    if (counter != 0 || used.count(name) > 0) {
        do {
            ++counter;
            unique = name + "_DUPLICATE_" + std::to_string(counter);
        } while (used.count(unique) > 0);
    }
    used.insert(unique);
    return unique;
}

}  // namespace tessel::layout
