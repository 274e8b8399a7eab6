// A map from 64-bit keys to values that never move: records in fixed-size chunks, found through an
// open-addressing table of key and record index, for searches that hold pointers between records.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/hash_combine.hpp"

namespace tessel {

// Values are only added or overwritten in place, never erased, so a pointer or reference to a value
// stays valid for the map's lifetime however much it grows: growth rehashes only the table of
// indices, never the values. Any 64-bit key is allowed. Not thread-safe.
template <class Value>
class StableKeyMap {
public:
    StableKeyMap() = default;
    StableKeyMap(const StableKeyMap&) = delete;
    StableKeyMap& operator=(const StableKeyMap&) = delete;
    StableKeyMap(StableKeyMap&&) noexcept = default;
    StableKeyMap& operator=(StableKeyMap&&) noexcept = default;

    std::size_t size() const { return size_; }

    const Value* find(uint64_t key) const {
        if (size_ == 0) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.index == empty_index) return nullptr;
            if (slot.key == key) return &at_index(slot.index);
        }
    }
    Value* find(uint64_t key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

    // Starts bringing the value of `key` into the cache when it is present, so that a caller about to
    // look up several keys waits for their memory once rather than once per key. Changes nothing.
    void prefetch(uint64_t key) const {
        if (const Value* value = find(key)) __builtin_prefetch(value);
    }

    // The value of `key`, made by default construction when the key is absent.
    Value& operator[](uint64_t key) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        std::size_t i = home(key);
        for (; slots_[i].index != empty_index; i = (i + 1) & mask_)
            if (slots_[i].key == key) return at_index(slots_[i].index);
        if (size_ >= empty_index) throw std::length_error("StableKeyMap holds too many values");
        const std::size_t index = size_;
        if ((index >> chunk_bits) >= chunks_.size()) chunks_.push_back(std::make_unique<Value[]>(chunk_size));
        slots_[i] = Slot{key, static_cast<uint32_t>(index)};
        ++size_;
        return at_index(index);
    }

    // The value of `key`, which must be present.
    const Value& at(uint64_t key) const {
        const Value* value = find(key);
        if (!value) throw std::out_of_range("StableKeyMap::at: absent key");
        return *value;
    }

private:
    static constexpr uint32_t empty_index = ~uint32_t(0);
    static constexpr std::size_t chunk_bits = 10;
    static constexpr std::size_t chunk_size = std::size_t(1) << chunk_bits;

    struct Slot {
        uint64_t key = 0;
        uint32_t index = empty_index;
    };

    std::size_t home(uint64_t key) const { return static_cast<std::size_t>(mix_packed_key(key)) & mask_; }

    Value& at_index(std::size_t index) const { return chunks_[index >> chunk_bits][index & (chunk_size - 1)]; }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == empty_index) continue;
            std::size_t i = home(slot.key);
            while (slots_[i].index != empty_index) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t mask_ = 0;
    std::vector<std::unique_ptr<Value[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace tessel
