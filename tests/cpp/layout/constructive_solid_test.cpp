// Constructive solids: bounds by operation, operand counts, text forms, copies through a memo, the
// refusal of operands that would make a solid contain itself or nest too deep, and the release of
// long chains.
#include "layout/constructive_solid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "../support/points.hpp"
#include "core/copy_memo.hpp"
#include "layout/polyhedron.hpp"
#include "solid_test_support.hpp"

namespace tessel::test_constructive_solid {
namespace {

using namespace solid_test;

// A closed box-shaped mesh is not needed for bounds: two opposite corners suffice.
std::shared_ptr<Structure3D> block(Vector3i a, Vector3i b) {
    return std::make_shared<Polyhedron>(medium(), std::vector<Vector3i>{a, b}, std::vector<TriangleIndices>{});
}

// Errors from the constructor, such as a null operand or too deep a nesting, pass through as
// exceptions, and the nesting test relies on that.
std::shared_ptr<ConstructiveSolid> solid(OperandSet first, OperandSet second, BooleanOperation operation) {
    return std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), operation, medium());
}

struct BoundsCase {
    const char* name;
    OperandSet first;
    OperandSet second;
    BooleanOperation operation;
    Box3i expected;
};

TEST(ConstructiveSolid, Bounds) {
    const auto a = block(p3(0, 0, 0), p3(10, 10, 10));
    const auto b = block(p3(5, -5, 2), p3(20, 8, 30));
    const auto touching = block(p3(10, 0, 0), p3(20, 10, 10));
    const auto far = block(p3(100, 100, 100), p3(110, 110, 110));
    // The smallest box around a and b, axis by axis: x from min(0, 5) to max(10, 20), y from
    // min(0, -5) to max(10, 8), z from min(0, 2) to max(10, 30).
    const Box3i both{p3(0, -5, 0), p3(20, 10, 30)};
    // An inverted box, with its low corner at the largest value and its high corner at the
    // smallest, is the neutral start for growing: joining it with a box gives that box back.
    const Box3i nothing{p3(int64_max, int64_max, int64_max), p3(int64_min, int64_min, int64_min)};
    // The overlap of a and b takes the larger low and the smaller high on every axis: x 5 to 10, y
    // 0 to 8, z 2 to 10. Boxes that share only the plane x = 10 count as having no overlap. An
    // empty intersection gives `Box3i{}`, whereas a union of nothing, or a difference with nothing
    // to cut from, gives the inverted box.
    const BoundsCase cases[] = {
        {"union", {a}, {b}, boolean_union, both},
        {"union within one set", {a, b}, {}, boolean_union, both},
        {"symmetric difference", {a}, {b}, boolean_symmetric_difference, both},
        {"difference keeps the first", {a}, {b, far}, boolean_difference, {p3(0, 0, 0), p3(10, 10, 10)}},
        {"intersection overlaps", {a}, {b}, boolean_intersection, {p3(5, 0, 2), p3(10, 8, 10)}},
        {"intersection of touching boxes", {a}, {touching}, boolean_intersection, Box3i{}},
        {"intersection of disjoint boxes", {a}, {far}, boolean_intersection, Box3i{}},
        {"intersection without a second operand", {a, b}, {}, boolean_intersection, both},
        {"empty first, union", {}, {b}, boolean_union, {p3(5, -5, 2), p3(20, 8, 30)}},
        {"empty first, intersection", {}, {b}, boolean_intersection, Box3i{}},
        {"empty first, difference", {}, {b}, boolean_difference, nothing},
        {"both empty", {}, {}, boolean_union, nothing},
    };
    for (const BoundsCase& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(solid(c.first, c.second, c.operation)->bounds(errors), c.expected) << c.name;
    }
    // Nested solids contribute their own bounds.
    ErrorHandler errors;
    // The inner solid contributes its overlap, (5, 0, 2) to (10, 8, 10), rather than the box
    // around both its operands. Joined with `far` this gives a low corner of (5, 0, 2) instead of
    // (0, -5, 0).
    const auto inner = solid({a}, {b}, boolean_intersection);
    EXPECT_EQ(solid({inner}, {far}, boolean_union)->bounds(errors), (Box3i{p3(5, 0, 2), p3(110, 110, 110)}));
}

