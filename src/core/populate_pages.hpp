// Fresh memory made resident ahead of its first writes, on the kernel's threads, and memory given
// back after its last reads; memory read at random places asked for on huge pages.
#pragma once

#include <cstddef>

namespace tessel {

// Makes the whole pages of [begin, begin + bytes) resident, in slices on the kernel's threads: a
// first write to a fresh page costs a fault, and faults taken a slice at a time on several threads
// cost far less than the same faults taken one write at a time on the calling one. Only a hint:
// where the system cannot do it, the first writes fault the pages in as usual.
void populate_pages(void* begin, std::size_t bytes);

// Gives the whole pages of [begin, begin + bytes) back to the system while their memory stays
// allocated: a buffer copied elsewhere piece by piece then never holds its old and its new place at
// once. What those pages held is lost (they read as zeros afterwards); only a hint, like the above.
void release_pages(void* begin, std::size_t bytes);

// Asks the system to back the whole huge pages of [begin, begin + bytes) with huge pages: a table
// read at random places takes far fewer address-translation misses so. Only a hint, like the above.
void advise_huge_pages(void* begin, std::size_t bytes);

// The size of one huge page that `advise_huge_pages` asks for (a hint's unit, not the system's own).
inline constexpr std::size_t huge_page_bytes = std::size_t(2) << 20;

}  // namespace tessel
