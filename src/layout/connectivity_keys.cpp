// Small helpers of connectivity extraction: layer text, net terminal order, cache-key bytes,
// port orders by centre and layer-pair lookup.
#include "layout/component.hpp"

#include <tuple>

#include "core/cache_key_bytes.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"

namespace tessel {

std::ostream& write_layer(std::ostream& out, const Layer& layer) { return out << layer_pair_text(layer); }

bool net_terminal_less(const NetTerminalKey& a, const NetTerminalKey& b) {
    // Plain terminals first; the boundary's all-ones instance sorts after every instance.
    if (a.port_owned != b.port_owned) return !a.port_owned;
    // Plain terminals are ordered without their port name, so two that differ only there count as
    // equivalent.
    if (!a.port_owned) return std::tie(a.instance, a.terminal_name) < std::tie(b.instance, b.terminal_name);
    return std::tie(a.instance, a.terminal_name, a.port_name) < std::tie(b.instance, b.terminal_name, b.port_name);
}

void append_key_u64(std::string& key, uint64_t value) { append_key_bytes(key, value); }

// The length goes first so that neighbouring strings cannot run together: "ab" then "c" and "a"
// then "bc" have the same characters but give different keys.
void append_key_string(std::string& key, const std::string& text) {
    append_key_u64(key, text.size());
    key += text;
}

void append_key_layer(std::string& key, const Layer& layer) {
    append_key_u64(key, layer.layer);
    append_key_u64(key, layer.datatype);
}

// Both pointers must be non-null. Ports with the same centre are equivalent here, so a sort that
// is not stable may leave them in either order.
bool port_center_less(const std::shared_ptr<Port>& a, const std::shared_ptr<Port>& b) {
    return std::tie(a->center[0], a->center[1]) < std::tie(b->center[0], b->center[1]);
}

bool port3d_center_less(const std::shared_ptr<Port3D>& a, const std::shared_ptr<Port3D>& b) {
    return std::tie(a->center[0], a->center[1], a->center[2]) < std::tie(b->center[0], b->center[1], b->center[2]);
}

// The set must hold its pairs with the smaller layer first; the arguments may come in either
// order. A layer paired with itself is answered false without a lookup.
bool layer_pair_set_contains(const std::set<std::pair<Layer, Layer>>& set, const Layer& a, const Layer& b) {
    if (a == b) return false;
    return set.contains(a < b ? std::pair{a, b} : std::pair{b, a});
}

}  // namespace tessel
