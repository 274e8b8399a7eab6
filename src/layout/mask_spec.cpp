// Mask specifications: construction, simplification, equality, hash, copies and the small builders.
#include "layout/mask_spec.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/hash_combine.hpp"
#include "core/saturating.hpp"

namespace tessel {

namespace {

// Distinct masks in the order they were first inserted, found by hash and equality.
class DistinctMasks {
public:
    // True when no equal mask was inserted before.
    bool insert(const MaskSpec& mask) { return insert(mask, mask.hash()); }
    // The caller passes the mask's own hash so that a whole subtree is not hashed twice. The set
    // keeps only the address of the mask, so the mask must stay in place, unchanged, for as long
    // as the set is searched.
    bool insert(const MaskSpec& mask, uint64_t hash) {
        auto& bucket = buckets_[hash];
        // Different masks can share a hash, so a match within the bucket still needs the full
        // comparison.
        for (const MaskSpec* other : bucket)
            if (*other == mask) return false;
        bucket.push_back(&mask);
        ++size_;
        return true;
    }
    // Uses find rather than the index operator, so a lookup adds no empty bucket.
    bool contains(const MaskSpec& mask) const {
        auto it = buckets_.find(mask.hash());
        if (it == buckets_.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](const MaskSpec* other) { return *other == mask; });
    }
    std::size_t size() const { return size_; }

private:
    std::unordered_map<uint64_t, std::vector<const MaskSpec*>> buckets_;
    std::size_t size_ = 0;
};

// Keeps the elements flagged in `keep`, in order.
void keep_flagged(std::vector<MaskSpec>& list, const std::vector<bool>& keep) {
    // Here out is the next slot to fill and never passes i. With flags {1, 0, 1} the third element
    // moves to slot 1, out ends at 2, and the tail from slot 2 is erased.
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!keep[i]) continue;
        // The test avoids moving an element onto itself, which could empty its operand lists.
        if (out != i) list[out] = std::move(list[i]);
        ++out;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
}

// Drops every element equal to an earlier one.
void drop_duplicates(std::vector<MaskSpec>& list) {
    if (list.size() < 2) return;
    DistinctMasks seen;
    std::vector<bool> keep(list.size());
    // All insertions finish before keep_flagged moves anything, because the set points into this
    // list.
    for (std::size_t i = 0; i < list.size(); ++i) keep[i] = seen.insert(list[i]);
    if (seen.size() < list.size()) keep_flagged(list, keep);
}

// Two operand lists hold the same distinct elements.
bool same_set(const std::vector<MaskSpec>& a, const std::vector<MaskSpec>& b) {
    DistinctMasks distinct_a;
    DistinctMasks distinct_b;
    for (const MaskSpec& m : a) distinct_a.insert(m);
    for (const MaskSpec& m : b) distinct_b.insert(m);
    // Equal counts of distinct elements, with each element of a found in b, prove the sets equal
    // without a second pass. [A, A, B] and [B, A] both count 2 and match.
    if (distinct_a.size() != distinct_b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const MaskSpec& m) { return distinct_b.contains(m); });
}

