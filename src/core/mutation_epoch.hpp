// A process-wide count of changes to layout objects, so that a result derived from a component tree
// can be known current without walking the tree again.
#pragma once

#include <cstdint>

namespace tessel {

// The count now. A result computed from a tree after reading the count stays current while the
// count is the same: every change to a layout object is announced by `note_mutation` (the binding
// announces one before and after every entry point that is not known to leave layout objects alone).
// Core code that changes objects outside such an entry point must announce its changes itself.
uint64_t mutation_epoch() noexcept;

// Advances the count. Thread safe; cheap enough for every call into the module.
void note_mutation() noexcept;

}  // namespace tessel
