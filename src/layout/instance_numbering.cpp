// The instance numbering of a component: runs of indices per reference.
#include "layout/instance_numbering.hpp"

#include <algorithm>
#include <limits>

#include "layout/reference.hpp"

namespace tessel {

InstanceNumbering::InstanceNumbering(const Component& component) {
    for (const std::shared_ptr<Reference>& reference : component.references) {
        if (!reference || !reference->component) continue;
        const uint64_t size = reference->repetition.size();
        first_run_.try_emplace(reference.get(), runs_.size());
        runs_.push_back(Run{reference, count_, size});
        // Past 2^64 instances the indices above cannot be addressed anyway.
        count_ = size > std::numeric_limits<uint64_t>::max() - count_ ? std::numeric_limits<uint64_t>::max()
                                                                       : count_ + size;
    }
}

std::optional<Instance> InstanceNumbering::instance(uint64_t index) const {
    if (index >= count_) return std::nullopt;
    // The last run starting at or before `index`; runs of empty lattices start where the next does.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                [](uint64_t value, const Run& r) { return value < r.first; });
    while (run != runs_.begin()) {
        --run;
        if (index - run->first < run->size) return Instance{run->reference, index - run->first};
    }
    return std::nullopt;
}

std::optional<uint64_t> InstanceNumbering::index_of(const Reference* reference, uint64_t repetition_index) const {
    const auto found = first_run_.find(reference);
    if (found == first_run_.end()) return std::nullopt;
    const Run& run = runs_[found->second];
    if (repetition_index >= run.size) return std::nullopt;
    // Elements numbered at or past the saturated count cannot be addressed (and would wrap).
    if (repetition_index >= count_ - run.first) return std::nullopt;
    return run.first + repetition_index;
}

}  // namespace tessel
