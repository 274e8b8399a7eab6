// Large per-call buffers whose memory is kept for the next call on the same thread.
#pragma once

#include <cstddef>

namespace tessel {

// Blocks from `scratch_min_bytes` up are kept when released, by the releasing thread, and handed to
// its next request that fits (the smallest such block): a kernel called again and again then
// writes pages it already holds instead of faulting fresh ones in, which the system would otherwise
// give back on every free of a large block. A thread keeps at most `scratch_kept_bytes` (the
// oldest kept blocks are freed first), at most `scratch_kept_blocks` blocks and none larger than
// that bound, and all threads together keep at most `scratch_kept_total_bytes`, so that an idle
// process holds little after a large call whatever the number of threads. Smaller blocks come from
// the heap as usual.
inline constexpr std::size_t scratch_min_bytes = std::size_t(256) << 10;
inline constexpr std::size_t scratch_kept_bytes = std::size_t(64) << 20;
inline constexpr std::size_t scratch_kept_blocks = 64;
inline constexpr std::size_t scratch_kept_total_bytes = std::size_t(128) << 20;

// `bytes` from the calling thread's kept blocks or the heap (blocks below
// `scratch_min_bytes` always); aligned for any item type. Throws std::bad_alloc. Released with
// the same `bytes`.
void* scratch_allocate(std::size_t bytes);
void scratch_release(void* block, std::size_t bytes) noexcept;

// What the calling thread keeps now: blocks and their bytes (for tests).
struct ScratchKept {
    std::size_t blocks;
    std::size_t bytes;
};
ScratchKept scratch_kept();
// The bytes kept by all threads together (for tests).
std::size_t scratch_kept_everywhere();

// An allocator over the scratch blocks (the storage of `UninitialisedVector`).
template <class T>
struct ScratchStorage {
    using value_type = T;
    ScratchStorage() = default;
    template <class U>
    ScratchStorage(const ScratchStorage<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(scratch_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { scratch_release(p, n * sizeof(T)); }
    friend bool operator==(const ScratchStorage&, const ScratchStorage&) noexcept { return true; }
};

}  // namespace tessel
