// One walk of a request window through the placement tree, shared by the walks that go through an
// occurrence's placements element by element (the query's and its overlay's).
#pragma once

#include <cstdint>
#include <vector>

#include "viewport/packets/depth_limit.hpp"
#include "viewport/packets/placement_walk_frame.hpp"
#include "viewport/packets/query_state.hpp"
#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

// What the visitor makes of one element of a placement.
enum class PlacementElementStep : uint8_t {
    descend,  // enter the child occurrence under the transform given back
    skip,     // go on with the next element
    end,      // the occurrence ends here (its frame is popped)
};

// Visits occurrence (cell, hidden-path node, world transform, depth) and every occurrence below it
// that `window` (world µm) shows, depth first in placement order. The walk owns what both users
// share: the window culling of every occurrence by its visitor's bounds, the depth limit (0: none;
// the top cell is never cut, and an occurrence at the last level is visited but not expanded), the
// stop once the visitor's budget is spent or the scene fails, and the cycle guard: it keeps its
// own stack, so any depth of hierarchy is safe, and a chain of occurrences longer than the cell
// count (the placements lead round in a circle) marks the scene failed and ends the walk. A
// placement range past the end of the table marks the scene failed too; a placement whose child is
// outside the scene ends its parent.
//
// `Visitor` supplies what differs between walks:
//   using Frame = ...;  // derived from PlacementWalkFrame
//   bool stopped() const;  // the budget is spent: nothing more is visited
//   Bounds bounds(const Frame& frame);  // the occurrence's box (cell µm) in `.box`, shown only when
//                                       // `.valid`; kept for `own_content`
//   bool own_content(Frame& frame, const Bounds& bounds, const Box2d& world);  // the occurrence's
//       // own content, `world` its bounds in the window's coordinates; false ends the occurrence
//   bool start_placement(Frame& frame, uint64_t placement_index, const ViewportPlacementRecord&);
//       // sets `frame.elements` (and the element fields) when elements are to be visited; false
//       // ends the occurrence
//   PlacementElementStep lattice_element(Frame& frame, int64_t column, int64_t row, Affine2& transform);
//   PlacementElementStep listed_element(Frame& frame, uint64_t element, Affine2& transform);
//   bool listed_elements_done(Frame& frame);  // after the last listed element; false ends the occurrence
template <typename Visitor>
class PlacementWalk {
public:
    using Frame = typename Visitor::Frame;

    PlacementWalk(Visitor& visitor, const ViewportScene& scene, const Box2d& window, uint64_t depth_limit)
        : visitor_(visitor), scene_(scene), window_(window), depth_limit_(depth_limit) {}

    void run(uint64_t cell, int64_t node, const Affine2& transform, uint64_t depth) {
        enter(cell, node, transform, depth);
        // Once stopped or failed, every visit still pending would return at once: the walk is over.
        while (!stack_.empty() && !visitor_.stopped() && scene_.sidecar_valid()) step();
    }

private:
    void enter(uint64_t cell, int64_t node, const Affine2& transform, uint64_t depth) {
        if (visitor_.stopped() || !scene_.sidecar_valid() || cell >= scene_.cells.size()) return;
        Frame frame;
        frame.cell = cell;
        frame.node = node;
        frame.transform = transform;
        frame.depth = depth;
        const auto bounds = visitor_.bounds(frame);
        if (!bounds.valid) return;
        const Box2d world = transform_box(bounds.box, transform);
        if (!boxes_overlap(world, window_)) return;
        if (beyond_depth_limit(depth_limit_, depth)) return;
        if (!visitor_.own_content(frame, bounds, world)) return;
        if (at_depth_limit(depth_limit_, depth)) return;
        if (stack_.size() > scene_.cells.size()) {
            // Deeper than the cells allow: the placements lead round in a circle.
            scene_.mark_sidecar_failed();
            return;
        }
        frame.local_window = inverse_transform_box(transform, window_);
        stack_.push_back(frame);
    }

    void step() {
        Frame& frame = stack_.back();
        Affine2 transform;
        PlacementElementStep next = PlacementElementStep::skip;
        if (frame.elements == PlacementElements::range) {
            if (frame.row > frame.rows.last) {
                frame.elements = PlacementElements::none;
                return;
            }
            const int64_t column = frame.column;
            const int64_t row = frame.row;
            if (++frame.column > frame.columns.last) {
                frame.column = frame.columns.first;
                ++frame.row;
            }
            next = visitor_.lattice_element(frame, column, row, transform);
        } else if (frame.elements == PlacementElements::enumerated) {
            if (frame.element >= frame.element_count) {
                frame.elements = PlacementElements::none;
                if (!visitor_.listed_elements_done(frame)) stack_.pop_back();
                return;
            }
            next = visitor_.listed_element(frame, frame.element++, transform);
        } else {
            return next_placement(frame);
        }
        if (next == PlacementElementStep::end) return stack_.pop_back();
        // `enter` may move the frame: its fields are read before.
        if (next == PlacementElementStep::descend) enter(frame.child, frame.child_node, transform, frame.depth + 1);
    }

    void next_placement(Frame& frame) {
        const ViewportRange range = scene_.cells[frame.cell].placement_range;
        if (!viewport_range_within(range, scene_.placement_count())) {
            scene_.mark_sidecar_failed();
            return stack_.pop_back();
        }
        if (frame.next >= range.count) return stack_.pop_back();
        const uint64_t placement_index = range.first + frame.next++;
        const ViewportPlacementRecord placement = scene_.placement_record(placement_index);
        if (!scene_.sidecar_valid() || placement.child_cell >= scene_.cells.size()) return stack_.pop_back();
        if (!visitor_.start_placement(frame, placement_index, placement)) stack_.pop_back();
    }

    Visitor& visitor_;
    const ViewportScene& scene_;
    const Box2d window_;
    const uint64_t depth_limit_;
    std::vector<Frame> stack_;
};

}  // namespace tessel
