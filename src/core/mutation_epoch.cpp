// The process-wide change count of layout objects.
#include "core/mutation_epoch.hpp"

#include <atomic>

namespace tessel {

namespace {

// Sequentially consistent: a reader that sees the count unchanged also sees every change announced
// before it was last advanced.
std::atomic<uint64_t> epoch{0};

}  // namespace

uint64_t mutation_epoch() noexcept { return epoch.load(); }

void note_mutation() noexcept { epoch.fetch_add(1); }

}  // namespace tessel
