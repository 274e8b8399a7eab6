// The outcome of routing one net: the route as grid states and placed sections, the figures of the
// search that found it, and the nets that stood in its way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/port.hpp"
#include "routing/routing_grid.hpp"

namespace tessel {

class Reference;

// Kind of a route event, and of the section a stamp is built for; values above 4 stand for a plain
// route section there.
enum class PathEventKind : uint8_t { endpoint = 0, bend90 = 1, bend45 = 2, crossing = 3, s_bend = 4 };

// Kind of a search move; indexes the candidate counters. No generator makes `long_straight`.
enum class MoveKind : int32_t { straight = 0, long_straight = 1, bend90 = 2, bend45 = 3, crossing = 4, s_bend = 5 };

inline constexpr std::size_t move_kind_count = 6;

// Copies share the reference.
struct PathEvent {
    // The placed section; for `endpoint` a reference to no component at the route's end.
    std::shared_ptr<Reference> reference;
    PathEventKind kind = PathEventKind::endpoint;
    // Key of the crossed net for `crossing`, -1 for bends and S bends, 0 for `endpoint`.
    int64_t crossed_net = 0;
};

// Copies, moves and assignments are member-wise: ports are copied as values (new identities),
// events share their references. Durations are microseconds of the steady clock, truncated.
struct OpticalRouterResult {
    bool success = false;
    uint64_t net_key = 0;
    std::optional<Port> source_port;
    std::optional<Port> target_port;
    std::vector<PathEvent> events;
    std::vector<RoutingState> states;
    std::vector<uint64_t> blocking_nets;   // ascending
    std::vector<uint64_t> violating_nets;  // ascending, no duplicates
    int32_t iterations = 0;
    int32_t num_crossings = 0;
    int32_t num_bends_90 = 0;
    int32_t num_bends_45 = 0;
    double total_cost = 0.0;
    int64_t route_time_us = 0;
    int64_t setup_time_us = 0;
    int64_t search_time_us = 0;
    int64_t reconstruct_time_us = 0;
    int64_t graph_nodes = 0;
    int64_t queue_pushes = 0;
    int64_t max_queue_size = 0;
    int64_t stale_queue_pops = 0;
    int64_t dominated_candidates = 0;
    int64_t crossing_limit_candidates = 0;
    std::array<int64_t, move_kind_count> candidate_counts{};  // indexed by MoveKind
    std::array<int64_t, move_kind_count> accepted_counts{};
    std::string failure_message;  // empty on success

    OpticalRouterResult();
    OpticalRouterResult(const OpticalRouterResult&);
    OpticalRouterResult(OpticalRouterResult&&) noexcept;
    OpticalRouterResult& operator=(const OpticalRouterResult&);
    OpticalRouterResult& operator=(OpticalRouterResult&&) noexcept;
    ~OpticalRouterResult();
};

// Dictionary keys of `candidate_counts` and `accepted_counts`, in MoveKind order.
extern const std::array<const char*, move_kind_count> candidate_count_keys;
extern const std::array<const char*, move_kind_count> accepted_count_keys;

// Steady-clock nanoseconds to microseconds, truncated toward zero.
constexpr int64_t duration_us(int64_t nanoseconds) { return nanoseconds / 1000; }

}  // namespace tessel
