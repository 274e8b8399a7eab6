// Cutting a polygon outline into simple rings at the vertices it touches twice, for triangulation.
#include "viewport/scene/ring_splitting.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/hash_combine.hpp"

namespace tessel {
namespace {

// Splits a ring by means of a stack of rings still to be scanned. Each pass enters points in a
// hash map until one repeats, cuts there and pushes the two parts back; a ring scanned to its end
// without a repeat goes to the result. Both parts are shorter than the ring they came from, so the
// loop ends.
struct PointHash {
    std::size_t operator()(const Vector2i& point) const {
        uint64_t seed = 0;
        hash_combine(seed, uint64_t(point[0]));
        hash_combine(seed, uint64_t(point[1]));
        return std::size_t(seed);
    }
};

}  // namespace

std::vector<std::vector<Vector2i>> split_ring_at_repeated_vertices(std::vector<Vector2i> ring) {
    std::vector<std::vector<Vector2i>> simple;
    std::vector<std::vector<Vector2i>> pending;
    pending.push_back(std::move(ring));
    std::unordered_map<Vector2i, std::size_t, PointHash> first_seen;
    while (!pending.empty()) {
        std::vector<Vector2i> current = std::move(pending.back());
        pending.pop_back();
        first_seen.clear();
        bool cut = false;
        for (std::size_t i = 0; i < current.size(); ++i) {
            const auto [seen, inserted] = first_seen.try_emplace(current[i], i);
            if (inserted) continue;
            const std::size_t w = seen->second;
            // For A B C D B E the repeat is at i = 4 with w = 1: the loop is B C D and the
            // remainder A B E. The loop is copied first, since the erase removes its points.
            std::vector<Vector2i> loop(current.begin() + std::ptrdiff_t(w), current.begin() + std::ptrdiff_t(i));
            // The remainder keeps point w once and goes on with the point after the repeat.
            current.erase(current.begin() + std::ptrdiff_t(w) + 1, current.begin() + std::ptrdiff_t(i) + 1);
            if (loop.size() > 2) pending.push_back(std::move(loop));
            if (current.size() > 2) pending.push_back(std::move(current));
            cut = true;
            break;
        }
        if (!cut && current.size() > 2) simple.push_back(std::move(current));
    }
    return simple;
}

}  // namespace tessel
