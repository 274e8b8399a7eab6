// Constructive solids: construction, the acyclic-operand rule, text forms, copies, bounds and the
// operand count.
#include "layout/constructive_solid.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/medium.hpp"
#include "layout/solid_order.hpp"

namespace tessel {

namespace {

// Indexed by the operation's number: 0 is '+', 1 is '*', 2 is '-' and 3 is '^'. The order must
// follow that numbering.
constexpr char operation_symbols[] = "+*-^";

bool valid_operation(int32_t operation) { return operation >= 0 && operation <= 3; }

std::string operation_message(int32_t operation) {
    return "Boolean operation " + std::to_string(operation) +
           " is invalid: expected 0 (union), 1 (intersection), 2 (difference) or 3 (symmetric difference).";
}

// Has to run before `reaches` and `nesting_depth`, which dereference the operands without testing
// them.
bool has_null(const OperandSet& operands) { return operands.count(nullptr) > 0; }

std::string nesting_message() {
    return "Constructive solids can be nested at most " + std::to_string(constructive_nesting_limit) +
           " levels deep.";
}

// The constructive solids entered by the recursive walks of this thread.
thread_local int walk_depth = 0;

// Bounds of solids whose nested constructive solids are computed once per call, so that a solid
// shared along many paths of the operand graph does not multiply the work.
class BoundsWalk {
public:
    explicit BoundsWalk(ErrorHandler& errors) : errors_(errors) {}

    Box3i of(const ConstructiveSolid& solid) {
        const ConstructiveNestingGuard guard;
        Box3i box = union_of(solid.operand1());
        switch (solid.operation()) {
            case boolean_union:
            // A symmetric difference lies within the union of its operands, so the union's box
            // bounds it too, though perhaps not tightly.
            case boolean_symmetric_difference:
                include_box(box, union_of(solid.operand2()));
                break;
            case boolean_intersection: {
                if (solid.operand2().empty()) break;
                const Box3i other = union_of(solid.operand2());
                for (std::size_t i = 0; i < 3; ++i) {
                    box.min[i] = std::max(box.min[i], other.min[i]);
                    box.max[i] = std::min(box.max[i], other.max[i]);
                }
                // The overlap must have positive length on every axis. Ranges [0, 10] and [10, 20]
                // give min 10 and max 10, which counts as no overlap.
                for (std::size_t i = 0; i < 3; ++i)
                    if (!(box.min[i] < box.max[i])) return Box3i{};
                break;
            }
            // Subtracting can only shrink the first operand, so its box still bounds the result
            // and the second operand is not measured.
            case boolean_difference:
                break;
        }
        return box;
    }

private:
    Box3i union_of(const OperandSet& operands) {
        Box3i box = empty_box3();
        for (const auto& member : operands) include_box(box, member_bounds(*member));
        return box;
    }

    Box3i member_bounds(const Structure3D& member) {
        if (member.kind() != Structure3DKind::ConstructiveSolid) return member.bounds(errors_);
        const auto& nested = static_cast<const ConstructiveSolid&>(member);
        if (auto it = known_.find(&nested); it != known_.end()) return it->second;
        // The box is computed before it is stored, because `of` comes back here for deeper solids
        // and adds their entries to the same map.
        const Box3i box = of(nested);
        known_.emplace(&nested, box);
        return box;
    }

