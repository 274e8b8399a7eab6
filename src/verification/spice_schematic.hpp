// The SPICE schematic of an exported component hierarchy, written for an LVS comparison: one
// subcircuit per component, one instance line per placed component with pins, nodes from the
// component's netlist, and the placement of every written instance recorded on the side.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "layout/component.hpp"

namespace tessel {

struct ErrorHandler;

// A pin of a subcircuit's node bookkeeping: instance -1 stands for the component itself (its own
// pins and boundary terminals), any other value is a netlist instance index.
struct PinKey {
    int64_t instance = -1;
    std::string name;
    friend auto operator<=>(const PinKey&, const PinKey&) = default;
    friend bool operator==(const PinKey&, const PinKey&) = default;
};

// The nodes of one subcircuit: a union-find over pin keys. All joins are meant to happen before the
// first `node_name`, so that every node holding a pin of the component is named after its first
// pin and the other nodes are numbered in order of first use.
class NodeTable {
public:
    // Adds the upper-cased pin name; false when it is there already (two pins differing only in
    // case would become one SPICE name).
    bool add_pin_name(const std::string& upper_name);
    // The root index of the key's set; an unknown key becomes a set of its own.
    std::size_t find(const PinKey& key);
    // Joins the two sets: the root of `a` takes the root of `b` as its parent.
    void join(const PinKey& a, const PinKey& b);
    // The node name of the key's set: a pin name of the component when one of its pins is the
    // first key asked for there, otherwise "N<k>" with k counting from 1, skipping pin names.
    const std::string& node_name(const PinKey& key);

private:
    struct KeyHash {
        std::size_t operator()(const PinKey& key) const noexcept;
    };

    // Hashed rather than ordered: set indices follow first sight, so the order of the keys never
    // shows, and a large subcircuit spends its time on string comparisons otherwise.
    std::unordered_map<PinKey, std::size_t, KeyHash> keys_;
    std::vector<std::size_t> parents_;
    std::vector<std::string> node_names_;  // by set index; empty until the set, a root, is named
    std::set<std::string> pin_names_;      // upper-cased
    uint64_t counter_ = 0;
};

// Whether `name` may stand in a SPICE file as written: not empty, no white space, '=', '"' or "'",
// and not starting with '*' or ';' (which would make the line a comment). A refused name is
// reported as `subject` followed by the reason.
bool check_spice_name(std::string_view name, std::string_view subject, ErrorHandler& errors);

// True when the component was built by one of the package's routing functions: a route is written
// as a plain wire, not as a subcircuit.
bool is_parametric_route(const Component& component);

// The pins of a subcircuit: planar port names, then terminal names, each in name order.
std::vector<std::string> component_pin_names(const Component& component);

// The state of one schematic write. The export map, schematic data and error collector belong to
// the caller and must outlive the writer; `python_error` is handed to netlist extraction as it is.
class SpiceSchematicWriter {
public:
    SpiceSchematicWriter(const Component::ExportMap& export_map, nlohmann::json& schematic_data, bool* python_error,
                         ErrorHandler& errors);

    // Writes the subcircuits of `component` (an exported one) and of everything it references, each
    // once, referenced ones first. False after reporting an error.
    bool write_subcircuit(const Component& component);

    const std::string& output() const { return output_; }

private:
    // The subcircuit block of one component whose references are written already.
    bool write_block(const Component& component);

    const Component::ExportMap& export_map_;
    nlohmann::json& schematic_data_;
    bool* python_error_;
    ErrorHandler& errors_;
    std::string output_;
    std::unordered_set<const Component*> written_;
    std::unordered_map<std::string, std::string> names_;  // upper-cased subcircuit name -> name written
};

// Writes the SPICE schematic of `components` (the export list; the first one is the top) to
// `file_name`, replacing the file only once everything was written, and records the instance
// placements of every written subcircuit in `schematic_data` (made an object when null). False
// after reporting an error; no file is written then.
bool write_spice_schematic(const std::string& file_name, const Component::ExportList& components,
                           const Component::ExportMap& export_map, nlohmann::json& schematic_data, bool* python_error,
                           ErrorHandler& errors);

}  // namespace tessel
