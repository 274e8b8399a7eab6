// Stacking instance MNA matrices onto shared nodes: net validation, the node map and the summing.
#include "circuit/connection/mna_assembly.hpp"

#include <algorithm>
#include <complex>
#include <set>
#include <string>
#include <utility>

#include "core/error_handler.hpp"

namespace tessel {

namespace {

// Nets of instance terminals become named nodes, and the instances' matrices are then summed onto
// those nodes. `resolve_net_terminals` checks the nets and calls `build_node_map`, which groups
// connected terminals with `TerminalGroups` and names a group after its least boundary name, or
// after its root terminal when it has none. `assemble_netlist_mna` takes the resulting node and
// alias maps, stamps the instances in index order, adds the shorts for aliases and lastly drops
// nodes without elements. The separator keeps generated names apart from boundary names, which may
// not contain it.
constexpr char group_separator = '\x1d';

// Union-find over instance terminals; every root is the least member of its group.
class TerminalGroups {
public:
    // An unknown key is added as its own root, so looking a terminal up also registers it.
    MnaTerminal find(const MnaTerminal& key) {
        auto [it, inserted] = parent_.try_emplace(key, key);
        if (inserted) return key;
        MnaTerminal root = it->second;
        while (true) {
            const MnaTerminal& next = parent_.at(root);
            if (next == root) break;
            root = next;
        }
        // Path compression: everything passed on the way points at the root.
        MnaTerminal current = key;
        while (!(current == root)) {
            MnaTerminal& link = parent_.at(current);
            // Copied before the link is overwritten: `link` refers into the map, and the walk
            // still needs the old parent.
            MnaTerminal next = link;
            link = root;
            current = std::move(next);
        }
        return root;
    }

