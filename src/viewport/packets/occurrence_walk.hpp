// One memoised walk over a cell's occurrences, shared by the per-query summaries of a subtree.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "viewport/packets/depth_limit.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/visibility_filters.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// Summarises the occurrence (cell, hidden-path node, memo depth) from its own content and its
// children's summaries, memoising every occurrence it meets in `memo`. Keeps its own stack, so any
// depth of hierarchy is safe; a chain of occurrences longer than the cell count (a cycle) marks the
// scene failed, as does a placement range past the end of the table. Children are visited in
// placement order; placements without instances are skipped and a child outside the scene ends its
// parent's summary. The memo depth of a child follows `occurrence_memo_depth`, and at `depth_limit`
// (0: none) an occurrence keeps its own content only.
//
// `Policy` supplies what differs between summaries:
//   using Result = ...;
//   Result unseen() const;  // for a hidden cell, a cell outside the scene or a scene that is not valid
//   bool open(const OccurrenceKey& key, Result& result);  // own content; false: final without children
//   bool add_child(Result& result, const ViewportPlacementRecord& placement, const Result& child);
//       // false: the scene failed, the summary ends there
//   void hidden_child(Result& result);  // a child on a hidden path is left out
template <typename Policy>
class OccurrenceWalk {
public:
    using Result = typename Policy::Result;
    using Memo = std::unordered_map<OccurrenceKey, Result, OccurrenceKeyHash>;

    OccurrenceWalk(Policy& policy, const ViewportScene& scene, const ResolvedVisibility& visibility,
                   uint64_t depth_limit, Memo& memo)
        : policy_(policy), scene_(scene), visibility_(visibility), depth_limit_(depth_limit), memo_(memo) {}

    Result run(const OccurrenceKey& key) {
        if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
        enter(key);
        while (!stack_.empty()) step();
        return memo_.at(key);
    }

private:
    struct Frame {
        OccurrenceKey key;
        Result result;
        uint64_t next = 0;  // offset into the cell's placement range
        bool waiting = false;  // for the result of `child_key`
        OccurrenceKey child_key;
        ViewportPlacementRecord placement;
    };

    void finish(const OccurrenceKey& key, const Result& result) { memo_[key] = result; }

    // Steps that need no children; pushes a frame when the placements are still to be added.
    void enter(const OccurrenceKey& key) {
        const uint64_t c = key.cell;
        if (!scene_.sidecar_valid() || c >= scene_.cells.size() ||
            request_bit(visibility_.hidden_cells, c)) {
            return finish(key, policy_.unseen());
        }
        Result result{};
        if (!policy_.open(key, result)) return finish(key, result);
        if (at_depth_limit(depth_limit_, key.depth)) return finish(key, result);
        if (stack_.size() > scene_.cells.size()) {
            // Deeper than the cells allow: the placements lead round in a circle.
            scene_.mark_sidecar_failed();
            return finish(key, result);
        }
        Frame frame;
        frame.key = key;
        frame.result = result;
        stack_.push_back(frame);
    }

    void step() {
        const size_t index = stack_.size() - 1;
        if (stack_[index].waiting) {
            Frame& frame = stack_[index];
            frame.waiting = false;
            if (!policy_.add_child(frame.result, frame.placement, memo_.at(frame.child_key))) return close(index);
        }
        const ViewportRange range = scene_.cells[stack_[index].key.cell].placement_range;
        if (!viewport_range_within(range, scene_.placement_count())) {
            scene_.mark_sidecar_failed();
            return close(index);
        }
        while (stack_[index].next < range.count) {
            Frame& frame = stack_[index];
            const uint64_t placement_index = range.first + frame.next++;
            const ViewportPlacementRecord placement = scene_.placement_record(placement_index);
            if (!scene_.sidecar_valid() || placement.child_cell >= scene_.cells.size()) return close(index);
            if (viewport_instance_count(placement) == 0) continue;
            const int64_t child_node = hidden_path_child(visibility_, frame.key.node, placement_index);
            if (child_node != hidden_path_none && hidden_path_hides(visibility_, child_node)) {
                policy_.hidden_child(frame.result);
                continue;
            }
            const OccurrenceKey child_key{placement.child_cell, child_node,
                                          occurrence_memo_depth(depth_limit_, frame.key.depth + 1)};
            const auto found = memo_.find(child_key);
            if (found != memo_.end()) {
                if (!policy_.add_child(frame.result, placement, found->second)) return close(index);
                continue;
            }
            frame.waiting = true;
            frame.child_key = child_key;
            frame.placement = placement;
            enter(child_key);
            return;
        }
        close(index);
    }

    void close(size_t index) {
        finish(stack_[index].key, stack_[index].result);
        stack_.pop_back();
    }

    Policy& policy_;
    const ViewportScene& scene_;
    const ResolvedVisibility& visibility_;
    const uint64_t depth_limit_;
    Memo& memo_;
    std::vector<Frame> stack_;
};

}  // namespace tessel
