// Per-thread kept blocks behind the scratch allocator.
#include "core/scratch_memory.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace tessel {

namespace {

// Each block starts with a header holding its size, so that a block handed to a smaller request
// goes back with its own size; the header is as wide as the strictest alignment. Blocks come from
// the heap and go back to it when not kept, so that the allocator still learns from their frees to
// keep large blocks in the heap instead of mapping them afresh.
constexpr std::size_t header = alignof(std::max_align_t) > 64 ? alignof(std::max_align_t) : 64;

// What all threads keep, within `scratch_kept_total_bytes`.
std::atomic<std::size_t> kept_everywhere{0};

// Takes `size` bytes of the shared bound; false when they do not fit.
bool reserve_everywhere(std::size_t size) {
    std::size_t now = kept_everywhere.load(std::memory_order_relaxed);
    do {
        if (size > scratch_kept_total_bytes - std::min(now, scratch_kept_total_bytes)) return false;
    } while (!kept_everywhere.compare_exchange_weak(now, now + size, std::memory_order_relaxed));
    return true;
}

struct KeptBlocks {
    unsigned char* block[scratch_kept_blocks];  // oldest first
    std::size_t count = 0;
    std::size_t bytes = 0;

    static std::size_t size_of(const unsigned char* b) { return *reinterpret_cast<const std::size_t*>(b); }

    // Takes block k out of the kept ones (its bytes leave both bounds) and returns it.
    unsigned char* take(std::size_t k) {
        unsigned char* b = block[k];
        bytes -= size_of(b);
        kept_everywhere.fetch_sub(size_of(b), std::memory_order_relaxed);
        for (std::size_t j = k + 1; j < count; ++j) block[j - 1] = block[j];
        --count;
        return b;
    }
    void drop(std::size_t k) { std::free(take(k)); }
};

// Every thread's kept blocks, listed from a global root: a leak checker must find them where their
// thread is not there to hold them (in a forked child none of the parent's other threads is).
// Never destroyed, as threads may leave after the statics are gone.
struct KeptLists {
    std::mutex mutex;
    std::vector<KeptBlocks*> lists;
};
KeptLists& kept_lists() {
    static KeptLists* lists = new KeptLists;
    return *lists;
}

void forget_kept(KeptBlocks* blocks) {
    KeptLists& all = kept_lists();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.lists.erase(std::find(all.lists.begin(), all.lists.end(), blocks));
}

// The calling thread's kept blocks, made on its first kept block. A plain pointer: a thread-local
// object with a destructor would have the C library note it in memory that a forked child's leak
// checker no longer finds. A key's destructor frees them instead when the thread leaves.
thread_local KeptBlocks* kept_here = nullptr;

void leave_thread(void* list) {
    auto* blocks = static_cast<KeptBlocks*>(list);
    while (blocks->count) blocks->drop(blocks->count - 1);
    forget_kept(blocks);
    delete blocks;
    kept_here = nullptr;
}

// The key whose destructor runs `leave_thread`; none when the system has no key left.
const std::optional<pthread_key_t>& exit_key() {
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t made;
        if (pthread_key_create(&made, &leave_thread) != 0) return std::nullopt;
        return made;
    }();
    return key;
}

// Null when the list cannot be made: the block is then simply freed.
KeptBlocks* kept_of_thread() noexcept {
    if (kept_here) return kept_here;
    const std::optional<pthread_key_t>& key = exit_key();
    if (!key) return nullptr;
    auto* made = new (std::nothrow) KeptBlocks;
    if (!made) return nullptr;
    KeptLists& all = kept_lists();
    try {
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.lists.push_back(made);
    } catch (...) {
        delete made;
        return nullptr;
    }
    if (pthread_setspecific(*key, made) != 0) {
        forget_kept(made);
        delete made;
        return nullptr;
    }
    return kept_here = made;
}

}  // namespace

void* scratch_allocate(std::size_t bytes) {
    if (bytes < scratch_min_bytes) return ::operator new(bytes);
    if (KeptBlocks* kept = kept_here) {
        std::size_t best = kept->count;
        for (std::size_t k = 0; k < kept->count; ++k) {
            const std::size_t size = KeptBlocks::size_of(kept->block[k]);
            if (size >= bytes && (best == kept->count || size < KeptBlocks::size_of(kept->block[best]))) best = k;
        }
        if (best < kept->count) return kept->take(best) + header;
    }
    if (bytes > std::size_t(-1) / 2) throw std::bad_alloc();
    void* raw = std::aligned_alloc(header, (bytes + 2 * header - 1) / header * header);
    if (!raw) throw std::bad_alloc();
    *static_cast<std::size_t*>(raw) = bytes;
    return static_cast<unsigned char*>(raw) + header;
}

void scratch_release(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < scratch_min_bytes) {
        ::operator delete(block);
        return;
    }
    unsigned char* b = static_cast<unsigned char*>(block) - header;
    const std::size_t size = KeptBlocks::size_of(b);
    KeptBlocks* kept = size > scratch_kept_bytes ? nullptr : kept_of_thread();
    if (!kept) {
        std::free(b);
        return;
    }
    while (kept->count && (kept->count == scratch_kept_blocks || kept->bytes + size > scratch_kept_bytes)) kept->drop(0);
    // Over the shared bound this thread's own oldest blocks go first, then the block itself.
    bool reserved = false;
    while (!(reserved = reserve_everywhere(size)) && kept->count) kept->drop(0);
    if (!reserved) {
        std::free(b);
        return;
    }
    kept->block[kept->count++] = b;
    kept->bytes += size;
}

ScratchKept scratch_kept() {
    const KeptBlocks* kept = kept_here;
    return kept ? ScratchKept{kept->count, kept->bytes} : ScratchKept{0, 0};
}

std::size_t scratch_kept_everywhere() { return kept_everywhere.load(std::memory_order_relaxed); }

}  // namespace tessel