// Compares in order, as a cheap first try before same_set, which has to hash the elements.
bool same_list(const std::vector<MaskSpec>& a, const std::vector<MaskSpec>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A sum does not depend on the order of its terms, and repeats are skipped, so lists that same_set
// calls equal give the same value. Unsigned overflow just wraps.
uint64_t distinct_hash_sum(const std::vector<MaskSpec>& list) {
    DistinctMasks seen;
    uint64_t sum = 0;
    for (const MaskSpec& m : list) {
        const uint64_t h = m.hash();
        if (seen.insert(m, h)) sum += h;
    }
    return sum;
}

// Zero is opposite to nothing, so an undilated node can be folded with a grown or a shrunk
// operand.
bool opposite_signs(int64_t a, int64_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

}  // namespace

char boolean_operation_letter(BooleanOperation operation) {
    constexpr char letters[] = "+*-^";
    // The range test keeps the index off the string's terminator and outside memory.
    return operation >= 0 && operation <= 3 ? letters[operation] : '+';
}

MaskSpec::MaskSpec(std::vector<MaskSpec> first, std::vector<MaskSpec> second, BooleanOperation op, int64_t d,
                   const Vector2i& t)
    : BaseType(StoreType::MaskSpec),
      operation(op),
      operand1(std::move(first)),
      operand2(std::move(second)),
      dilation(d),
      translation(t) {
    // Runs once the fields are filled in; mask_type still has its boolean default, so the early
    // return for layer leaves is not taken.
    simplify();
}

MaskSpec MaskSpec::layer_mask(const Layer& l, int64_t d, const Vector2i& t) {
    MaskSpec mask;
    mask.mask_type = mask_type_layer;
    mask.layer = l;
    mask.dilation = d;
    mask.translation = t;
    return mask;
}

MaskSpec MaskSpec::layer_union(const Layer& first, const Layer& second) {
    std::vector<MaskSpec> operands;
    operands.push_back(layer_mask(first));
    operands.push_back(layer_mask(second));
    // With equal layers the second leaf is dropped as a duplicate and the remaining one is folded,
    // so the result is itself a layer leaf.
    return MaskSpec(std::move(operands), {}, boolean_union, 0, Vector2i{});
}

namespace {

// How a mask is broken up when it joins a union: kept as it is, rebuilt as a leaf, replaced by the
// full bounds, or replaced by its operands.
enum class TermsOf { whole, new_leaf, bounds, operands };

// Dilation and translation are tested first, because they belong to the node as a whole and would
// be lost if only its layer or operands were passed on.
TermsOf terms_of(const MaskSpec& mask) {
    if (mask.is_moved_or_dilated()) return TermsOf::whole;
    if (mask.is_layer()) return TermsOf::new_leaf;
    if (!mask.has_operands()) return TermsOf::bounds;
    if (mask.operation != boolean_union && mask.operand1.size() + mask.operand2.size() > 1) return TermsOf::whole;
    return TermsOf::operands;  // a plain union, or a lone operand
}

}  // namespace

void MaskSpec::append_union_terms(const MaskSpec& mask, std::vector<MaskSpec>& terms) {
    // Works on a copy, so the moving overload can empty it while the caller's mask stays intact.
    append_union_terms(MaskSpec(mask), terms);
}

void MaskSpec::append_union_terms(MaskSpec&& mask, std::vector<MaskSpec>& terms) {
    switch (terms_of(mask)) {
        case TermsOf::whole: terms.push_back(std::move(mask)); break;
        // Nothing geometric is lost here: terms_of has already ruled out a dilation or
        // translation.
        case TermsOf::new_leaf: terms.push_back(layer_mask(mask.layer)); break;
        case TermsOf::bounds: terms.emplace_back(); break;
        case TermsOf::operands:
            for (auto* list : {&mask.operand1, &mask.operand2})
                for (MaskSpec& operand : *list) terms.push_back(std::move(operand));
            break;
    }
}

// Only this node is rewritten; the operands are taken as they stand. The order of the steps
// matters: swapping and dropping duplicates can leave a single operand, which the last part then
// folds.
void MaskSpec::simplify() {
    if (is_layer()) return;
    if (!has_operands()) {
        // Equality and hash read the operation and the dilation, so both are reset to make empty
        // nodes that differ only in them compare equal.
        operation = boolean_union;
        dilation = 0;
        return;
    }
    if (operand1.empty()) {
        operand1.swap(operand2);
        operation = boolean_union;
    }
    if (operation != boolean_union) {
        // Duplicates are dropped within each list but not across them, since the two sides play
        // different parts: A - A keeps both operands.
        drop_duplicates(operand1);
        drop_duplicates(operand2);
    } else if (operand1.size() + operand2.size() != 1) {
        // Merge operand2 into operand1, keeping the first of equal elements.
        DistinctMasks seen;
        std::vector<bool> keep1(operand1.size());
        std::vector<bool> keep2(operand2.size());
        // Operand1 goes first so that its elements win over equal ones in operand2. Both lists are
        // flagged before either is compacted, because the set holds pointers into them.
        for (std::size_t i = 0; i < operand1.size(); ++i) keep1[i] = seen.insert(operand1[i]);
        for (std::size_t i = 0; i < operand2.size(); ++i) keep2[i] = seen.insert(operand2[i]);
        keep_flagged(operand1, keep1);
        keep_flagged(operand2, keep2);
        for (MaskSpec& m : operand2) operand1.push_back(std::move(m));
        operand2.clear();
    }
    if (operand1.size() != 1 || !operand2.empty()) return;

    // A lone operand: the node is its union, and takes the operand in when their dilations agree
    // (growing a shrunk mask is not shrinking it less).
    operation = boolean_union;
    MaskSpec& child = operand1.front();
    // A node of dilation -5 around an operand of dilation 5 stays two levels; adding them would
    // give 0 and lose the effect of growing first.
    if (opposite_signs(dilation, child.dilation)) return;
    // The sums are taken while the child is still in place. A node of 3 around a child of 4
    // becomes 7.
    dilation = saturating_add(dilation, child.dilation);
    translation = Vector2i{{saturating_add(translation[0], child.translation[0]),
                            saturating_add(translation[1], child.translation[1])}};
    if (child.is_layer()) {
        mask_type = mask_type_layer;
        // The layer must be copied out before the lists are released, because child lives inside
        // operand1. Swapping with a temporary also gives up the storage, which clear would keep.
        layer = child.layer;
        std::vector<MaskSpec>().swap(operand1);
        std::vector<MaskSpec>().swap(operand2);
        return;
    }
    // The child is moved to a local first: assigning to operand1 destroys the element that child
    // refers to.
    MaskSpec taken = std::move(child);
    operation = taken.operation;
    operand1 = std::move(taken.operand1);
    operand2 = std::move(taken.operand2);
    // A lone full-bounds operand leaves the full bounds, which take no dilation: simplifying again
    // (as every reader does) must not change the node.
    if (!has_operands()) dilation = 0;
}

bool operator==(const MaskSpec& a, const MaskSpec& b) {
    if (&a == &b) return true;
    if (a.dilation != b.dilation || a.translation != b.translation) return false;
    // A leaf equals only another leaf of the same layer; its operation and operand lists are
    // ignored.
    if (a.is_layer() || b.is_layer()) return a.is_layer() && b.is_layer() && a.layer == b.layer;
    if (a.operation != b.operation) return false;
    // Lists in the same order are settled here without building hash sets.
    if (same_list(a.operand1, b.operand1) && same_list(a.operand2, b.operand2)) return true;
    return same_set(a.operand1, b.operand1) && same_set(a.operand2, b.operand2);
}

uint64_t MaskSpec::hash() const {
    uint64_t seed = static_cast<uint64_t>(int64_t(mask_type));
    hash_combine(seed, static_cast<uint64_t>(dilation));
    hash_combine(seed, static_cast<uint64_t>(translation[0]));
    hash_combine(seed, static_cast<uint64_t>(translation[1]));
    if (is_layer()) {
        // Returns before the operation is mixed in, matching equality, which ignores it for
        // leaves.
        hash_combine(seed, layer_hash(layer));
        return seed;
    }
    hash_combine(seed, static_cast<uint64_t>(int64_t(operation)));
    hash_combine(seed, distinct_hash_sum(operand1));
    hash_combine(seed, distinct_hash_sum(operand2));
    return seed;
}

// The memo is keyed by the address of the source. Operands are copied along with the node by
// value, and only the root of the copied tree is entered here.
std::shared_ptr<MaskSpec> MaskSpec::copy(const MaskSpec& source, CopyMemo& memo) {
    if (auto existing = memo.find(&source)) return existing;
    auto result = std::make_shared<MaskSpec>(source);
    memo.insert(&source, result);
    return result;
}

int MaskSpec::nesting_depth() const {
    int deepest = 0;
    // An explicit stack replaces recursion, so a very deep tree cannot exhaust the call stack. A +
    // (B * C) gives 1 for the root, 2 for the product and 3 for its leaves.
    std::vector<std::pair<const MaskSpec*, int>> pending{{this, 1}};
    while (!pending.empty()) {
        auto [mask, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto* list : {&mask->operand1, &mask->operand2})
            for (const MaskSpec& m : *list) pending.emplace_back(&m, depth + 1);
    }
    return deepest;
}

}  // namespace tessel
