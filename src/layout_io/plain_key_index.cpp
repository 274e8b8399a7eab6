// The hash table of a cell's compaction groups without properties.
#include "layout_io/plain_key_index.hpp"

#include <bit>

#include "core/mix_bits.hpp"

namespace tessel::layout {

uint64_t plain_key_hash(bool rectangle, bool circle, Layer layer, const Vector2i* shape, std::size_t size) {
    uint64_t h = mix_bits((uint64_t(layer.layer) << 32 | layer.datatype) ^ (uint64_t(rectangle) << 1 | circle) ^
                          (uint64_t(size) << 40));
    for (std::size_t k = 0; k < size; ++k) {
        h = mix_bits(h ^ static_cast<uint64_t>(shape[k][0])) + 0x9e3779b97f4a7c15ULL;
        h = mix_bits(h ^ std::rotl(static_cast<uint64_t>(shape[k][1]), 17));
    }
    return h;
}

void PlainKeyIndex::insert(uint64_t hash, std::size_t group) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].group != empty) at = (at + 1) & mask;
    slots_[at] = Slot{hash, group};
    ++used_;
}

void PlainKeyIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.group == empty) continue;
        std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
        while (slots_[at].group != empty) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void PlainKeyIndex::clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
}

}  // namespace tessel::layout