    ErrorHandler& errors_;
    // Keyed by address and valid only while the operands stay unchanged, which is why the walk
    // lives for a single `bounds` call.
    std::unordered_map<const ConstructiveSolid*, Box3i> known_;
};

// Recursive leaf counts, each nested solid counted once per call and then reused; sums saturate.
uint64_t recursive_count(const ConstructiveSolid& solid,
                         std::unordered_map<const ConstructiveSolid*, uint64_t>& known) {
    // A leaf counts 1 and a nested solid counts as its own leaves. Reuse saves work but not
    // counts: a solid with two leaves that is reached through two different parents adds 2 each
    // time, 4 in all.
    const ConstructiveNestingGuard guard;
    uint64_t total = 0;
    for (const OperandSet* operands : {&solid.operand1(), &solid.operand2()}) {
        for (const auto& member : *operands) {
            uint64_t part = 1;
            if (member->kind() == Structure3DKind::ConstructiveSolid) {
                const auto* nested = static_cast<const ConstructiveSolid*>(member.get());
                auto it = known.find(nested);
                if (it == known.end()) it = known.emplace(nested, recursive_count(*nested, known)).first;
                part = it->second;
            }
            // The test is made on the room left, since adding first could wrap around before the
            // overflow was noticed.
            total = part > UINT64_MAX - total ? UINT64_MAX : total + part;
        }
    }
    return total;
}

void append_members(std::ostringstream& out, const OperandSet& operands) {
    out << '[';
    bool first = true;
    // The members go through `ordered_members` because the set's own iteration order is
    // unspecified and would show in the text.
    for (const auto& member : ordered_members(operands)) {
        if (!first) out << ", ";
        first = false;
        out << member->to_string(true);
    }
    out << ']';
}

}  // namespace

// One counter per thread serves bounds, leaf counts, text and copies, so a walk started inside
// another adds to the same depth. `check_operands` measures only what lies below a solid;
// replacing operands deep in a tree can lengthen the chains above it, and this limit then ends the
// recursion with an exception.
ConstructiveNestingGuard::ConstructiveNestingGuard() {
    // Throws before the increment: a guard whose constructor fails is never destroyed, so counting
    // first would leave the depth one too high for the rest of the thread.
    if (walk_depth >= constructive_nesting_limit) throw std::length_error(nesting_message());
    ++walk_depth;
}

ConstructiveNestingGuard::~ConstructiveNestingGuard() { --walk_depth; }

ConstructiveSolid::ConstructiveSolid(OperandSet operand1, OperandSet operand2, BooleanOperation operation,
                                     std::shared_ptr<Medium> solid_medium)
    : Structure3D(StoreType::ConstructiveSolid, Structure3DKind::ConstructiveSolid, std::move(solid_medium)),
      operand1_(std::move(operand1)),
      operand2_(std::move(operand2)),
      operation_(operation) {
    if (!valid_operation(operation)) throw std::invalid_argument(operation_message(operation));
    // The null test precedes the depth test, which dereferences the members. No test for cycles is
    // needed here, as existing operands cannot already contain the solid being built.
    if (has_null(operand1_) || has_null(operand2_))
        throw std::invalid_argument("Constructive solid operands cannot be null.");
    // This solid adds one level to its operands, so they may reach at most one less than the
    // limit.
    if (std::max(nesting_depth(operand1_), nesting_depth(operand2_)) >= constructive_nesting_limit)
        throw std::invalid_argument(nesting_message());
}

// Releases the operands without recursion: a nested solid held only here hands its own operands
// over before it goes, so that a long chain is freed in a loop instead of one destructor per level.
ConstructiveSolid::~ConstructiveSolid() {
    std::vector<std::shared_ptr<Structure3D>> pending;
    auto take = [&pending](OperandSet& operands) {
        for (auto it = operands.begin(); it != operands.end();) {
            // The iterator moves on before the extraction, which invalidates only the iterator to
            // the extracted element. The node handle gives mutable access to the value, so the
            // pointer is moved out and its use count does not rise.
            auto node = operands.extract(it++);
            pending.push_back(std::move(node.value()));
        }
    };
    take(operand1_);
    take(operand2_);
    while (!pending.empty()) {
        std::shared_ptr<Structure3D> member = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that `member` is the last owner, so the operands can be taken and the
        // solid is then destroyed with empty sets. A solid waiting twice in `pending` has a count
        // of at least 2 the first time and is just released; the second time, if nobody else holds
        // it, it is emptied. Solids still in use elsewhere keep their operands.
        if (member.use_count() == 1 && member->kind() == Structure3DKind::ConstructiveSolid) {
            auto* nested = static_cast<ConstructiveSolid*>(member.get());
            take(nested->operand1_);
            take(nested->operand2_);
        }
    }
}

// A solid of plain shapes has depth 1 and one that holds it has depth 2; operands without
// constructive solids give 0. The graph must be acyclic: on a cycle, no depth would ever be
// settled and the stack would keep growing.
int ConstructiveSolid::nesting_depth(const OperandSet& operands) {
    // Longest chain of nested constructive solids, walked iteratively with each solid's depth
    // computed once.
    std::unordered_map<const ConstructiveSolid*, int> depth;
    struct Frame {
        const ConstructiveSolid* solid;
        bool expanded;
    };
    std::vector<Frame> stack;
    auto push_members = [&stack, &depth](const OperandSet& members) {
        for (const auto& member : members) {
            if (member->kind() != Structure3DKind::ConstructiveSolid) continue;
            const auto* nested = static_cast<const ConstructiveSolid*>(member.get());
            if (!depth.count(nested)) stack.push_back({nested, false});
        }
    };
    auto deepest = [&depth](const OperandSet& members) {
        int result = 0;
        for (const auto& member : members) {
            if (member->kind() != Structure3DKind::ConstructiveSolid) continue;
            auto it = depth.find(static_cast<const ConstructiveSolid*>(member.get()));
            if (it != depth.end()) result = std::max(result, it->second);
        }
        return result;
    };
    push_members(operands);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ConstructiveSolid* solid = frame.solid;
        // Two parents can both push a solid before its depth is known; the later frame finds the
        // depth recorded and is dropped.
        if (depth.count(solid)) {
            stack.pop_back();
            continue;
        }
        if (!frame.expanded) {
            // The flag is set before the pushes, since they may reallocate the stack and leave
            // `frame` dangling. `solid` was copied out for use after that point.
            frame.expanded = true;
            push_members(solid->operand1_);
            push_members(solid->operand2_);
            continue;
        }
        stack.pop_back();
        // Reached when the frame is on top again, after everything pushed above it has been
        // settled, so the depths of all nested operands are known.
        depth[solid] = 1 + std::max(deepest(solid->operand1_), deepest(solid->operand2_));
    }
    return deepest(operands);
}

