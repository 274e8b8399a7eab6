// The instance numbering of a component without materialising its lattice elements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "layout/component.hpp"

namespace tessel {

// Each reference with a component holds one run of consecutive instance indices, as long as its
// lattice. Lookups in either direction cost one entry per reference, however large the lattices,
// so by-instance edits work on components whose instance list would not fit in memory.
class InstanceNumbering {
public:
    explicit InstanceNumbering(const Component& component);

    // Number of instances, saturating at the largest 64-bit value.
    uint64_t count() const { return count_; }
    // The reference and element of instance `index`; none past the instances.
    std::optional<Instance> instance(uint64_t index) const;
    // The index of element `repetition_index` of the reference object, taken at its first
    // occurrence in the list; none for a reference without instances, an element past its lattice
    // or one whose index would not be below `count`.
    std::optional<uint64_t> index_of(const Reference* reference, uint64_t repetition_index) const;

private:
    struct Run {
        std::shared_ptr<Reference> reference;
        uint64_t first = 0;  // index of the run's element 0
        uint64_t size = 0;   // lattice elements
    };
    std::vector<Run> runs_;  // in reference order, a reference listed twice once per occurrence
    std::unordered_map<const Reference*, std::size_t> first_run_;
    uint64_t count_ = 0;
};

}  // namespace tessel