TEST(ConstructiveSolid, OperandCountsAndText) {
    const auto a = tetrahedron();
    const auto b = tetrahedron();
    const auto c = tetrahedron();
    const auto three = solid({a, b}, {c}, boolean_difference);
    EXPECT_EQ(three->operand_count(false), 3u);
    EXPECT_EQ(three->operand_count(true), 3u);
    // `a` is reached twice, inside `three` and directly, and is counted both times: the recursive
    // count is of uses, not of distinct solids. Without recursion the count is the size of the two
    // sets, 2 + 1.
    const auto nested = solid({three, a}, {solid({}, {}, boolean_union)}, boolean_union);
    EXPECT_EQ(nested->operand_count(false), 3u);
    EXPECT_EQ(nested->operand_count(true), 4u);  // 3 leaves + a + an empty solid counting 0

    EXPECT_EQ(solid({a, b}, {}, boolean_union)->to_string(false), "ConstructiveSolid from 2 + 0 operands");
    EXPECT_EQ(three->to_string(false), "ConstructiveSolid from 2 - 1 operands");
    // One operand on either side leaves no question of order, so the full text can be compared
    // exactly.
    const auto single = solid({a}, {c}, boolean_symmetric_difference);
    EXPECT_EQ(single->to_string(true), "ConstructiveSolid(operation='^', operand1=[" + a->to_string(true) +
                                           "], operand2=[" + c->to_string(true) + "], medium=NamedMedium('Si'))");
    // The two operands come from identical calls, so the test accepts them in either order and
    // checks the opening of the text separately.
    const auto two = solid({a, b}, {}, boolean_intersection)->to_string(true);
    const std::string either = "operand1=[" + a->to_string(true) + ", " + b->to_string(true) + "]";
    const std::string other = "operand1=[" + b->to_string(true) + ", " + a->to_string(true) + "]";
    EXPECT_TRUE(two.find(either) != std::string::npos || two.find(other) != std::string::npos) << two;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(two.rfind("ConstructiveSolid(operation='*', ", 0), 0u);
}

// A sum that shares one solid along many paths is counted, and bounded, without walking every path.
TEST(ConstructiveSolid, SharedOperandsAreWalkedOnce) {
    std::shared_ptr<Structure3D> level = block(p3(0, 0, 0), p3(1, 1, 1));
    // Every level holds the previous one in both sets, so the number of paths doubles per level
    // while only 100 solids exist. The depth stays below the nesting limit; the trouble would be
    // the time of a walk that followed every path.
    for (int i = 0; i < 100; ++i) level = solid({level}, {level}, boolean_symmetric_difference);
    const auto& top = static_cast<const ConstructiveSolid&>(*level);
    // The count runs 1, 2, 4 and so on, and no longer fits 64 bits at the 64th level. From there
    // it must stay at the maximum, as wrapping round would give 0.
    EXPECT_EQ(top.operand_count(true), std::numeric_limits<uint64_t>::max());  // 2^100 leaves, saturated
    ErrorHandler errors;
    EXPECT_EQ(top.bounds(errors), (Box3i{p3(0, 0, 0), p3(1, 1, 1)}));
}

TEST(ConstructiveSolid, CopiesThroughAMemo) {
    const auto a = tetrahedron();
    const auto shared = tetrahedron();
    const auto inner = solid({shared}, {a}, boolean_difference);
    // `shared` is used in three places: in the inner solid and in both sets of the outer one. The
    // deep copy has to keep all three pointing at one new object.
    const auto outer = solid({inner, shared}, {shared}, boolean_union);
    BaseType::add_gds_property(outer->properties, 1, "one");

    CopyMemo shallow_memo;
    auto shallow = std::static_pointer_cast<ConstructiveSolid>(outer->copy(false, shallow_memo));
    EXPECT_EQ(shallow->operand1(), outer->operand1());
    EXPECT_EQ(shallow->operand2(), outer->operand2());
    EXPECT_EQ(shallow->medium, outer->medium);
    // The memo is consulted before the depth asked for: it already holds a copy of `outer`, so
    // even a deep request returns the shallow one. The deep copy below therefore needs a memo of
    // its own.
    EXPECT_EQ(outer->copy(true, shallow_memo), shallow);

    CopyMemo deep_memo;
    auto deep = std::static_pointer_cast<ConstructiveSolid>(outer->copy(true, deep_memo));
    EXPECT_EQ(deep->medium, outer->medium);
    EXPECT_EQ(deep->operation(), outer->operation());
    ASSERT_EQ(deep->operand2().size(), 1u);
    // The second set has a single member, as just asserted, so its first element must be the copy
    // of `shared`.
    const auto shared_copy = *deep->operand2().begin();
    EXPECT_NE(shared_copy, shared);
    EXPECT_EQ(shared_copy, shared->copy(true, deep_memo));  // the member of both sets, copied once
    EXPECT_TRUE(deep->operand1().count(shared_copy));
    // Asking the same memo again makes no new copy; it is a way to find out which object stands
    // for `inner` in the copied graph.
    auto inner_copy = std::static_pointer_cast<ConstructiveSolid>(inner->copy(true, deep_memo));
    EXPECT_TRUE(deep->operand1().count(inner_copy));
    EXPECT_TRUE(inner_copy->operand1().count(shared_copy));  // nested sharing kept too
    ASSERT_TRUE(deep->properties);
    EXPECT_NE(deep->properties, outer->properties);
}

