// The constructive solid: a boolean operation between two sets of solids, kept symbolic.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_set>

#include "geometry/boolean_operation.hpp"
#include "layout/structure3d.hpp"

namespace tessel {

template <typename K>
struct Record;  // the stored forms (persistence)

// Members by identity: a solid is a member at most once; two distinct solids with equal contents
// are two members. Iteration order is the set's own.
using OperandSet = std::unordered_set<std::shared_ptr<Structure3D>>;

// Store type 18, kind ConstructiveSolid: (union of operand1) operation (union of operand2).
// Operands are shared, not owned. Invariants held by the constructor, the setters and the readers:
// the operation is one of the four codes, no operand is null, and the operand graph is acyclic (no
// solid contains itself through its operands), so every recursive walk ends.
class ConstructiveSolid : public Structure3D {
public:
    // Throws std::invalid_argument for an operation outside 0..3, a null member, or operands nested
    // `constructive_nesting_limit` levels deep already. (A new solid cannot be among its own
    // operands, so no cycle can arise here.)
    ConstructiveSolid(OperandSet operand1, OperandSet operand2, BooleanOperation operation,
                      std::shared_ptr<Medium> solid_medium);
    ~ConstructiveSolid() override;

    // repr: "ConstructiveSolid(operation='-', operand1=[...], operand2=[...], medium=<repr>)";
    // str: "ConstructiveSolid from 2 - 1 operands".
    std::string to_string(bool repr) const override;
    // `deep` copies every member (deeply, through the same memo); the medium is always shared.
    std::shared_ptr<Structure3D> copy(bool deep, CopyMemo& memo) const override;
    // Union and symmetric difference cover both sets; intersection is the overlap of the two
    // unions (all zero when they do not overlap on every axis, operand1's box when operand2 is
    // empty); difference is operand1's box. Without any member: the box that grows from nothing.
    Box3i bounds(ErrorHandler& errors) const override;

    const OperandSet& operand1() const { return operand1_; }
    const OperandSet& operand2() const { return operand2_; }
    BooleanOperation operation() const { return operation_; }
    // '+', '*', '-' or '^'.
    char operation_symbol() const;

    // Replace one operand set (or the operation) as a whole. Refused, reported and nothing changed
    // when a member is null or would contain this solid (directly or through nested solids), when
    // the solid would be nested more than `constructive_nesting_limit` levels deep, or for an
    // operation outside 0..3.
    bool set_operand1(OperandSet operands, ErrorHandler& errors);
    bool set_operand2(OperandSet operands, ErrorHandler& errors);
    bool set_operation(int32_t operation, ErrorHandler& errors);

    // Members of both sets; with `recursive`, a nested constructive solid counts its own recursive
    // count instead of 1.
    uint64_t operand_count(bool recursive) const;

    // True when `target` is one of the solids (the members, and the members of nested constructive
    // solids, at any depth); shared parts are visited once.
    static bool reaches(const OperandSet& operands, const Structure3D* target);
    // The deepest nesting of constructive solids among the operands: 0 without any, 1 when a
    // member is a constructive solid of other solids only, and so on. Iterative; shared parts are
    // visited once.
    static int nesting_depth(const OperandSet& operands);

private:
    friend struct Record<ConstructiveSolid>;  // the stored forms read and write the fields directly
    bool check_operands(const OperandSet& operands, ErrorHandler& errors) const;

    OperandSet operand1_;
    OperandSet operand2_;
    BooleanOperation operation_;
};

// Deepest nesting of constructive solids inside one another: the constructor and the setters refuse
// deeper solids, the writers refuse to store them and the readers refuse deeper data, and the
// recursive walks (text, copies, bounds, counts) stop with std::length_error beyond it, instead of
// risking the stack.
inline constexpr int constructive_nesting_limit = 400;

// Held by every recursive walk over nested constructive solids (text forms, copies, bounds, counts,
// equality) for each solid it enters. Solids are refused beyond the nesting limit when they are
// made or given operands, but an operand edited afterwards can still deepen the solids that hold it;
// a walk then throws std::length_error at the limit instead of exhausting the stack.
class ConstructiveNestingGuard {
public:
    ConstructiveNestingGuard();
    ~ConstructiveNestingGuard();
    ConstructiveNestingGuard(const ConstructiveNestingGuard&) = delete;
    ConstructiveNestingGuard& operator=(const ConstructiveNestingGuard&) = delete;
};

}  // namespace tessel
