// The steps of a query for ports and terminals by name through the reference hierarchy, and the
// lists a query fills.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class NamePattern;
class Port;
class Port3D;
class Terminal;

// One step: a whole-name pattern and an instance index. Index -1 selects every match; an index of
// 0 or more selects only the match with that instance number. The any-depth step lets the steps
// after it start at any depth of the hierarchy.
struct QueryItem {
    static constexpr int64_t any_depth_index = INT64_MIN;

    std::shared_ptr<const NamePattern> pattern;  // compiled once, shared by copies of the step
    int64_t index = -1;

    // A name step; a negative index is stored as -1, so that no step made here is the any-depth
    // step. Empty when the pattern is refused; `refusal`, when given, then holds the message (see
    // `refused_pattern_message`).
    static std::optional<QueryItem> named(std::string_view pattern, int64_t index = -1,
                                          std::string* refusal = nullptr);
    // The any-depth step: an empty pattern and `any_depth_index`.
    static QueryItem any_depth();

    bool is_any_depth() const { return index == any_depth_index; }
};

// What a query finds: new deep copies, placed in the coordinates of the object asked, in the order
// of discovery.
struct QueryResults {
    std::vector<std::shared_ptr<Port>> ports;
    std::vector<std::shared_ptr<Port3D>> ports3d;
    std::vector<std::shared_ptr<Terminal>> terminals;

    bool empty() const { return ports.empty() && ports3d.empty() && terminals.empty(); }
};

}  // namespace tessel
