// The boxes (um) that length inserts of geometric matching keep clear of: those of an obstacle
// component and those of everything a host component places besides the routes.
#pragma once

#include <vector>

#include "core/vector.hpp"

namespace tessel {

class Component;
struct ErrorHandler;
struct SpliceContext;

// One box per structure of the component itself (every layer in order, references not entered);
// the component's whole box when it has none of its own, nothing when there is nothing to bound.
// Stops at the first error in `errors` and returns what it collected.
std::vector<Box2d> component_obstacle_boxes(const Component& component, ErrorHandler& errors);

// For each reference of `host` whose component is neither one of the context's routes nor reaches
// one through references: the boxes `component_obstacle_boxes` gives, placed by the reference for
// every element of its lattice. Stops at the first error and returns what it collected.
std::vector<Box2d> host_obstacle_boxes(const Component& host, const SpliceContext& context, ErrorHandler& errors);

}  // namespace tessel