    void unite(const MnaTerminal& a, const MnaTerminal& b) {
        MnaTerminal ra = find(a);
        MnaTerminal rb = find(b);
        if (ra == rb) return;
        // The lesser root wins. Boundary terminals sort after real instances, so a group with any
        // instance terminal has one as its root: uniting (boundary, "in") with (2, "p") gives (2,
        // "p").
        if (ra < rb) {
            parent_[rb] = std::move(ra);
        } else {
            parent_[ra] = std::move(rb);
        }
    }

private:
    std::map<MnaTerminal, MnaTerminal> parent_;
};

// Root (2, "p") gives "2", the separator, "p". Groups have distinct roots, so their internal names
// differ too.
std::string internal_node_name(const MnaTerminal& root) {
    std::string name = std::to_string(root.instance);
    name += group_separator;
    name += root.terminal;
    return name;
}

// Starts with the separator where an internal node name starts with a digit, so the two kinds
// cannot collide.
std::string branch_name(const std::string& alias) {
    std::string name(1, group_separator);
    name += 'I';
    name += alias;
    return name;
}

using Values = std::vector<std::complex<double>>;

bool same_grid(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact, without tolerance. A NaN equals nothing, so a grid holding one fails even against
        // its own copy.
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

// Adds one instance's elements onto the result; false after reporting.
bool stamp_instance(const MNAMatrix& instance, size_t index, const MnaNodeMap& node_map, MNAMatrix& result,
                    ErrorHandler& errors) {
    // A failure part way leaves `result` partly filled, so the caller has to discard it.
    const size_t count = result.frequencies.size();
    const std::string number = std::to_string(index);
    if (!same_grid(instance.frequencies, result.frequencies)) {
        errors.error("Instance " + number + " frequencies differ from instance 0; all instances must share a grid.");
        return false;
    }
    // Points at the names inside `node_map`, which stays unchanged during the call.
    std::map<std::string, const std::string*> nodes;
    for (const auto& [terminal, object] : instance.terminals) {
        const auto found = node_map.find(MnaTerminal{index, terminal});
        if (found == node_map.end()) {
            errors.error("Terminal '" + terminal + "' of instance " + number + " is missing from the node map.");
            return false;
        }
        nodes.emplace(terminal, &found->second);
        // The first terminal stamped on a node supplies its object; later terminals on that node
        // leave it in place.
        result.terminals.try_emplace(found->second, object);
    }
    for (const auto& [key, values] : instance.elements) {
        const auto row = nodes.find(key.first);
        const auto column = nodes.find(key.second);
        if (row == nodes.end() || column == nodes.end()) {
            errors.error("Instance " + number + " has a stamp on an unregistered terminal.");
            return false;
        }
        // Checked before the sum below, which reads `count` values from the element without
        // looking at its size.
        if (values.size() != count) {
            errors.error("Instance " + number + " MNA element ('" + key.first + "', '" + key.second + "') has " +
                         std::to_string(values.size()) + " values for " + std::to_string(count) + " frequencies.");
            return false;
        }
        // A new cell starts as zeros and later stamps add to it. Terminals of one instance may
        // share a node: stamps g, -g, -g, g between two terminals both on node "n" all land in
        // ("n", "n") and cancel to zero, but the cell remains.
        auto [target, inserted] =
            result.elements.try_emplace(MNAMatrix::Key(*row->second, *column->second), count, std::complex<double>());
        for (size_t i = 0; i < count; ++i) target->second[i] += values[i];
    }
    return true;
}

// An ideal zero-volt source between each alias and its canonical node, its current the branch
// variable; aliases whose canonical node carries no instance terminal are skipped.
void add_alias_shorts(const MnaAliasMap& aliases, MNAMatrix& result) {
    const size_t count = result.frequencies.size();
    for (const auto& [alias, canonical] : aliases) {
        if (!result.terminals.contains(canonical)) continue;
        const std::string branch = branch_name(alias);
        result.terminals.try_emplace(alias, nullptr);
        result.terminals.try_emplace(branch, nullptr);
        // Keys are (row, column). The branch row reads V(alias) - V(canonical) = 0, and the branch
        // column puts the source current into the alias row with +1 and into the canonical row
        // with -1.
        const Values plus(count, std::complex<double>(1.0, 0.0));
        const Values minus(count, std::complex<double>(-1.0, 0.0));
        result.elements[{alias, branch}] = plus;
        result.elements[{branch, alias}] = plus;
        result.elements[{canonical, branch}] = minus;
        result.elements[{branch, canonical}] = minus;
    }
}

// A node without elements would have an empty row and column. An element of zeros still counts as
// use, and so do the alias shorts, which is why this runs after they are added.
void drop_unused_nodes(MNAMatrix& result) {
    std::set<std::string> used;
    for (const auto& [key, values] : result.elements) {
        used.insert(key.first);
        used.insert(key.second);
    }
    std::erase_if(result.terminals, [&](const auto& entry) { return !used.contains(entry.first); });
}

}  // namespace

// Checks instance members first, then boundary names, and changes the maps only when both passes
// succeed.
bool resolve_net_terminals(const std::vector<MnaNet>& nets, const std::vector<std::vector<std::string>>& terminals,
                           MnaNodeMap& node_map, MnaAliasMap& aliases, ErrorHandler& errors) {
    for (const MnaNet& net : nets) {
        for (const MnaTerminal& member : net) {
            if (member.instance == mna_boundary_index) continue;
            if (member.instance >= terminals.size()) {
                errors.error("A net refers to an invalid instance.");
                return false;
            }
            const std::vector<std::string>& names = terminals[member.instance];
            if (std::find(names.begin(), names.end(), member.terminal) == names.end()) {
                errors.error("A net references terminal '" + member.terminal + "' on reference " +
                             std::to_string(member.instance) + ", which has no such terminal.");
                return false;
            }
        }
    }
    for (const MnaNet& net : nets) {
        for (const MnaTerminal& member : net) {
            if (member.instance != mna_boundary_index) continue;
            if (member.terminal.find(group_separator) != std::string::npos) {
                errors.error(
                    "A boundary terminal name may not contain the group separator control character (\\x1d).");
                return false;
            }
        }
    }
    // Built on the side, so a failure above leaves both maps as they were.
    MnaAliasMap new_aliases;
    // The node map is replaced as a whole, while aliases are merged: one already present keeps its
    // canonical name.
    node_map = build_node_map(nets, terminals, new_aliases);
    for (auto& [alias, canonical] : new_aliases) aliases.try_emplace(alias, std::move(canonical));
    return true;
}

MnaNodeMap build_node_map(const std::vector<MnaNet>& nets, const std::vector<std::vector<std::string>>& terminals,
                          MnaAliasMap& aliases) {
    TerminalGroups groups;
    // Registers terminals that are in no net as well; they form groups of their own.
    for (size_t i = 0; i < terminals.size(); ++i) {
        for (const std::string& name : terminals[i]) groups.find(MnaTerminal{i, name});
    }
    for (const MnaNet& net : nets) {
        // Joining to the first member is enough to connect the net. Nets of zero or one member
        // unite nothing.
        for (size_t k = 1; k < net.size(); ++k) groups.unite(net[0], net[k]);
    }
    // Keyed by root, so it can be filled only after all nets are united; an earlier root could
    // still change.
    std::map<MnaTerminal, std::set<std::string>> boundary_names;
    for (const MnaNet& net : nets) {
        for (const MnaTerminal& member : net) {
            if (member.instance == mna_boundary_index) boundary_names[groups.find(member)].insert(member.terminal);
        }
    }
    // The names are sorted, so for "A", "B" and "C" on one group "A" is canonical, and "B" and "C"
    // become aliases of it.
    for (const auto& [root, names] : boundary_names) {
        const std::string& canonical = *names.begin();
        for (auto it = std::next(names.begin()); it != names.end(); ++it) aliases.try_emplace(*it, canonical);
    }

    MnaNodeMap node_map;
    for (size_t i = 0; i < terminals.size(); ++i) {
        for (const std::string& name : terminals[i]) {
            MnaTerminal key{i, name};
            const MnaTerminal root = groups.find(key);
            const auto named = boundary_names.find(root);
            // With (0, "p") and (1, "q") joined and no boundary name, both get the internal name
            // of (0, "p"); with boundary names "A" and "B" both get "A".
            std::string node = named != boundary_names.end() ? *named->second.begin() : internal_node_name(root);
            node_map.try_emplace(std::move(key), std::move(node));
        }
    }
    for (const MnaNet& net : nets) {
        for (const MnaTerminal& member : net) {
            // A boundary member maps to its own name, even when that is an alias, so the alias
            // remains a node of its own for the short to join.
            if (member.instance == mna_boundary_index) node_map.try_emplace(member, member.terminal);
        }
    }
    return node_map;
}

std::shared_ptr<MNAMatrix> assemble_netlist_mna(const std::vector<std::shared_ptr<MNAMatrix>>& instances,
                                                const MnaNodeMap& node_map, const MnaAliasMap& aliases,
                                                ErrorHandler& errors) {
    if (instances.empty()) {
        errors.error("Cannot assemble an MNA matrix from zero instances.");
        return nullptr;
    }
    if (!instances[0]) {
        errors.error("Null MNA matrix for instance 0.");
        return nullptr;
    }
    auto result = std::make_shared<MNAMatrix>();
    // Instance 0 sets the grid that the others must match, hence its null check ahead of the loop.
    result->frequencies = instances[0]->frequencies;
    for (size_t i = 0; i < instances.size(); ++i) {
        if (!instances[i]) {
            errors.error("Null MNA matrix for instance " + std::to_string(i) + ".");
            return nullptr;
        }
        if (!stamp_instance(*instances[i], i, node_map, *result, errors)) return nullptr;
    }
    add_alias_shorts(aliases, *result);
    drop_unused_nodes(*result);
    return result;
}

}  // namespace tessel
