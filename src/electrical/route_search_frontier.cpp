// Label store, dominance pruning and heap order of the electrical route search.
#include "electrical/route_search_frontier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "electrical/electrical_predicates.hpp"
#include "electrical/electrical_router.hpp"

namespace tessel {

namespace {

constexpr double root_two = 1.4142135623730951;

int64_t magnitude_difference(int64_t a, int64_t b) {
    // Saturates rather than wrapping for coordinates far apart.
    int64_t d = 0;
    if (__builtin_sub_overflow(a, b, &d)) return std::numeric_limits<int64_t>::max();
    if (d == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
    return d < 0 ? -d : d;
}

// "Comes out later", the order std::push_heap needs to keep the first entry on top.
bool heap_less(const SearchHeapEntry& a, const SearchHeapEntry& b) { return heap_entry_before(b, a); }

}  // namespace

int64_t track_run_length(const ElectricalTrack& track, const Vector2i& p, const Vector2i& q) {
    if (!track.diagonal()) return saturating_add(magnitude_difference(q[0], p[0]), magnitude_difference(q[1], p[1]));
    const double length = std::ceil(static_cast<double>(magnitude_difference(q[0], p[0])) * root_two);
    if (length >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(length);
}

bool heap_entry_before(const SearchHeapEntry& a, const SearchHeapEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.key < b.key;
}

RouteSearch::RouteSearch(const ElectricalRouter& router_)
    : router(router_), positions(router_.tracks.size()) {}

void RouteSearch::add_label(uint64_t t, const Vector2i& p, int64_t cost, int64_t parent, int64_t via) {
    if (t >= router.tracks.size()) return;
    if (positions.size() < router.tracks.size()) positions.resize(router.tracks.size());
    const ElectricalTrack& track = router.tracks[t];
    const int64_t key = track.orientation == 1 ? p[1] : p[0];
    auto run = [&](const Vector2i& q) { return track_run_length(track, p, q); };
    auto& index = positions[t];
    enum class Outcome { refused, retired, stop, pass };
    auto judge = [&](std::multimap<int64_t, int64_t>::iterator entry) {
        SearchLabel& other = labels[static_cast<size_t>(entry->second)];
        const int64_t d = run(other.point);
        if (cost >= saturating_add(other.cost, d)) return Outcome::refused;
        if (other.cost >= saturating_add(cost, d)) {
            other.cost = -1;
            return Outcome::retired;
        }
        return track.line_constant(other.point) == track.offset ? Outcome::stop : Outcome::pass;
    };
    for (auto entry = index.lower_bound(key); entry != index.end();) {
        const Outcome outcome = judge(entry);
        if (outcome == Outcome::refused) return;
        if (outcome == Outcome::retired) {
            entry = index.erase(entry);
            continue;
        }
        if (outcome == Outcome::stop) break;
        ++entry;
    }
    for (auto entry = index.lower_bound(key); entry != index.begin();) {
        --entry;
        const Outcome outcome = judge(entry);
        if (outcome == Outcome::refused) return;
        if (outcome == Outcome::retired) {
            entry = index.erase(entry);
            continue;
        }
        if (outcome == Outcome::stop) break;
    }
    const int64_t label = static_cast<int64_t>(labels.size());
    labels.push_back(SearchLabel{t, p, cost, parent, via});
    index.emplace(key, label);  // after the entries of an equal key
    const Box2i from = router.diagonal ? Box2i{p, p}
                                       : Box2i{{{track.x_min, track.y_min}}, {{track.x_max, track.y_max}}};
    const int64_t bound = distance_lower_bound(from, target, target_boxes, router.diagonal);
    push(SearchHeapEntry{saturating_add(cost, bound), cost, static_cast<uint64_t>(label)});
}

void RouteSearch::push(const SearchHeapEntry& entry) {
    heap.push_back(entry);
    std::push_heap(heap.begin(), heap.end(), heap_less);
}

bool RouteSearch::pop(SearchHeapEntry& entry) {
    if (heap.empty()) return false;
    std::pop_heap(heap.begin(), heap.end(), heap_less);
    entry = heap.back();
    heap.pop_back();
    return true;
}

}  // namespace tessel
