// The deepest hierarchy of components that the stored forms hold.
#pragma once

namespace tessel {

// Levels of a hierarchy (a component, the components its references place, and so on) that the
// writers store and the readers load. Both recurse once per level, through several frames, so the
// bound keeps hostile data from exhausting the stack of a thread (checked under the sanitizers);
// real hierarchies stay far below it.
inline constexpr int component_nesting_limit = 200;

}  // namespace tessel
