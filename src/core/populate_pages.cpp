// Pages made resident with the kernel's populate advice, a slice per task, and given back with its
// advice that they are not needed; huge pages asked for with the advice that names them.
#include "core/populate_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "core/worker_pool.hpp"

namespace tessel {

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;  // the kernel's number, where the C library does not name it
#endif

}  // namespace

void populate_pages(void* begin, std::size_t bytes) {
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t slice = std::size_t(1) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
    if (first >= last) return;
    parallel_ranges(last - first, slice, [first](std::size_t from, std::size_t to) {
        ::madvise(reinterpret_cast<void*>(first + from), to - from, populate_write);
    });
}

void release_pages(void* begin, std::size_t bytes) {
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void advise_huge_pages(void* begin, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes) / huge_page_bytes * huge_page_bytes;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace tessel
