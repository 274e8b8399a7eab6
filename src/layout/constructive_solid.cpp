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

namespace tessel {

namespace {

constexpr char operation_symbols[] = "+*-^";

bool valid_operation(int32_t operation) { return operation >= 0 && operation <= 3; }

std::string operation_message(int32_t operation) {
    return "Boolean operation " + std::to_string(operation) +
           " is invalid: expected 0 (union), 1 (intersection), 2 (difference) or 3 (symmetric difference).";
}

bool has_null(const OperandSet& operands) { return operands.count(nullptr) > 0; }

// Bounds of solids whose nested constructive solids are computed once per call, so that a solid
// shared along many paths of the operand graph does not multiply the work.
class BoundsWalk {
public:
    explicit BoundsWalk(ErrorHandler& errors) : errors_(errors) {}

    Box3i of(const ConstructiveSolid& solid) {
        Box3i box = union_of(solid.operand1());
        switch (solid.operation()) {
            case boolean_union:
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
                for (std::size_t i = 0; i < 3; ++i)
                    if (!(box.min[i] < box.max[i])) return Box3i{};
                break;
            }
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
        const Box3i box = of(nested);
        known_.emplace(&nested, box);
        return box;
    }

    ErrorHandler& errors_;
    std::unordered_map<const ConstructiveSolid*, Box3i> known_;
};

// Recursive leaf counts, each nested solid counted once per call and then reused; sums saturate.
uint64_t recursive_count(const ConstructiveSolid& solid,
                         std::unordered_map<const ConstructiveSolid*, uint64_t>& known) {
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
            total = part > UINT64_MAX - total ? UINT64_MAX : total + part;
        }
    }
    return total;
}

void append_members(std::ostringstream& out, const OperandSet& operands) {
    out << '[';
    bool first = true;
    for (const auto& member : operands) {
        if (!first) out << ", ";
        first = false;
        out << member->to_string(true);
    }
    out << ']';
}

}  // namespace

ConstructiveSolid::ConstructiveSolid(OperandSet operand1, OperandSet operand2, BooleanOperation operation,
                                     std::shared_ptr<Medium> solid_medium)
    : Structure3D(StoreType::ConstructiveSolid, Structure3DKind::ConstructiveSolid, std::move(solid_medium)),
      operand1_(std::move(operand1)),
      operand2_(std::move(operand2)),
      operation_(operation) {
    if (!valid_operation(operation)) throw std::invalid_argument(operation_message(operation));
    if (has_null(operand1_) || has_null(operand2_))
        throw std::invalid_argument("Constructive solid operands cannot be null.");
}

ConstructiveSolid::~ConstructiveSolid() = default;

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
    if (reaches(operands, this)) {
        errors.error("A constructive solid cannot contain itself as an operand.");
        return false;
    }
    return true;
}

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

bool ConstructiveSolid::set_operation(int32_t operation, ErrorHandler& errors) {
    if (!valid_operation(operation)) {
        errors.error(operation_message(operation));
        return false;
    }
    operation_ = BooleanOperation(operation);
    return true;
}

std::string ConstructiveSolid::to_string(bool repr) const {
    std::ostringstream out;
    if (!repr) {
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
    if (auto existing = recorded_copy(memo)) return existing;
    OperandSet first;
    OperandSet second;
    if (deep) {
        first.reserve(operand1_.size());
        for (const auto& member : operand1_) first.insert(member->copy(true, memo));
        second.reserve(operand2_.size());
        for (const auto& member : operand2_) second.insert(member->copy(true, memo));
    } else {
        first = operand1_;
        second = operand2_;
    }
    auto result = std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), operation_, medium);
    record_copy(memo, result);
    return result;
}

Box3i ConstructiveSolid::bounds(ErrorHandler& errors) const { return BoundsWalk(errors).of(*this); }

uint64_t ConstructiveSolid::operand_count(bool recursive) const {
    if (!recursive) return operand1_.size() + operand2_.size();
    std::unordered_map<const ConstructiveSolid*, uint64_t> known;
    return recursive_count(*this, known);
}

}  // namespace tessel