TEST(ConstructiveSolid, OperandsNeverContainTheSolid) {
    const auto a = tetrahedron();
    // Three solids, each held by the next: `inner` in `middle`, `middle` in `outer`. Giving
    // `inner` either of the others as an operand would close a cycle of shared pointers, which no
    // walk could finish and no release could free.
    const auto inner = solid({a}, {}, boolean_union);
    const auto middle = solid({inner}, {a}, boolean_difference);
    const auto outer = solid({middle}, {}, boolean_union);

    struct Attempt {
        const char* name;
        std::shared_ptr<ConstructiveSolid> target;
        OperandSet operands;
        bool second;
    };
    // The cases cover both setters and cycles of one, two and three solids. The set `{a, inner}`
    // also has a valid member, so one bad member must refuse the whole set.
    const Attempt refused[] = {
        {"itself", inner, {inner}, false},          {"itself in the second set", inner, {a, inner}, true},
        {"its owner", inner, {middle}, false},      {"its owner's owner", inner, {outer}, true},
        {"a null member", inner, {nullptr}, false},
    };
    for (const Attempt& attempt : refused) {
        // These are copies taken before the call, so a setter that changed either set before
        // failing would show up below.
        const OperandSet before1 = attempt.target->operand1();
        const OperandSet before2 = attempt.target->operand2();
        ErrorHandler errors;
        const bool ok = attempt.second ? attempt.target->set_operand2(attempt.operands, errors)
                                       : attempt.target->set_operand1(attempt.operands, errors);
        EXPECT_FALSE(ok) << attempt.name;
        EXPECT_TRUE(errors.has_error()) << attempt.name;
        EXPECT_EQ(attempt.target->operand1(), before1) << attempt.name;
        EXPECT_EQ(attempt.target->operand2(), before2) << attempt.name;
    }
    // Sharing without a cycle is fine, and the graph stays walkable.
    ErrorHandler errors;
    EXPECT_TRUE(outer->set_operand2({inner, a}, errors));
    // `inner` is edited after its owners were made, and the count below sees the change through
    // both `middle` and `outer`, since they share the object.
    EXPECT_TRUE(inner->set_operand2({a}, errors));
    EXPECT_EQ(errors.level, 0);
    EXPECT_EQ(outer->operand_count(true), 6u);  // middle (inner 2 + a) + inner 2 + a

    // The constructor has no error handler to report to, so it throws where the setters return
    // false.
    EXPECT_THROW(ConstructiveSolid({nullptr}, {}, boolean_union, medium()), std::invalid_argument);
    // Valid operations run from 0 to 3, as the tests here show: 4 is refused by the constructor,
    // -1 by the setter, and 3 is accepted.
    EXPECT_THROW(ConstructiveSolid({}, {}, BooleanOperation(4), medium()), std::invalid_argument);
    ErrorHandler bad_operation;
    EXPECT_FALSE(inner->set_operation(-1, bad_operation));
    EXPECT_TRUE(bad_operation.has_error());
    EXPECT_EQ(inner->operation(), boolean_union);
    EXPECT_TRUE(inner->set_operation(3, errors));
    EXPECT_EQ(inner->operation_symbol(), '^');
}

// A chain of `levels` solids, each holding the previous one; the innermost holds a block.
std::shared_ptr<ConstructiveSolid> chain(int levels, std::shared_ptr<ConstructiveSolid>* innermost = nullptr) {
    // The first solid already counts as one level, so the loop adds `levels - 1` more: `chain(3)`
    // is a block within three solids. The pointer handed out through `innermost` shares ownership,
    // which lets a caller deepen the chain from below. The variable is not called `solid`, as that
    // would hide the function used to fill it.
    auto solid_at = solid({block({{0, 0, 0}}, {{1, 1, 1}})}, {}, boolean_union);
    if (innermost) *innermost = solid_at;
    for (int i = 1; i < levels; ++i) solid_at = solid({solid_at}, {}, boolean_union);
    return solid_at;
}

TEST(ConstructiveSolid, TextListsMembersByContent) {
    // Members alike in kind and bounds but not in medium, made in either order: the text is the same.
    auto make = [](bool reversed) {
        auto in_si = std::make_shared<Polyhedron>(medium("Si"), std::vector<Vector3i>{{{0, 0, 0}}, {{1, 1, 1}}},
                                                  std::vector<TriangleIndices>{});
        auto in_ge = std::make_shared<Polyhedron>(medium("Ge"), std::vector<Vector3i>{{{0, 0, 0}}, {{1, 1, 1}}},
                                                  std::vector<TriangleIndices>{});
        auto far = block({{5, 5, 5}}, {{6, 6, 6}});
        // Only the order within the operand list changes, while each call allocates its members
        // anew. Text that followed insertion order or addresses could differ between calls.
        return reversed ? solid({far, in_ge, in_si}, {}, boolean_union) : solid({in_si, far, in_ge}, {}, boolean_union);
    };
    const std::string text = make(false)->to_string(true);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(make(i % 2 == 0)->to_string(true), text);
    // The medium settles the order of the two members with equal bounds, Ge before Si. The block
    // with the higher corners comes last.
    EXPECT_LT(text.find("Ge"), text.find("Si"));
    EXPECT_LT(text.find("Si"), text.find("(5"));
}

