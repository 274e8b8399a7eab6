// An index of a cell's compaction groups whose geometry carries no properties: a flat hash table
// from a key's hash to its group, so that a shape is matched without building its key text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel::layout {

// The hash of a geometry key without properties (the box or boundary flag, the circle flag, the
// layer and the outline). Equal keys hash alike; the value depends on nothing but the arguments.
uint64_t plain_key_hash(bool rectangle, bool circle, Layer layer, const Vector2i* shape, std::size_t size);

// Groups by hash, with linear probing in a table kept at most half full. Different keys may share
// a hash: `find` asks the caller whether a group holds the key sought.
class PlainKeyIndex {
public:
    // The group under `hash` for which `same(group)` holds, or SIZE_MAX.
    template <class Same>
    std::size_t find(uint64_t hash, const Same& same) const {
        if (capacity_ == 0) return SIZE_MAX;
        const std::size_t mask = capacity_ - 1;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.group == empty) return SIZE_MAX;
            if (slot.hash == hash && same(static_cast<std::size_t>(slot.group))) {
                return static_cast<std::size_t>(slot.group);
            }
        }
    }
    // Asks the processor to fetch the first slot that `find(hash, ...)` reads, so that a caller
    // that knows its next hashes ahead hides the wait for memory of a large table.
    void prefetch(uint64_t hash) const {
        if (capacity_ != 0) __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & (capacity_ - 1)]);
    }
    // Adds `group` under `hash` (not looked up first: the caller found no equal key).
    void insert(uint64_t hash, std::size_t group);
    // Lets go of the table's storage.
    void clear();
    std::size_t size() const { return used_; }

private:
    static constexpr uint64_t empty = UINT64_MAX;
    struct Slot {
        uint64_t hash = 0;
        uint64_t group = empty;
    };
    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };
    void grow();
    // Puts `slot` in the first free slot from its hash on (the table is at most half full).
    void place(const Slot& slot);
    // `capacity_` empty slots (a power of two); a table of a huge page or more lies on huge pages
    // where the system grants them: it is read at random places, one per shape.
    static std::unique_ptr<Slot[], FreeSlots> allocate(std::size_t capacity);
    std::unique_ptr<Slot[], FreeSlots> slots_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace tessel::layout
