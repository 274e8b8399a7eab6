// Port-mode names of S matrices: splitting a key into port and mode, and the sorted list of every
// port-mode name that fixes the dense row and column order.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "network/s_matrix.hpp"

namespace tessel {

PortModeName split_port_mode(const std::string& name) {
    // The first and the last character are never the separator, so a text of fewer than three
    // characters cannot carry a mode.
    if (name.size() < 3) return {name, std::nullopt};
    std::size_t at = name.size() - 2;
    while (at > 0 && name[at] != '@') --at;
    if (at == 0) return {name, std::nullopt};
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return {name, std::nullopt};
    uint64_t mode = 0;
    auto [end, error] = std::from_chars(first, last, mode);
    if (error != std::errc() || end != last) return {name, std::nullopt};
    return {name.substr(0, at), mode};
}

namespace {

// Largest mode index per port name over the element keys; a name whose keys carry no numbered
// mode counts as index -1, below every numbered one.
class ModeIndexTable {
public:
    explicit ModeIndexTable(const std::map<PortModeKey, ComplexSequence>& elements) {
        for (const auto& entry : elements) {
            note(entry.first.first);
            note(entry.first.second);
        }
    }

    // The mode count of a port without port object: one more than its largest index; a port that
    // no key names is entered with index 0 and has one mode.
    uint64_t count(const std::string& port) {
        const Index& index = largest.try_emplace(port, Index{true, 0}).first->second;
        return index.numbered ? index.value + 1 : 0;
    }

private:
    struct Index {
        bool numbered;
        uint64_t value;
        bool operator>(const Index& other) const {
            return numbered && (!other.numbered || value > other.value);
        }
    };

    void note(const std::string& key) {
        PortModeName split = split_port_mode(key);
        Index index{split.mode.has_value(), split.mode.value_or(0)};
        auto [it, added] = largest.try_emplace(std::move(split.port), index);
        if (!added && index > it->second) it->second = index;
    }

    std::unordered_map<std::string, Index> largest;
};

void append_modes(std::vector<std::string>& names, const std::string& port, uint64_t count) {
    if (count == 0) {
        names.push_back(port);
        return;
    }
    for (uint64_t mode = 0; mode < count; ++mode) names.push_back(port + '@' + std::to_string(mode));
}

}  // namespace

std::vector<std::string> SMatrix::port_mode_names() const {
    ModeIndexTable table(elements);
    std::vector<std::string> names;
    for (const auto& [name, port] : ports)
        append_modes(names, name, port ? uint64_t{port->spec->num_modes} : table.count(name));
    for (const auto& [name, port] : ports_3d)
        append_modes(names, name, port ? uint64_t{port->mode->num_modes()} : table.count(name));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tessel
