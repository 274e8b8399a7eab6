// The order in which batch routing takes its nets: input order, or grouped by the device side the
// nets end at with the group holding the shortest net first.
#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>

#include "core/error_handler.hpp"
#include "layout/reference.hpp"
#include "routing/batch_router.hpp"

namespace tessel {

namespace {

// Nets ending at one side of one repetition element of one reference object form a group; the
// reference takes part by identity, so two equal placements are two devices.
struct NetGroupKey {
    int32_t outward_angle = 0;  // multiple of 45 in [0, 360)
    uint64_t repetition_index = 0;
    const Reference* reference = nullptr;  // borrowed from the net's target end

    friend bool operator<(const NetGroupKey& a, const NetGroupKey& b) {
        // Pointer values as integers: the built-in order of unrelated pointers is unspecified.
        const auto address = [](const Reference* r) { return reinterpret_cast<std::uintptr_t>(r); };
        return std::make_tuple(address(a.reference), a.repetition_index, a.outward_angle) <
               std::make_tuple(address(b.reference), b.repetition_index, b.outward_angle);
    }
};

struct NetGroupStats {
    int64_t mean_source_x = 0;
    int64_t mean_source_y = 0;
    double min_squared_length = 0.0;
    uint64_t min_key = 0;
};

using NetGroupMap = std::map<NetGroupKey, NetGroupStats>;

NetGroupKey group_key(const BatchRouterNet& net) {
    const int32_t outward = snap_orientation(net.route_ports[1].input_direction + 180.0).orientation;
    return {outward, net.ends[1].repetition_index, net.ends[1].reference.get()};
}

// The differences are taken wide: two int64 coordinates may lie more than the int64 range apart.
double squared_length(const BatchRouterNet& net) {
    const double dx = double(__int128(net.route_ports[0].center[0]) - net.route_ports[1].center[0]);
    const double dy = double(__int128(net.route_ports[0].center[1]) - net.route_ports[1].center[1]);
    return dx * dx + dy * dy;
}

// Manhattan distance from the net's target to its group's mean source point; wide so that
// coordinates near the ends of the int64 range cannot overflow it.
__int128 distance_to_sources(const BatchRouterNet& net, const NetGroupStats& stats) {
    const __int128 dx = __int128(net.route_ports[1].center[0]) - stats.mean_source_x;
    const __int128 dy = __int128(net.route_ports[1].center[1]) - stats.mean_source_y;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

NetGroupMap group_statistics(const std::vector<BatchRouterNet>& nets) {
    struct Sums {
        __int128 x = 0;
        __int128 y = 0;
        int64_t count = 0;
        double min_squared_length = 0.0;
        uint64_t min_key = 0;
    };
    std::map<NetGroupKey, Sums> sums;
    for (const BatchRouterNet& net : nets) {
        Sums& s = sums[group_key(net)];
        const double length = squared_length(net);
        if (s.count == 0 || length < s.min_squared_length) s.min_squared_length = length;
        if (s.count == 0 || net.key < s.min_key) s.min_key = net.key;
        s.x += net.route_ports[0].center[0];
        s.y += net.route_ports[0].center[1];
        ++s.count;
    }
    NetGroupMap stats;
    for (const auto& [key, s] : sums) {
        // __int128 division truncates toward zero, as the mean is defined; the mean of int64
        // values fits int64.
        stats.emplace(key, NetGroupStats{int64_t(s.x / s.count), int64_t(s.y / s.count), s.min_squared_length,
                                         s.min_key});
    }
    return stats;
}

}  // namespace

void sort_nets_by_target_group(std::vector<BatchRouterNet>& nets) {
    const NetGroupMap stats = group_statistics(nets);
    auto net_order_less = [&stats](const BatchRouterNet& a, const BatchRouterNet& b) {
        const NetGroupStats& sa = stats.at(group_key(a));
        const NetGroupStats& sb = stats.at(group_key(b));
        if (sa.min_squared_length != sb.min_squared_length) return sa.min_squared_length < sb.min_squared_length;
        if (sa.min_key != sb.min_key) return sa.min_key < sb.min_key;
        const __int128 da = distance_to_sources(a, sa);
        const __int128 db = distance_to_sources(b, sb);
        if (da != db) return da < db;
        return a.key < b.key;
    };
    std::stable_sort(nets.begin(), nets.end(), net_order_less);
}

void BatchRouter::order_nets(bool net_reorder) {
    if (net_reorder) {
        // Groups are formed from the moved ports. A failure here is reported again by the routing
        // run, which repeats the adjustment with its own handler; until then the order stays.
        ErrorHandler congestion_errors;
        if (!avoid_port_congestion(congestion_errors)) return;
        sort_nets_by_target_group(nets);
    } else {
        std::stable_sort(nets.begin(), nets.end(),
                         [](const BatchRouterNet& a, const BatchRouterNet& b) { return a.key < b.key; });
    }
    reindex_nets();
}

}  // namespace tessel