TEST(ConstructiveSolid, NestingIsBoundedWhenMadeOrSet) {
    // The limit itself is allowed: a chain of 400 solids can be made, and wrapping it once more,
    // to 401, throws.
    const auto deepest = chain(constructive_nesting_limit);
    EXPECT_EQ(ConstructiveSolid::nesting_depth({deepest}), constructive_nesting_limit);
    // The depth is that of the deepest member, not a sum, so the chain of three adds nothing. A
    // block is not a constructive solid and counts 0.
    EXPECT_EQ(ConstructiveSolid::nesting_depth({deepest, chain(3)}), constructive_nesting_limit);
    EXPECT_EQ(ConstructiveSolid::nesting_depth({block({{0, 0, 0}}, {{1, 1, 1}})}), 0);
    EXPECT_THROW(solid({deepest}, {}, boolean_union), std::invalid_argument);
    EXPECT_THROW(solid({}, {deepest}, boolean_union), std::invalid_argument);

    auto holder = solid({}, {}, boolean_union);
    ErrorHandler errors;
    EXPECT_FALSE(holder->set_operand2({deepest}, errors));
    EXPECT_EQ(errors.message, "Constructive solids can be nested at most 400 levels deep.");
    EXPECT_TRUE(holder->operand2().empty());
    ErrorHandler fits;
    // The holder is a level too: 399 levels inside it make exactly 400.
    EXPECT_TRUE(holder->set_operand1({chain(constructive_nesting_limit - 1)}, fits)) << fits.message;
}

TEST(ConstructiveSolid, WalksStopBeyondTheLimit) {
    // Deepened only by editing an operand after the solids that hold it were made.
    std::shared_ptr<ConstructiveSolid> innermost;
    const auto top = chain(constructive_nesting_limit, &innermost);
    ErrorHandler errors;
    // The setter looks down from the edited solid, not up to its owners. It sees 1 + 10 levels and
    // accepts, although `top` is now 400 + 10 = 410 deep, so the walks need a check of their own.
    ASSERT_TRUE(innermost->set_operand1({chain(10)}, errors)) << errors.message;
    EXPECT_THROW(top->to_string(true), std::length_error);
    // The memo of the refused copy is not used again; the copy below starts with a fresh one.
    CopyMemo memo;
    EXPECT_THROW(top->copy(true, memo), std::length_error);
    EXPECT_THROW(top->bounds(errors), std::length_error);
    EXPECT_THROW(top->operand_count(true), std::length_error);
    // A refused walk leaves nothing behind: the next one starts from zero.
    const auto fine = chain(constructive_nesting_limit);
    EXPECT_NO_THROW(fine->to_string(true));
    CopyMemo again;
    EXPECT_EQ(fine->copy(true, again)->to_string(true), fine->to_string(true));
}

TEST(ConstructiveSolid, VeryLongChainsAreReleasedWithoutRecursion) {
    // Grafted one level at a time onto the innermost solid: 120,000 levels, far deeper than any stack
    // could unwind one destructor per level.
    std::shared_ptr<ConstructiveSolid> innermost;
    auto top = chain(constructive_nesting_limit - 1, &innermost);
    // Weak pointers watch both ends of the grafted part without keeping either alive.
    const std::weak_ptr<ConstructiveSolid> first = innermost;
    for (int level = 0; level < 120000; ++level) {
        auto next = solid({block({{0, 0, 0}}, {{1, 1, 1}})}, {}, boolean_union);
        ErrorHandler errors;
        // Every graft is checked as two levels only, the edited solid and the one put in place of
        // its block, so the nesting limit does not stop the chain from growing.
        ASSERT_TRUE(innermost->set_operand1({next}, errors)) << errors.message;
        // Once the pointer moves on, the previous solid is owned by its holder alone. Keeping
        // other owners would stop the release from running down the chain.
        innermost = std::move(next);
    }
    const std::weak_ptr<ConstructiveSolid> last = innermost;
    innermost.reset();
    // The last solid is still alive after the test gives up its own pointer, which shows that only
    // the chain holds it. Releasing `top` must then free everything down to it.
    EXPECT_FALSE(last.expired());
    top.reset();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(last.expired());
}

}  // namespace
}  // namespace tessel::test_constructive_solid
