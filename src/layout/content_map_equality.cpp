// Equality of maps of ports, 3D ports and terminals by name and of structures and labels by layer.
#include "layout/content_map_equality.hpp"

#include <algorithm>

#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/structure.hpp"
#include "layout/structure_equality.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

// Both null, or both present and equal by `equal`; one object is always equal to itself.
template <typename T, typename Equal>
bool held_equal(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b, Equal equal) {
    if (!a || !b) return !a && !b;
    return a == b || equal(*a, *b);
}

template <typename T>
bool held_equal(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return held_equal(a, b, [](const T& x, const T& y) { return x == y; });
}

// Same keys in the same order, and values equal key by key by `equal`.
template <typename Map, typename Equal>
bool keyed_maps_equal(const Map& a, const Map& b, Equal equal) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
               return x.first == y.first && equal(x.second, y.second);
           });
}

template <typename Map>
bool keyed_maps_equal(const Map& a, const Map& b) {
    return keyed_maps_equal(a, b, [](const auto& x, const auto& y) { return held_equal(x, y); });
}

// Lists compared element by element in order.
template <typename T, typename Equal>
bool lists_equal(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b, Equal equal) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
               return held_equal(x, y, equal);
           });
}

}  // namespace

bool port_maps_equal(const std::map<std::string, std::shared_ptr<Port>>& a,
                     const std::map<std::string, std::shared_ptr<Port>>& b) {
    return keyed_maps_equal(a, b);
}

bool port3d_maps_equal(const std::map<std::string, std::shared_ptr<Port3D>>& a,
                       const std::map<std::string, std::shared_ptr<Port3D>>& b) {
    return keyed_maps_equal(a, b);
}

bool terminal_maps_equal(const std::map<std::string, std::shared_ptr<Terminal>>& a,
                         const std::map<std::string, std::shared_ptr<Terminal>>& b) {
    return keyed_maps_equal(a, b);
}

bool structure_maps_equal(const std::map<Layer, std::vector<std::shared_ptr<Structure>>>& a,
                          const std::map<Layer, std::vector<std::shared_ptr<Structure>>>& b) {
    return keyed_maps_equal(a, b, [](const auto& x, const auto& y) {
        return lists_equal(x, y, [](const Structure& s, const Structure& t) { return structures_equal(s, t); });
    });
}

bool label_maps_equal(const std::map<Layer, std::vector<std::shared_ptr<Label>>>& a,
                      const std::map<Layer, std::vector<std::shared_ptr<Label>>>& b) {
    return keyed_maps_equal(a, b, [](const auto& x, const auto& y) {
        return lists_equal(x, y, [](const Label& s, const Label& t) { return s == t; });
    });
}

}  // namespace tessel
