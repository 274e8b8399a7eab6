// Origin records sorted in place by radix: the compaction's chunks are sorted where they lie, with
// no second buffer to raise the load's peak memory.
#pragma once

#include "layout_io/compact_spill.hpp"

namespace tessel::layout {

// Sorts [first, last) in the pass's `OriginOrder`. Records that compare equal are equal, so the
// result is that of any other sort. Besides the records it holds only digit counts (at most some
// 100 kilobytes) or marks on the records' lattice (at most a byte a record), never a second buffer
// of records.
void radix_sort_origins(OriginRecord* first, OriginRecord* last, bool column_pass);

}  // namespace tessel::layout
