// Best-first packing rounds. Every distinct size keeps its best candidate placements from one round
// to the next and brings them up to date from what the round's placement changed, so that a round
// costs about the number of sizes instead of sizes × free rectangles (× used rectangles for contact
// point). The placements are those of scoring every size against every free rectangle each round.
#include "geometry/packing_rounds.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace tessel {

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// Candidates a size keeps after a full scan, and the most it holds before dropping the worse ones.
// It is scanned again only when every candidate has been cut away. More would cut the scans but
// make every round dearer.
constexpr std::size_t kept_candidates = 8;
constexpr std::size_t held_candidates = 2 * kept_candidates;

struct RectHash {
    std::size_t operator()(const PackingRect& r) const {
        uint64_t h = 0x9e3779b97f4a7c15u;
        for (int64_t v : {r.x, r.y, r.width, r.height}) h = (h ^ uint64_t(v)) * 0xff51afd7ed558ccdu;
        return std::size_t(h ^ (h >> 32));
    }
};

struct SizeHash {
    std::size_t operator()(const std::pair<int64_t, int64_t>& s) const {
        return RectHash{}(PackingRect{s.first, s.second, 0, 0});
    }
};

// A size placed (turned or not) at the corner of one free rectangle.
struct Candidate {
    PlacementKey key;
    PackingRect free;
    bool turned = false;
};

// One distinct size, the rows of the size list that hold it, and its candidates: every candidate
// ranked at most `bound`, or every candidate at all when `complete`. A free rectangle that survives
// a placement keeps its candidates' ranks (contact point aside), so the list stays right by dropping
// the candidates of cut rectangles and adding those of new ones.
struct SizeState {
    int64_t width = 0;
    int64_t height = 0;
    std::set<std::size_t> rows;
    std::vector<Candidate> candidates;
    PlacementKey bound;
    bool complete = false;
    RectanglePacker::Scored best;  // what `score_placement` gives for this size
    bool tied = false;             // several placements share the best rank
};

class Rounds {
public:
    Rounds(RectanglePacker& packer, int method)
        : packer_(packer), method_(method), unranked_(RectanglePacker::unranked(method)) {}

    std::vector<PackingRect> run(const std::vector<Vector2i>& sizes);

private:
    // Calls found(candidate) for each candidate of `size` in `free` that competes at all.
    template <typename Found>
    void candidates_in(const SizeState& size, const PackingRect& free, Found found) const;
    // Adds the candidates of `size` in `free` that its list must hold.
    void add_candidates(SizeState& size, const PackingRect& free);
    void scan(SizeState& size);
    void refresh(SizeState& size, const PackingRect& used, std::size_t kept);
    void trim(SizeState& size);
    void choose(SizeState& size);
    std::size_t position(const PackingRect& free);

    RectanglePacker& packer_;
    int method_;
    PlacementKey unranked_;
    // Survivors of the last placement with a side on one of its sides: the only free rectangles
    // whose candidates can touch it (contact point).
    std::vector<PackingRect> adjacent_;
    std::unordered_map<PackingRect, std::size_t, RectHash> positions_;  // built on demand each round
};

PackingRect node_of(const SizeState& size, const Candidate& c) {
    return c.turned ? PackingRect{c.free.x, c.free.y, size.height, size.width}
                    : PackingRect{c.free.x, c.free.y, size.width, size.height};
}

template <typename Found>
void Rounds::candidates_in(const SizeState& size, const PackingRect& free, Found found) const {
    auto consider = [&](int64_t w, int64_t h, bool turned) {
        const PlacementKey key = packer_.rank(PackingRect{free.x, free.y, w, h}, free, method_);
        if (key < unranked_) found(Candidate{key, free, turned});
    };
    if (free.width >= size.width && free.height >= size.height) consider(size.width, size.height, false);
    // A square turned is the same candidate, which never ranks strictly better than itself.
    if (packer_.allow_rotation() && size.width != size.height && free.width >= size.height &&
        free.height >= size.width)
        consider(size.height, size.width, true);
}

void Rounds::add_candidates(SizeState& size, const PackingRect& free) {
    candidates_in(size, free, [&](const Candidate& c) {
        if (size.complete || !(size.bound < c.key)) size.candidates.push_back(c);
    });
}

void Rounds::scan(SizeState& size) {
    size.candidates.clear();
    size.complete = true;
    for (const PackingRect& free : packer_.free_rectangles()) {
        add_candidates(size, free);
        // Trimming on the way keeps the list short and lets the tighter bound refuse the rest.
        if (size.candidates.size() > held_candidates) trim(size);
    }
    if (size.candidates.size() > kept_candidates) trim(size);
    choose(size);
}

// Keeps the kept_candidates best and every candidate tied with the last of them.
void Rounds::trim(SizeState& size) {
    auto& list = size.candidates;
    auto by_key = [](const Candidate& a, const Candidate& b) { return a.key < b.key; };
    std::nth_element(list.begin(), list.begin() + std::ptrdiff_t(kept_candidates - 1), list.end(), by_key);
    size.bound = list[kept_candidates - 1].key;
    size.complete = false;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Candidate& c) { return size.bound < c.key; }),
               list.end());
}

