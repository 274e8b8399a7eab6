// A map from 64-bit keys to 32-bit numbers in one open-addressed table, for the lookups that an inner
// loop makes several times per element: no node per entry, and erasure leaves no tombstones.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/hash_combine.hpp"

namespace tessel {

// Linear probing in a power-of-two table at most half full; an erased entry's followers move back
// into its place, so lookups never wade through stale slots however often keys come and go. Any
// 64-bit key is allowed; the number `absent` is not a value (it marks empty slots). Iteration runs
// in table order, a function of the keys and of the order of the changes only. Not thread-safe.
class FlatIndexMap {
public:
    static constexpr uint32_t absent = ~uint32_t(0);

    FlatIndexMap() = default;

    std::size_t size() const { return size_; }

    // Room for `count` entries without growing.
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        if (capacity > slots_.size()) rehash(capacity);
    }

    // The number of `key`, or `absent`.
    uint32_t find(uint64_t key) const {
        if (size_ == 0) return absent;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == absent) return absent;
            if (slot.key == key) return slot.value;
        }
    }

    // The number stored under `key`, set to `value` first when the key was absent; the flag tells
    // whether it was. The reference stays valid until the next insertion or erasure.
    std::pair<uint32_t&, bool> try_emplace(uint64_t key, uint32_t value) {
        assert(value != absent);
        if (2 * (size_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
        std::size_t i = home(key);
        for (; slots_[i].value != absent; i = (i + 1) & mask_)
            if (slots_[i].key == key) return {slots_[i].value, false};
        if (size_ + 1 >= absent) throw std::length_error("FlatIndexMap holds too many entries");
        slots_[i] = Slot{key, value};
        ++size_;
        return {slots_[i].value, true};
    }

    // Removes `key` and returns its number, or `absent` when it was not there.
    uint32_t erase(uint64_t key) {
        if (size_ == 0) return absent;
        std::size_t hole = home(key);
        for (; slots_[hole].key != key || slots_[hole].value == absent; hole = (hole + 1) & mask_)
            if (slots_[hole].value == absent) return absent;
        const uint32_t value = slots_[hole].value;
        // Each follower up to the next empty slot moves into the hole unless its own home lies
        // cyclically after the hole and no later than where it sits.
        for (std::size_t next = (hole + 1) & mask_; slots_[next].value != absent; next = (next + 1) & mask_) {
            const std::size_t from_home = (next - home(slots_[next].key)) & mask_;
            if (from_home >= ((next - hole) & mask_)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot{};
        --size_;
        return value;
    }

    // Calls `visit(key, number)` for every entry, in table order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (const Slot& slot : slots_)
            if (slot.value != absent) visit(slot.key, slot.value);
    }

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t value = absent;
    };

    std::size_t home(uint64_t key) const { return static_cast<std::size_t>(mix_packed_key(key)) & mask_; }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.value == absent) continue;
            std::size_t i = home(slot.key);
            while (slots_[i].value != absent) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two long (or empty), at most half full
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tessel
