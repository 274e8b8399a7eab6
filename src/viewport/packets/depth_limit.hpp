// The depth limit of the viewport's requests, read one way by every walk of the placement tree.
#pragma once

#include <cstdint>

namespace tessel {

// A limit of 0 sets none; otherwise it counts the hierarchy levels shown, at least one: the top
// cell at depth 0 and, for a limit of n, the levels down to depth n - 1.

// An occurrence at `depth` lies past the limit's last level: it is not visited. The root of a walk
// from the top cell is at depth 0, which no limit cuts, so no walk exempts its root on its own.
// (The top cell deeper down would be a cycle through it, which the walks' own stack bound ends.)
constexpr bool beyond_depth_limit(uint64_t limit, uint64_t depth) { return limit != 0 && depth >= limit; }

// An occurrence at `depth` is on the limit's last level (or past it): it keeps its own content,
// and its placements are not expanded.
constexpr bool at_depth_limit(uint64_t limit, uint64_t depth) { return limit != 0 && depth + 1 >= limit; }

// The limit of the subtree whose root is at `depth`, counted from that root (0: none still).
// Precondition: the root is not past the limit.
constexpr uint64_t subtree_depth_limit(uint64_t limit, uint64_t depth) { return limit != 0 ? limit - depth : 0; }

}  // namespace tessel