void Rounds::refresh(SizeState& size, const PackingRect& used, std::size_t kept) {
    auto& list = size.candidates;
    const std::size_t held = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Candidate& c) { return overlaps(c.free, used); }),
               list.end());
    bool changed = list.size() != held;
    const std::size_t survivors = list.size();
    if (method_ == int(PackingMethod::contact_point)) {
        // Contact grows only for candidates that touch the placement. When both have positive
        // sizes, those stand in free rectangles adjacent to it; otherwise the size is scanned anew.
        if (size.width <= 0 || size.height <= 0 || used.width <= 0 || used.height <= 0) return scan(size);
        for (const PackingRect& free : adjacent_) {
            candidates_in(size, free, [&](const Candidate& c) {
                const auto end = list.begin() + std::ptrdiff_t(survivors);
                const auto same = std::find_if(list.begin(), end, [&](const Candidate& k) {
                    return k.free == c.free && k.turned == c.turned;
                });
                if (same != end) {
                    changed = changed || !(same->key == c.key);
                    same->key = c.key;
                } else if (size.complete || !(size.bound < c.key)) {
                    list.push_back(c);
                }
            });
        }
    }
    const auto& free = packer_.free_rectangles();
    for (std::size_t i = kept; i < free.size(); ++i) add_candidates(size, free[i]);
    changed = changed || list.size() != survivors;
    if (list.empty() && !size.complete) return scan(size);
    if (list.size() > held_candidates) trim(size);
    // The survivors change their order, which matters only to a tie between free rectangles.
    if (changed || size.tied) choose(size);
}

std::size_t Rounds::position(const PackingRect& free) {
    if (positions_.empty()) {
        const auto& list = packer_.free_rectangles();
        for (std::size_t i = 0; i < list.size(); ++i) positions_.emplace(list[i], i);
    }
    return positions_.at(free);
}

// The candidate a scan of the free list finds: the lowest rank, then the earliest free rectangle,
// then straight before turned.
void Rounds::choose(SizeState& size) {
    const auto& list = size.candidates;
    size.best = {{}, int64_max, int64_max};
    size.tied = false;
    if (list.empty()) return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].key < list[best].key) best = i;
    // Candidates of one placement (free rectangles sharing a corner) are interchangeable; only a tie
    // between placements needs the order of the free list.
    const PlacementKey key = list[best].key;
    const PackingRect first = node_of(size, list[best]);
    for (const Candidate& c : list) size.tied = size.tied || (c.key == key && node_of(size, c) != first);
    if (size.tied) {
        auto order = [&](const Candidate& c) { return std::pair(position(c.free), c.turned); };
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].key == key && order(list[i]) < order(list[best])) best = i;
    }
    const PackingRect node = node_of(size, list[best]);
    if (node.height == 0) return;
    size.best = RectanglePacker::scored(node, list[best].key);
}

std::vector<PackingRect> Rounds::run(const std::vector<Vector2i>& sizes) {
    std::vector<SizeState> states;
    std::vector<std::size_t> state_of_row(sizes.size());
    std::unordered_map<std::pair<int64_t, int64_t>, std::size_t, SizeHash> state_of_size;
    for (std::size_t row = 0; row < sizes.size(); ++row) {
        const auto [found, added] = state_of_size.try_emplace({sizes[row][0], sizes[row][1]}, states.size());
        if (added) {
            states.emplace_back();
            states.back().width = sizes[row][0];
            states.back().height = sizes[row][1];
        }
        state_of_row[row] = found->second;
        states[found->second].rows.insert(row);
    }
    std::vector<std::size_t> live(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        live[i] = i;
        scan(states[i]);
    }
    positions_.clear();

    std::vector<PackingRect> placed;
    std::size_t rows = sizes.size();
    while (rows > 0) {
        // The best scores, the earliest row among equals; (maximum, maximum) never wins.
        std::size_t chosen = states.size();
        for (std::size_t i : live) {
            const SizeState& s = states[i];
            if (!(s.best.primary < int64_max || s.best.secondary < int64_max)) continue;
            if (chosen == states.size()) {
                chosen = i;
                continue;
            }
            const SizeState& c = states[chosen];
            if (std::tuple(s.best.primary, s.best.secondary, *s.rows.begin()) <
                std::tuple(c.best.primary, c.best.secondary, *c.rows.begin()))
                chosen = i;
        }
        if (chosen == states.size()) break;
        const PackingRect used = states[chosen].best.node;

        // The free rectangles the placement does not cut stay first in the free list.
        std::size_t kept = 0;
        adjacent_.clear();
        for (const PackingRect& f : packer_.free_rectangles()) {
            if (overlaps(f, used)) continue;
            ++kept;
            if (method_ == int(PackingMethod::contact_point) &&
                (f.x == used.x + used.width || f.x + f.width == used.x || f.y == used.y + used.height ||
                 f.y + f.height == used.y))
                adjacent_.push_back(f);
        }
        packer_.commit(used);
        placed.push_back(used);
        positions_.clear();

        // The chosen row leaves; the last row takes its place.
        const std::size_t row = *states[chosen].rows.begin();
        const std::size_t last = --rows;
        states[chosen].rows.erase(row);
        if (row != last) {
            SizeState& moved = states[state_of_row[last]];
            moved.rows.erase(last);
            moved.rows.insert(row);
            state_of_row[row] = state_of_row[last];
        }
        live.erase(std::remove_if(live.begin(), live.end(), [&](std::size_t i) { return states[i].rows.empty(); }),
                   live.end());
        for (std::size_t i : live) refresh(states[i], used, kept);
    }
    return placed;
}

}  // namespace

std::vector<PackingRect> place_best_first(RectanglePacker& packer, std::vector<Vector2i> sizes, int method) {
    return Rounds(packer, method).run(sizes);
}

}  // namespace tessel
