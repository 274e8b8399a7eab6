// The hash table of a cell's compaction groups without properties.
#include "layout_io/plain_key_index.hpp"

#include <bit>
#include <memory>
#include <new>
#include <utility>

#include "core/populate_pages.hpp"

#include "core/mix_bits.hpp"

namespace tessel::layout {

// Mixes the vertices in one after the other, so the same points in another order normally hash
// differently.
uint64_t plain_key_hash(bool rectangle, bool circle, Layer layer, const Vector2i* shape, std::size_t size) {
    // Flags and datatype share the low bits: datatype 1 without flags and datatype 0 with the
    // circle flag start from the same value. An equal hash therefore never proves equal keys.
    uint64_t h = mix_bits((uint64_t(layer.layer) << 32 | layer.datatype) ^ (uint64_t(rectangle) << 1 | circle) ^
                          (uint64_t(size) << 40));
    for (std::size_t k = 0; k < size; ++k) {
        h = mix_bits(h ^ static_cast<uint64_t>(shape[k][0])) + 0x9e3779b97f4a7c15ULL;
        h = mix_bits(h ^ std::rotl(static_cast<uint64_t>(shape[k][1]), 17));
    }
    return h;
}

void PlainKeyIndex::insert(uint64_t hash, std::size_t group) {
    // Grows before placing, since `place` ends only at an empty slot. With 64 slots the 32nd group
    // still fits (2 × 32 = 64) and the 33rd doubles the table; a capacity of 0 makes the first
    // insert allocate.
    if (2 * (used_ + 1) > capacity_) grow();
    place(Slot{hash, group});
    ++used_;
}

void PlainKeyIndex::place(const Slot& slot) {
    // Works as a modulo because the capacity is a power of two; probing wraps from the last slot
    // to the first.
    const std::size_t mask = capacity_ - 1;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[at].group != empty) at = (at + 1) & mask;
    slots_[at] = slot;
}

std::unique_ptr<PlainKeyIndex::Slot[], PlainKeyIndex::FreeSlots> PlainKeyIndex::allocate(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(Slot);
    void* memory = nullptr;
    if (bytes >= huge_page_bytes) {
        // A power of two of at least a huge page: a multiple of the alignment, as aligned_alloc asks.
        memory = std::aligned_alloc(huge_page_bytes, bytes);
        if (memory) advise_huge_pages(memory, bytes);
    } else {
        memory = std::malloc(bytes);
    }
    if (!memory) throw std::bad_alloc();
    Slot* const slots = static_cast<Slot*>(memory);
    // Raw memory holds no valid slots yet; every group must read `empty` before the first probe.
    std::uninitialized_fill_n(slots, capacity, Slot{});
    return std::unique_ptr<Slot[], FreeSlots>(slots);
}

void PlainKeyIndex::grow() {
    const std::size_t old_capacity = capacity_;
    const std::size_t capacity = old_capacity == 0 ? 64 : old_capacity * 2;
    // `allocate` runs before the exchange, so when it throws, the old table and its capacity are
    // still in place.
    std::unique_ptr<Slot[], FreeSlots> old = std::exchange(slots_, allocate(capacity));
    // Set before the loop, because `place` takes its mask from it. `used_` stays, as the groups
    // only move.
    capacity_ = capacity;
    for (std::size_t k = 0; k < old_capacity; ++k) {
        if (old[k].group != empty) place(old[k]);
    }
}

void PlainKeyIndex::clear() {
    slots_.reset();
    capacity_ = 0;
    used_ = 0;
}

}  // namespace tessel::layout