char ConstructiveSolid::operation_symbol() const { return operation_symbols[operation_]; }

bool ConstructiveSolid::reaches(const OperandSet& operands, const Structure3D* target) {
    // Iterative, with every nested solid visited once: deep or widely shared graphs cost their
    // size, not their number of paths.
    std::vector<const Structure3D*> pending;
    std::unordered_set<const Structure3D*> seen;
    for (const auto& member : operands) pending.push_back(member.get());
    while (!pending.empty()) {
        const Structure3D* current = pending.back();
        pending.pop_back();
        // Compared before the kind and `seen` tests, so the target is found whether it is a direct
        // operand or lies deeper.
        if (current == target) return true;
        if (current->kind() != Structure3DKind::ConstructiveSolid || !seen.insert(current).second) continue;
        const auto* nested = static_cast<const ConstructiveSolid*>(current);
        for (const auto& member : nested->operand1_) pending.push_back(member.get());
        for (const auto& member : nested->operand2_) pending.push_back(member.get());
    }
    return false;
}

bool ConstructiveSolid::check_operands(const OperandSet& operands, ErrorHandler& errors) const {
    if (has_null(operands)) {
        errors.error("Constructive solid operands cannot be null.");
        return false;
    }
    // The cycle test must come before the depth test, which would not end on a set that leads back
    // to this solid.
    if (reaches(operands, this)) {
        errors.error("A constructive solid cannot contain itself as an operand.");
        return false;
    }
    if (nesting_depth(operands) >= constructive_nesting_limit) {
        errors.error(nesting_message());
        return false;
    }
    return true;
}

// The new set is checked in full before it replaces the old one, so a refusal leaves the solid
// unchanged. The same holds for the second operand.
bool ConstructiveSolid::set_operand1(OperandSet operands, ErrorHandler& errors) {
    if (!check_operands(operands, errors)) return false;
    operand1_ = std::move(operands);
    return true;
}

bool ConstructiveSolid::set_operand2(OperandSet operands, ErrorHandler& errors) {
    if (!check_operands(operands, errors)) return false;
    operand2_ = std::move(operands);
    return true;
}

// Takes a plain integer so that the range is tested before the cast; `operation_symbol` indexes
// its table with the stored value and relies on this.
bool ConstructiveSolid::set_operation(int32_t operation, ErrorHandler& errors) {
    if (!valid_operation(operation)) {
        errors.error(operation_message(operation));
        return false;
    }
    operation_ = BooleanOperation(operation);
    return true;
}

std::string ConstructiveSolid::to_string(bool repr) const {
    const ConstructiveNestingGuard guard;
    std::ostringstream out;
    if (!repr) {
        // The short form counts direct operands only, for example "ConstructiveSolid from 2 + 1
        // operands".
        out << "ConstructiveSolid from " << operand1_.size() << ' ' << operation_symbol() << ' ' << operand2_.size()
            << " operands";
        return out.str();
    }
    out << "ConstructiveSolid(operation='" << operation_symbol() << "', operand1=";
    append_members(out, operand1_);
    out << ", operand2=";
    append_members(out, operand2_);
    out << ", medium=" << (medium ? medium->to_string(true) : std::string("None")) << ')';
    return out.str();
}

std::shared_ptr<Structure3D> ConstructiveSolid::copy(bool deep, CopyMemo& memo) const {
    // A solid reached again through another parent returns the copy already made, so sharing among
    // the originals is kept among the copies.
    if (auto existing = recorded_copy(memo)) return existing;
    const ConstructiveNestingGuard guard;
    OperandSet first;
    OperandSet second;
    if (deep) {
        first.reserve(operand1_.size());
        for (const auto& member : operand1_) first.insert(member->copy(true, memo));
        second.reserve(operand2_.size());
        for (const auto& member : operand2_) second.insert(member->copy(true, memo));
    } else {
        // A shallow copy has sets of its own but shares the operand objects with the original. The
        // medium is shared in both kinds of copy.
        first = operand1_;
        second = operand2_;
    }
    auto result = std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), operation_, medium);
    record_copy(memo, result);
    return result;
}

Box3i ConstructiveSolid::bounds(ErrorHandler& errors) const { return BoundsWalk(errors).of(*this); }

// With a box and a solid of two leaves in the first operand and a box in the second, the direct
// count is 3 and the recursive one is 1 + 2 + 1 = 4.
uint64_t ConstructiveSolid::operand_count(bool recursive) const {
    if (!recursive) return operand1_.size() + operand2_.size();
    std::unordered_map<const ConstructiveSolid*, uint64_t> known;
    return recursive_count(*this, known);
}

}  // namespace tessel
