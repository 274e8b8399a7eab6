// Vectors of plain items whose growth leaves new items unset, for large buffers filled on threads.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/scratch_memory.hpp"

namespace tessel {

// Value-initialising a large vector writes every page on the calling thread first; for a buffer
// that the threads fill anyway that serial first touch costs as much as the filling (page faults
// dominate). With this allocator `resize` leaves new items unset, so each thread faults in the pages
// it writes. Aggregates with default member initialisers are left unset too (their storage already
// holds an object, as for any implicit-lifetime type), so such a type keeps its initialisers for
// every other user. `Storage` is the allocator that gives the memory.
template <class T, template <class> class Storage = std::allocator>
struct DefaultInitAllocator : Storage<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U, Storage>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U, Storage>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        if constexpr (!(std::is_aggregate_v<U> && std::is_trivially_copyable_v<U> &&
                        std::is_trivially_destructible_v<U>))
            ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Only for trivially copyable items: they may be read only where they were written. Large ones
// draw their memory from the scratch blocks (`scratch_allocate`), so a kernel called again finds
// its pages already there.
template <class T>
using UninitialisedVector = std::vector<T, DefaultInitAllocator<T, ScratchStorage>>;

}  // namespace tessel
