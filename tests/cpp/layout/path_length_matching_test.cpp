// Matching specifications: the validation order and messages, the effective tolerance, both text
// forms, equality and copies through one memo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"
#include "layout/path_length_matching.hpp"

namespace tessel::test_path_length_matching {
namespace {

// Applies small lambdas to a default PathLengthMatching and checks what validation, the tolerance
// fallback, the text forms, equality and copying make of the result. Most tests run a table of
// cases in which with() builds the record and the loop compares it with the expected value.
// small_index() allocates a new interpolator per call, so two records built with it hold equal
// data in distinct objects, which the equality and copy tests rely on. No state passes between
// tests.
std::shared_ptr<Interpolator> small_index(double value = 2.4) {
    auto f = std::make_shared<Interpolator>();
    f->samples = 2;
    f->dimensions = 1;
    f->x = {0.0, 1.0};
    // One row for the single dimension: value at x = 0 and value + 0.1 at x = 1, so the default
    // gives 2.4 and 2.5. Another argument makes an interpolator that differs in data only.
    f->y = {{{value, value + 0.1}, true}};
    return f;
}

// Runs the change on a local default record and returns it by value, so a case spells out just the
// fields that differ from the defaults.
PathLengthMatching with(const std::function<void(PathLengthMatching&)>& change) {
    PathLengthMatching m;
    change(m);
    return m;
}

TEST(PathLengthMatching, ValidationReportsTheFirstFailureInOrder) {
    const struct {
        const char* label;
        PathLengthMatching record;
        const char* message;  // empty: valid
    } cases[] = {
        {"default", PathLengthMatching(), ""},
        {"repeated net", with([](auto& m) { m.nets = {0, 1, 1}; }), "Net index 1 repeated in 'nets'."},
        {"negative net before everything else",
         with([](auto& m) {
             // Nets, frequency and tolerance are all wrong here. The message about nets has to
             // win, which fixes that check ahead of the other two.
             m.nets = {-2};
             m.frequency = -1;
             m.tolerance = -1;
         }),
         "Net indices in 'nets' must be non-negative."},
        {"negative frequency", with([](auto& m) { m.frequency = -1; }), "'frequency' cannot be negative."},
        {"length with index", with([](auto& m) { m.index = small_index(); }),
         "'index' is only used by the optical objectives."},
        {"length with frequency", with([](auto& m) { m.frequency = 1e14; }),
         "'frequency' is only used by the optical objectives."},
        {"phase without index or frequency", with([](auto& m) { m.objective = MatchObjective::phase; }),
         "Objective 'phase' requires 'index' -- an interpolator over curvature holding n_eff values -- or "
         "'frequency', to mode-solve one from the route's own cross-section."},
        {"group delay without index or frequency", with([](auto& m) { m.objective = MatchObjective::group_delay; }),
         "Objective 'group_delay' requires 'index' -- an interpolator over curvature holding n_group values -- or "
         "'frequency', to mode-solve one from the route's own cross-section."},
        {"phase with frequency",
         with([](auto& m) {
             // A frequency without an index is enough for an optical objective; the group delay
             // row below shows the same for an index without a frequency.
             m.objective = MatchObjective::phase;
             m.frequency = 1.9e14;
         }),
         ""},
        {"group delay with index",
         with([](auto& m) {
             m.objective = MatchObjective::group_delay;
             m.index = small_index();
         }),
         ""},
        {"negative tolerance", with([](auto& m) { m.tolerance = -0.5; }), "'tolerance' cannot be negative."},
        {"negative min_gap", with([](auto& m) { m.min_gap = -1; }), "'min_gap' cannot be negative."},
        {"empty nets with any counts",
         with([](auto& m) {
             // With no nets there is no count to compare against, so three targets and two offsets
             // pass.
             m.target = {1, 2, 3};
             m.offsets = {1, 2};
         }),
         ""},
        {"two targets for three nets",
         with([](auto& m) {
             m.nets = {0, 1, 2};
             m.target = {1, 2};
         }),
         "'target' must be a single value or one value per net (3), not 2."},
        {"one target for three nets",
         with([](auto& m) {
             // One target stands for all the nets, so 1 value for 3 nets passes where 2 values for
             // 3 nets fail.
             m.nets = {0, 1, 2};
             m.target = {1};
         }),
         ""},
        {"offsets count",
         with([](auto& m) {
             // Offsets have no single-value form: 1 offset for 2 nets is rejected, although 1
             // target would be accepted.
             m.nets = {4, 5};
             m.offsets = {1};
         }),
         "'offsets' must have one value per net (2), not 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new handler per row, because validation keeps an earlier message and a shared handler
        // would carry the first failure into the later rows.
        ErrorHandler errors;
        // The message column also decides the expected return value; for valid rows the second
        // check below then proves that nothing was reported.
        const bool expected_valid = std::string(c.message).empty();
        EXPECT_EQ(c.record.validate(errors), expected_valid);
        EXPECT_EQ(errors.message, c.message);
    }
}

TEST(PathLengthMatching, ValidationKeepsAnEarlierError) {
    ErrorHandler errors;
    errors.error("Earlier.");
    // On its own this record would report the negative min_gap. With an error already stored, the
    // call must still return false and leave the first message in place.
    EXPECT_FALSE(with([](auto& m) { m.min_gap = -1; }).validate(errors));
    EXPECT_EQ(errors.message, "Earlier.");
}

TEST(PathLengthMatching, EffectiveToleranceFallsBackToTheObjectiveDefault) {
    // NaN compares false with everything, so a fallback written as "stored <= 0" would return NaN;
    // the phase row with this value expects 0.005.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only a positive stored tolerance is used. For group_delay, 0.25 stays 0.25, while 0 and -3
    // both give 0.01; an objective outside the enumeration gets 0.001, the same as length.
    const struct {
        MatchObjective objective;
        double stored, expected;
    } cases[] = {
        {MatchObjective::length, 0, 0.001},      {MatchObjective::phase, 0, 0.005},
        {MatchObjective::group_delay, 0, 0.01},  {MatchObjective::group_delay, -3, 0.01},
        {MatchObjective::phase, nan, 0.005},     {MatchObjective(7), 0, 0.001},
        {MatchObjective::group_delay, 0.25, 0.25},
    };
    for (const auto& c : cases) {
        PathLengthMatching m;
        m.objective = c.objective;
        m.tolerance = c.stored;
        EXPECT_EQ(m.effective_tolerance(), c.expected) << int(c.objective) << " " << c.stored;
    }
}

TEST(PathLengthMatching, TextForms) {
    // The repr form shows the effective tolerance, so a stored 0 prints as 0.001 for length.
    // Offsets, frequency, min_gap and strict appear just in the rows that set them, whereas nets,
    // target, objective, tolerance and bends are printed even at their defaults.
    const struct {
        PathLengthMatching record;
        const char* repr;
        const char* str;
    } cases[] = {
        {PathLengthMatching(),
         R"(PathLengthMatching(nets=(), target=None, objective="length", tolerance=0.001, bends="free"))",
         "PathLengthMatching 0 net(s), length"},
        {with([](auto& m) {
             m.nets = {0, 1, 2};
             m.bends = BendContract::equal;
             m.min_gap = 10;
         }),
         R"(PathLengthMatching(nets=(0, 1, 2), target=None, objective="length", tolerance=0.001, bends="equal", min_gap=10))",
         "PathLengthMatching 3 net(s), length"},
        {with([](auto& m) {
             // A single net keeps the one-element tuple form "(7,)", but a single target prints as
             // the bare number 150.
             m.nets = {7};
             m.target = {150};
         }),
         R"(PathLengthMatching(nets=(7,), target=150, objective="length", tolerance=0.001, bends="free"))",
         "PathLengthMatching 1 net(s), length"},
        {with([](auto& m) {
             m.nets = {1, 3};
             m.target = {10.5, 1e-05};
             // One offset for two nets would fail validation. The text is still produced, so
             // to_string does not depend on a valid record.
             m.offsets = {0.25};
             m.objective = MatchObjective::phase;
             m.frequency = 1.934e14;
             // Numbers print with six significant digits, so 0.0001234567 becomes 0.000123457.
             m.tolerance = 0.0001234567;
             m.bends = BendContract::equal_added;
             m.strict = true;
             // The index is set but appears in neither text form.
             m.index = small_index();
         }),
         R"(PathLengthMatching(nets=(1, 3), target=(10.5, 1e-05), offsets=(0.25,), objective="phase", frequency=1.934e+14, tolerance=0.000123457, bends="equal_added", strict=True))",
         "PathLengthMatching 2 net(s), phase"},
        {with([](auto& m) { m.objective = MatchObjective::group_delay; }),
         R"(PathLengthMatching(nets=(), target=None, objective="group_delay", tolerance=0.01, bends="free"))",
         "PathLengthMatching 0 net(s), group_delay"},
        {with([](auto& m) {
             // Values outside both enumerations give empty names instead of an error, which leaves
             // the short form ending in a space.
             m.objective = MatchObjective(9);
             m.bends = BendContract(200);
         }),
         R"(PathLengthMatching(nets=(), target=None, objective="", tolerance=0.001, bends=""))",
         "PathLengthMatching 0 net(s), "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.to_string(true), c.repr);
        EXPECT_EQ(c.record.to_string(false), c.str);
    }
}

TEST(PathLengthMatching, EqualityComparesStoredFieldsAndIndexData) {
    // A lambda rather than a constant, so each call yields a separate record with its own index
    // object and the comparisons cannot succeed by identity.
    auto base = [] {
        return with([](auto& m) {
            m.nets = {0, 2};
            m.target = {5};
            m.offsets = {1, 2};
            m.objective = MatchObjective::phase;
            m.index = small_index();
        });
    };
    EXPECT_TRUE(base() == base());  // two interpolators with the same data
    // NaN differs from itself, so comparing fields alone would make this record unequal to itself.
    // The comparison has to recognise the same object first, while two separate records with NaN
    // targets stay unequal.
    const PathLengthMatching nan_target = with([](auto& m) { m.target = {std::nan("")}; });
    EXPECT_TRUE(nan_target == nan_target);  // the same object, NaN and all
    EXPECT_FALSE(with([](auto& m) { m.target = {std::nan("")}; }) == nan_target);

    // Properties take no part in equality: a record with an entry still equals one without.
    PathLengthMatching with_properties = base();
    with_properties.properties = std::make_shared<Properties>();
    with_properties.properties->entries.assign("a", {PropertyValue(int64_t(1))});
    EXPECT_TRUE(with_properties == base());

    // Each entry alters one field of base(), and each must break equality. Stored values count,
    // not their effect: nets {2, 0} differ from {0, 2}, and targets {5, 5} differ from {5}.
    const std::function<void(PathLengthMatching&)> changes[] = {
        [](auto& m) { m.nets = {2, 0}; },
        [](auto& m) { m.target = {5, 5}; },
        [](auto& m) { m.offsets.clear(); },
        [](auto& m) { m.objective = MatchObjective::group_delay; },
        [](auto& m) { m.index = small_index(9.0); },
        [](auto& m) { m.index = nullptr; },
        [](auto& m) { m.frequency = 1; },
        [](auto& m) { m.tolerance = 0.005; },  // the default of phase, but not the stored value
        [](auto& m) { m.bends = BendContract::equal; },
        [](auto& m) { m.min_gap = 2; },
        [](auto& m) { m.strict = true; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Starts from a new base each time so that changes do not pile up and hide a field that is
        // not compared.
        PathLengthMatching changed = base();
        changes[i](changed);
        EXPECT_FALSE(changed == base()) << "change " << i;
    }
}

TEST(PathLengthMatching, CopiesShareOneCopyOfASharedIndex) {
    auto index = small_index();
    auto first = std::make_shared<PathLengthMatching>(with([&](auto& m) {
        m.nets = {1};
        m.objective = MatchObjective::phase;
        m.index = index;
    }));
    first->properties = std::make_shared<Properties>();
    first->properties->entries.assign("note", {PropertyValue(std::string("x"))});
    // Gives the source an id first; otherwise the later check that the copy has none would prove
    // nothing.
    first->ensure_id();
    // Copy construction keeps the index pointer, so both records refer to one interpolator before
    // the memo is involved.
    auto second = std::make_shared<PathLengthMatching>(*first);

    // One memo spans both copies. The first copy duplicates the index and records it, and the
    // second finds that duplicate, so the sharing between the records survives.
    CopyMemo memo;
    auto a = first->copy(memo);
    auto b = second->copy(memo);
    EXPECT_TRUE(*a == *first);
    ASSERT_TRUE(a->index && b->index);
    EXPECT_NE(a->index, index);
    EXPECT_EQ(a->index, b->index);
    EXPECT_EQ(memo.find<PathLengthMatching>(first.get()), nullptr);  // the record is not memoized
    ASSERT_TRUE(a->properties);
    EXPECT_NE(a->properties, first->properties);
    EXPECT_EQ(*a->properties, *first->properties);
    EXPECT_FALSE(a->has_id());
    EXPECT_EQ(a->store_type, StoreType::PathLengthMatching);

    // An empty memo knows nothing of the earlier duplicate and produces another one. The record a
    // still holds the first, so its address cannot be reused and the comparison is meaningful.
    CopyMemo other;
    EXPECT_NE(first->copy(other)->index, a->index);
}

TEST(PathLengthMatching, EnumerationNames) {
    // Starts from a value other than the expected one so that the write is visible. A failed parse
    // leaves the output alone: after "delay" it is still group_delay.
    MatchObjective objective = MatchObjective::length;
    EXPECT_TRUE(parse_match_objective("group_delay", objective));
    EXPECT_EQ(objective, MatchObjective::group_delay);
    EXPECT_FALSE(parse_match_objective("delay", objective));
    EXPECT_EQ(objective, MatchObjective::group_delay);
    BendContract bends = BendContract::free;
    EXPECT_TRUE(parse_bend_contract("equal_added", bends));
    EXPECT_EQ(bends, BendContract::equal_added);
    // Names are matched with their case, so "Equal" is refused although equal is a contract.
    EXPECT_FALSE(parse_bend_contract("Equal", bends));
    EXPECT_EQ(bend_contract_name(BendContract(3)), "");
}

}  // namespace
}  // namespace tessel::test_path_length_matching
