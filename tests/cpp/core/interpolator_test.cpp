// Interpolator: real sample matrix, linear evaluation, checks, text forms, copies and equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"

namespace tessel::test_interpolator {
namespace {

using Entry = Interpolator::Entry;
using Cplx = std::complex<double>;
constexpr double pi = std::numbers::pi;
// Serves both as bad input and as the filler of output buffers, where a slot left unwritten fails
// any equality check.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Real values are stored as complex numbers with a zero imaginary part; the flag `true` makes the
// entry count as one real component instead of two.
Entry real_entry(std::vector<double> values) {
    Entry entry{{}, true};
    for (double v : values) entry.values.emplace_back(v, 0.0);
    return entry;
}

// The flag stays false even when every imaginary part is zero, so such an entry still gives two
// real components per sample.
Entry complex_entry(std::vector<Cplx> values) { return Entry{std::move(values), false}; }

// An interpolator over `dimensions` parameters; the sample count follows from `x`.
Interpolator make(std::vector<double> x, std::vector<Entry> y, int64_t dimensions = 1) {
    // Nothing is checked here, so tests can build broken objects on purpose. The sample count is
    // taken before `x` is moved from, and `dimensions` must not be zero: four coordinates over two
    // dimensions give two samples.
    Interpolator result;
    result.dimensions = dimensions;
    result.samples = static_cast<int64_t>(x.size()) / dimensions;
    result.x = std::move(x);
    result.y = std::move(y);
    return result;
}

// The result holds one row per query, with the real components of all entries side by side. A
// refused evaluation is recorded as a failure but does not stop the test, and the NaN filler then
// keeps the later comparisons from passing by chance.
std::vector<double> evaluate(const Interpolator& interpolator, std::vector<double> queries) {
    std::vector<double> out(queries.size() * interpolator.real_component_count(), nan);
    EXPECT_TRUE(interpolator.evaluate_linear(queries.data(), queries.size(), out.data()));
    return out;
}

// The samples rise by 10 per unit of x. A query at 3 therefore continues the last segment to 20 +
// 10 = 30 when extrapolating and stays at the last row, 20, in constant mode; a query at -1 gives
// -10 or 0 in the same way.
TEST(InterpolatorEvaluate, ThreeSamplesWithBothExtrapolations) {
    struct Case { double query; Interpolator::Extrapolation mode; double expected; };
    const auto extrapolate = Interpolator::Extrapolation::extrapolate;
    const auto constant = Interpolator::Extrapolation::constant;
    const Case cases[] = {
        {0.5, extrapolate, 5.0},  {0.5, constant, 5.0},   {3.0, extrapolate, 30.0}, {3.0, constant, 20.0},
        {-1.0, extrapolate, -10.0}, {-1.0, constant, 0.0}, {1.0, extrapolate, 10.0}, {2.0, extrapolate, 20.0},
        {1.75, constant, 17.5},
    };
    for (const Case& c : cases) {
        Interpolator f = make({0, 1, 2}, {real_entry({0, 10, 20})});
        f.extrapolation = c.mode;
        std::vector<double> out = evaluate(f, {c.query});
        // Sample positions and clamped ends reproduce the stored rows exactly.
        EXPECT_DOUBLE_EQ(out[0], c.expected) << "query " << c.query << " mode " << int(c.mode);
    }
    // The table above compares with a tolerance of a few units in the last place; this check asks
    // for bitwise the same number at an inner sample, so interpolating from either neighbour must
    // add no rounding error.
    Interpolator f = make({0, 1, 2}, {real_entry({0, 10, 20})});
    EXPECT_EQ(evaluate(f, {1.0})[0], 10.0);
}

// A single sample has no segment to take a slope from, so both modes must return its row for
// queries below, at and above it. Each row is 7 from the real entry, then 1 and -2 from the parts
// of the complex one.
TEST(InterpolatorEvaluate, OneSampleAnswersEveryQuery) {
    for (auto mode : {Interpolator::Extrapolation::extrapolate, Interpolator::Extrapolation::constant}) {
        Interpolator f = make({4.0}, {real_entry({7.0}), complex_entry({Cplx(1.0, -2.0)})});
        f.extrapolation = mode;
        std::vector<double> out = evaluate(f, {-100.0, 4.0, 1e9});
        EXPECT_EQ(out, (std::vector<double>{7, 1, -2, 7, 1, -2, 7, 1, -2}));
    }
}

// The matrix is stored row by row, a row per sample: 1, 2, 5 and then 3, -2, 9. The query at 1 is
// the midpoint and gives 2, 0, 7. The query at 4 lies one whole segment past the end, so each
// difference is added once more: 3 + 2 = 5, -2 - 4 = -6 and 9 + 4 = 13.
TEST(InterpolatorEvaluate, MixedEntriesGiveComponentsInEntryOrder) {
    Interpolator f = make({0, 2}, {complex_entry({Cplx(1, 2), Cplx(3, -2)}), real_entry({5, 9})});
    EXPECT_EQ(f.real_component_count(), 3u);
    EXPECT_EQ(f.real_samples(), (std::vector<double>{1, 2, 5, 3, -2, 9}));
    EXPECT_EQ(evaluate(f, {1.0, 4.0}), (std::vector<double>{2, 0, 7, 5, -6, 13}));
}

// With no queries the query pointer may be null, and the call still succeeds.
TEST(InterpolatorEvaluate, CountZeroWritesNothing) {
    Interpolator f = make({0, 1}, {real_entry({0, 1})});
    double sentinel = 42.0;
    EXPECT_TRUE(f.evaluate_linear(nullptr, 0, &sentinel));
    EXPECT_EQ(sentinel, 42.0);
}

// Each complex value becomes a magnitude followed by a phase. The raw phases 3 and -3 differ by
// -6, more than half a turn, so along one parameter the second is raised by a full turn to 2 * pi
// - 3, about 3.283. The midpoint of 3 and 3.283 is exactly pi, whereas the raw phases would meet
// at 0.
TEST(InterpolatorRealSamples, MagnitudeAndPhaseUnwrapOnlyAlongOneParameter) {
    const Cplx first = std::polar(2.0, 3.0);
    const Cplx second = std::polar(0.5, -3.0);

    Interpolator line = make({0, 1}, {complex_entry({first, second})});
    line.coords = Interpolator::Coords::mag_phase;
    const std::vector<double>& rows = line.real_samples();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NEAR(rows[0], 2.0, 1e-15);
    EXPECT_NEAR(rows[1], 3.0, 1e-15);
    EXPECT_NEAR(rows[2], 0.5, 1e-15);
    EXPECT_NEAR(rows[3], 3.0 + (2 * pi - 6.0), 1e-14);
    // Halfway the phase passes through pi rather than through 0.
    EXPECT_NEAR(evaluate(line, {0.5})[1], pi, 1e-14);

    // Samples spread over two parameters have no single order to follow from one to the next, so
    // the phase stays as it comes from the complex number, here -3.
    Interpolator plane = make({0, 0, 1, 1}, {complex_entry({first, second})}, 2);
    plane.coords = Interpolator::Coords::mag_phase;
    EXPECT_NEAR(plane.real_samples()[3], -3.0, 1e-15);
}

// Unwrapping is unambiguous only while neighbouring phases differ by less than pi, and the step of
// 3 comes close to that limit. It ends at 3 * 399 = 1197 rad, about 190 turns, so a correction
// that handled only one turn, or did not carry over to later samples, would fail.
TEST(InterpolatorRealSamples, PhaseRampsUnwrapOverManyTurns) {
    // Steps of 1 rad (well inside one turn) accumulate to many turns; each unwrapped phase must be
    // the ramp itself, in both directions.
    for (double step : {1.0, -1.0, 3.0}) {
        std::vector<double> x;
        std::vector<Cplx> values;
        for (int i = 0; i < 400; ++i) {
            x.push_back(i);
            values.push_back(std::polar(1.0, step * i));
        }
        Interpolator f = make(x, {complex_entry(values)});
        f.coords = Interpolator::Coords::mag_phase;
        const std::vector<double>& rows = f.real_samples();
        // Odd positions hold the phases, as each row is a magnitude and a phase. The tolerance
        // leaves room for rounding in values above 1000.
        for (int i = 0; i < 400; ++i) ASSERT_NEAR(rows[2 * i + 1], step * i, 1e-11) << "step " << step << " i " << i;
    }
}

// In this form the parts are copied unchanged, so negative real parts keep their sign and nothing
// is unwrapped. Without entries there are no columns, and the matrix is empty although there are
// three samples.
TEST(InterpolatorRealSamples, RealImagKeepsPartsAndEmptyEntriesGiveNoMatrix) {
    Interpolator f = make({0, 1}, {complex_entry({Cplx(-1, 0.5), Cplx(0, -3)})});
    EXPECT_EQ(f.real_samples(), (std::vector<double>{-1, 0.5, 0, -3}));

    Interpolator empty = make({0, 1, 2}, {});
    EXPECT_EQ(empty.real_component_count(), 0u);
    EXPECT_TRUE(empty.real_samples().empty());
}

// The real matrix is cached, and code that edits `y` directly has to call
// `invalidate_real_samples` itself. The first call on `source` fills the cache before the copy is
// made, which is how the copy comes to start with a matrix.
TEST(InterpolatorRealSamples, RebuiltAfterEntriesChange) {
    Interpolator source = make({0, 1}, {real_entry({1, 3})});
    ASSERT_EQ(source.real_samples().size(), 2u);
    Interpolator copy(source);
    EXPECT_EQ(copy.real_samples_cache, source.real_samples_cache);

    // What the impedance conversion of a port specification does: one entry per mode.
    copy.y.assign(3, source.y.front());
    copy.scalar_value = false;
    // Without invalidation the old matrix no longer fits the entries and evaluation refuses it.
    std::vector<double> out(3, nan);
    const double query = 0.5;
    // Three entries over two samples need six numbers, but the inherited matrix holds two. The
    // size check refuses the call and leaves the output alone, where reading on would run past the
    // end of the matrix.
    EXPECT_FALSE(copy.evaluate_linear(&query, 1, out.data()));
    EXPECT_TRUE(std::isnan(out[0]));

    // Dropping the cache of the copy lets the next evaluation build it from the three entries. The
    // matrix of `source` must keep its two numbers, so invalidating one object may not touch the
    // other.
    copy.invalidate_real_samples();
    EXPECT_EQ(evaluate(copy, {0.5}), (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(copy.real_samples().size(), 6u);
    EXPECT_EQ(source.real_samples().size(), 2u);
}

// Evaluation does its own checks and does not rely on an earlier `validate`. The x values must be
// finite and strictly increasing, since a repeated position would mean dividing by a zero width,
// and the samples must lie along one parameter.
TEST(InterpolatorEvaluate, RefusesObjectsWithoutSoundData) {
    struct Case { const char* name; std::function<void(Interpolator&)> spoil; };
    const Case cases[] = {
        {"no samples", [](Interpolator& f) { f = make({}, {real_entry({})}); }},
        {"no entries", [](Interpolator& f) { f.y.clear(); }},
        {"repeated x", [](Interpolator& f) { f.x = {0, 1, 1}; }},
        {"decreasing x", [](Interpolator& f) { f.x = {2, 1, 0}; }},
        {"NaN x", [](Interpolator& f) { f.x = {0, nan, 2}; }},
        {"infinite x", [](Interpolator& f) { f.x = {0, 1, std::numeric_limits<double>::infinity()}; }},
        {"two parameters", [](Interpolator& f) { f = make({0, 0, 1, 1, 2, 2}, {real_entry({0, 1, 2})}, 2); }},
        {"short entry", [](Interpolator& f) { f.y.front().values.pop_back(); }},
    };
    for (const Case& c : cases) {
        Interpolator f = make({0, 1, 2}, {real_entry({0, 10, 20})});
        c.spoil(f);
        // The buffer has more room than the two results need, and all of it must still read 42
        // afterwards: a refusal comes before the first write, never halfway through the queries.
        std::vector<double> out(4, 42.0);
        const double queries[] = {0.5, 1.5};
        EXPECT_FALSE(f.evaluate_linear(queries, 2, out.data())) << c.name;
        EXPECT_EQ(out, std::vector<double>(4, 42.0)) << c.name;
    }
}

// Several cases break more than one rule, so the expected message also fixes the order of the
// checks. Zero dimensions also make the length of `x` wrong, yet the dimension is reported; an
// infinite or NaN position also spoils the ordering, yet finiteness is reported.
TEST(InterpolatorValidate, ReportsTheFirstBrokenInvariant) {
    struct Case { const char* name; std::function<void(Interpolator&)> spoil; const char* message; };
    const Case cases[] = {
        {"no samples", [](Interpolator& f) { f = make({}, {}); }, "Interpolator must have at least one sample."},
        {"no dimensions", [](Interpolator& f) { f.dimensions = 0; },
         "Interpolator must have at least one dimension."},
        {"short x", [](Interpolator& f) { f.x.pop_back(); },
         "Interpolator sample positions must hold one coordinate per dimension and sample."},
        {"x of another shape", [](Interpolator& f) { f.dimensions = 2; },
         "Interpolator sample positions must hold one coordinate per dimension and sample."},
        {"long entry", [](Interpolator& f) { f.y.back().values.emplace_back(1.0); },
         "Every interpolator value list must have one value per sample."},
        {"two names for one dimension", [](Interpolator& f) { f.parameter_names = {"a", "b"}; },
         "Interpolator parameter names must be empty or one per dimension."},
        {"infinite x", [](Interpolator& f) { f.x[1] = -std::numeric_limits<double>::infinity(); },
         "Interpolator sample positions must be finite."},
        {"NaN x", [](Interpolator& f) { f.x[0] = nan; }, "Interpolator sample positions must be finite."},
        {"repeated x", [](Interpolator& f) { f.x = {0, 1, 1}; },
         "Interpolator sample positions must be strictly increasing."},
        {"unordered x", [](Interpolator& f) { f.x = {0, 2, 1}; },
         "Interpolator sample positions must be strictly increasing."},
    };
    for (const Case& c : cases) {
        Interpolator f = make({0, 1, 2}, {real_entry({0, 1, 2}), complex_entry({1, 2, 3})});
        ErrorHandler errors;
        // The object is valid before it is spoiled, so the error that follows can come only from
        // the change made by the case.
        ASSERT_TRUE(f.validate(errors));
        EXPECT_EQ(errors.level, ErrorHandler::none);
        c.spoil(f);
        EXPECT_FALSE(f.validate(errors)) << c.name;
        EXPECT_TRUE(errors.has_error()) << c.name;
        EXPECT_EQ(errors.message, c.message) << c.name;
    }
}

// Validity is wider than what linear evaluation accepts: an object without entries, or with two
// parameters, passes here but is refused by `evaluate_linear`. The unordered case even repeats the
// point (1, 1), which is allowed because positions are compared only along one parameter.
TEST(InterpolatorValidate, AcceptsWhatConstructorsAndReadersMayBuild) {
    struct Case { const char* name; Interpolator f; };
    Case cases[] = {
        {"one sample", make({3.0}, {real_entry({1.0})})},
        {"no entries", make({0, 1}, {})},
        // Samples over several parameters lie on no line, so they may come in any order.
        {"unordered samples in a plane", make({1, 1, 0, 0, 1, 0, 1, 1}, {real_entry({1, 2, 3, 3})}, 2)},
        {"one name per dimension", [] {
             Interpolator f = make({0, 0, 1, 1, 2, 0}, {real_entry({1, 2, 3})}, 2);
             f.parameter_names = {"u", "v"};
             return f;
         }()},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_TRUE(c.f.validate(errors)) << c.name << ": " << errors.message;
    }
}

// Each coordinate is spread on its own to 0.8, 1 and 1.2 times its value, and one that is
// practically zero becomes 0, 0.5 and 1, since scaling it would give three equal positions. For
// the point (3, 0) the samples are (2.4, 0), (3, 0.5) and (3.6, 1), stored one after the other.
// The expected values are written as products because the comparison is exact.
TEST(InterpolatorArrange, SingleSampleSpreadsIntoThree) {
    struct Case { const char* name; std::vector<double> x; int64_t dimensions; std::vector<double> expected; };
    const Case cases[] = {
        {"positive", {2.0}, 1, {0.8 * 2.0, 2.0, 1.2 * 2.0}},
        {"negative", {-5.0}, 1, {0.8 * -5.0, -5.0, 1.2 * -5.0}},
        {"zero", {0.0}, 1, {0.0, 0.5, 1.0}},
        {"below 1e-16", {-1e-17}, 1, {0.0, 0.5, 1.0}},
        {"two parameters", {3.0, 0.0}, 2, {0.8 * 3.0, 0.0, 3.0, 0.5, 1.2 * 3.0, 1.0}},
    };
    for (const Case& c : cases) {
        Interpolator f = make(c.x, {real_entry({7.0}), complex_entry({Cplx(1, -2)})}, c.dimensions);
        // Builds the one-row matrix first, three numbers wide, so that the later size of nine
        // shows that spreading discards a cache already filled.
        ASSERT_EQ(f.real_samples().size(), 3u) << c.name;
        f.spread_single_sample();
        EXPECT_EQ(f.samples, 3) << c.name;
        EXPECT_EQ(f.x, c.expected) << c.name;
        EXPECT_EQ(f.y[0], real_entry({7, 7, 7})) << c.name;
        EXPECT_EQ(f.y[1], complex_entry({Cplx(1, -2), Cplx(1, -2), Cplx(1, -2)})) << c.name;
        // The matrix is rebuilt for three rows.
        EXPECT_EQ(f.real_samples().size(), 9u) << c.name;
    }

    // A NaN coordinate must not be taken for zero and replaced by 0, 0.5 and 1, which would hide
    // the bad input. It stays NaN in all three samples, so that `validate` can report it.
    Interpolator with_nan = make({nan}, {real_entry({1})});
    with_nan.spread_single_sample();
    ASSERT_EQ(with_nan.x.size(), 3u);
    EXPECT_TRUE(std::all_of(with_nan.x.begin(), with_nan.x.end(), [](double v) { return std::isnan(v); }));
    ErrorHandler errors;
    EXPECT_FALSE(with_nan.validate(errors));
    EXPECT_EQ(errors.message, "Interpolator sample positions must be finite.");
}

// Positions and the values of every entry move by the same permutation. Samples at equal positions
// keep their order and are not merged: x of 1, 0, 1, 1 with values 1, 2, 3, 4 gives values 2, 1,
// 3, 4. Such repeats survive sorting and are left for `validate` to refuse.
TEST(InterpolatorArrange, SortOrdersOneParameterStably) {
    struct Case { const char* name; std::vector<double> x, values, sorted_x, sorted_values; };
    const Case cases[] = {
        {"reversed", {2, 1, 0}, {20, 10, 0}, {0, 1, 2}, {0, 10, 20}},
        {"shuffled", {0.5, -3, 7, 1}, {1, 2, 3, 4}, {-3, 0.5, 1, 7}, {2, 1, 4, 3}},
        {"equal positions keep their order", {1, 0, 1, 1}, {1, 2, 3, 4}, {0, 1, 1, 1}, {2, 1, 3, 4}},
        {"already sorted", {0, 1, 1}, {3, 2, 1}, {0, 1, 1}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Cplx> complex_values;
        // The second entry mirrors the first in its imaginary part, so an entry that was skipped
        // or moved by a different permutation shows up.
        for (double v : c.values) complex_values.emplace_back(v, -v);
        Interpolator f = make(c.x, {real_entry(c.values), complex_entry(complex_values)});
        f.sort_samples();
        EXPECT_EQ(f.x, c.sorted_x) << c.name;
        EXPECT_EQ(f.y[0], real_entry(c.sorted_values)) << c.name;
        for (std::size_t i = 0; i < c.sorted_values.size(); ++i)
            EXPECT_EQ(f.y[1].values[i], Cplx(c.sorted_values[i], -c.sorted_values[i])) << c.name << " " << i;
    }
}

// Sorting reports no error; it leaves the object as it was, so that `validate` can still describe
// the original fault. A NaN has no place in an order, and an entry with two values for three
// samples could not follow the permutation without reading past its end.
TEST(InterpolatorArrange, SortLeavesWhatItCannotOrder) {
    struct Case { const char* name; Interpolator f; };
    Case cases[] = {
        {"NaN position", make({2, nan, 0}, {real_entry({1, 2, 3})})},
        {"infinite position", make({2, std::numeric_limits<double>::infinity(), 0}, {real_entry({1, 2, 3})})},
        {"two parameters", make({1, 0, 0, 1}, {real_entry({1, 2})}, 2)},
        {"short entry", make({2, 1, 0}, {real_entry({1, 2})})},
        {"sample count not matching x", [] {
             Interpolator f = make({2, 1, 0}, {});
             f.samples = 2;
             return f;
         }()},
    };
    for (Case& c : cases) {
        const Interpolator before = c.f;
        c.f.sort_samples();
        // Compared field by field: NaN equals nothing under operator==.
        EXPECT_EQ(c.f.x.size(), before.x.size()) << c.name;
        for (std::size_t i = 0; i < before.x.size(); ++i)
            EXPECT_TRUE(c.f.x[i] == before.x[i] || (std::isnan(c.f.x[i]) && std::isnan(before.x[i]))) << c.name;
        EXPECT_EQ(c.f.y, before.y) << c.name;
    }
}

// What the constructor does with one negative sample: spread, then sorted into a valid object.
TEST(InterpolatorArrange, SpreadThenSortGivesAValidInterpolator) {
    Interpolator f = make({-2.0}, {real_entry({4.0})});
    // Scaling a negative position gives a falling sequence, here -1.6, -2, -2.4, so the sort has
    // to come after the spread; without it `validate` would refuse the positions as not
    // increasing.
    f.spread_single_sample();
    f.sort_samples();
    EXPECT_EQ(f.x, (std::vector<double>{1.2 * -2.0, -2.0, 0.8 * -2.0}));
    ErrorHandler errors;
    EXPECT_TRUE(f.validate(errors)) << errors.message;
    // Both queries lie outside the samples, one on each side. All three rows are equal, so the
    // slope is zero and extrapolation returns 4 as well.
    EXPECT_EQ(evaluate(f, {-1.0, -3.0}), (std::vector<double>{4.0, 4.0}));
}

// Numbers are printed with six significant digits, so 123456.7 becomes 123457 and 1234567 becomes
// 1.23457e+06. A complex value with a zero real part, even a negative zero, shows only its
// imaginary part, while a zero imaginary part is kept as in 1+0j.
TEST(InterpolatorText, ReprForms) {
    struct Case { const char* name; Interpolator f; const char* expected; };
    auto named = [](Interpolator f, std::vector<std::string> names) {
        f.parameter_names = std::move(names);
        return f;
    };
    // The scalar flag prints the one entry as a flat list, where otherwise `y` is a list of lists.
    // With the flag set but no entry, the text must fall back to an empty list and not reach for a
    // first entry.
    auto scalar = [](Interpolator f) {
        f.scalar_value = true;
        return f;
    };
    Interpolator enums = make({0, 1}, {real_entry({1, 2})});
    enums.method = Interpolator::Method::makima;
    enums.coords = Interpolator::Coords::mag_phase;
    enums.extrapolation = Interpolator::Extrapolation::constant;
    // Each number lies just outside its table, and the text shows an empty name for it instead of
    // reading beyond the table.
    Interpolator unknown = make({0, 1}, {real_entry({1, 2})});
    unknown.method = static_cast<Interpolator::Method>(6);
    unknown.coords = static_cast<Interpolator::Coords>(-1);
    unknown.extrapolation = static_cast<Interpolator::Extrapolation>(2);

    Case cases[] = {
        {"one real list", scalar(make({0, 1}, {real_entry({1, 2})})),
         R"(Interpolator(x=[0, 1], y=[1, 2], method="linear", coords="real_imag", extrapolation="extrapolate", )"
         R"(parameter_names=()))"},
        {"list of lists", make({0, 1}, {real_entry({1, 2})}),
         R"(Interpolator(x=[0, 1], y=[[1, 2]], method="linear", coords="real_imag", )"
         R"(extrapolation="extrapolate", parameter_names=()))"},
        {"one name", named(scalar(make({0, 1}, {real_entry({1, 2})})), {"a"}),
         R"(Interpolator(x=[0, 1], y=[1, 2], method="linear", coords="real_imag", extrapolation="extrapolate", )"
         R"(parameter_names=("a")))"},
        {"complex values and number forms",
         scalar(make({0.0001, 1e-05, 123456.7, 1234567.0},
                     {complex_entry({Cplx(1, 2), Cplx(3, -0.5), Cplx(0, 2), Cplx(-0.0, -1e-05)})})),
         R"(Interpolator(x=[0.0001, 1e-05, 123457, 1.23457e+06], y=[1+2j, 3-0.5j, 2j, -1e-05j], method="linear", )"
         R"(coords="real_imag", extrapolation="extrapolate", parameter_names=()))"},
        {"two parameters, mixed entries", named(make({0, 1, 2.5, -3}, {real_entry({1, 2}), complex_entry({1, -1})}, 2),
                                                {"u", "v"}),
         R"(Interpolator(x=[[0, 1], [2.5, -3]], y=[[1, 2], [1+0j, -1+0j]], method="linear", coords="real_imag", )"
         R"(extrapolation="extrapolate", parameter_names=("u", "v")))"},
        {"scalar flag without entry", scalar(make({0, 1}, {})),
         R"(Interpolator(x=[0, 1], y=[], method="linear", coords="real_imag", extrapolation="extrapolate", )"
         R"(parameter_names=()))"},
        {"other enumeration values", enums,
         R"(Interpolator(x=[0, 1], y=[[1, 2]], method="makima", coords="mag_phase", extrapolation="constant", )"
         R"(parameter_names=()))"},
        {"values outside the tables", unknown,
         R"(Interpolator(x=[0, 1], y=[[1, 2]], method="", coords="", extrapolation="", parameter_names=()))"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f.to_string(true), c.expected) << c.name;
}

// The values counted are the entries, not the numbers in them: ten coordinates over two parameters
// make five samples, with two entries. The singular is used for exactly one, and the parameter
// count appears only when there is more than one.
TEST(InterpolatorText, ShortForms) {
    struct Case { Interpolator f; const char* expected; };
    Case cases[] = {
        {make({0}, {real_entry({1})}), "Interpolator for 1 value with 1 sample"},
        {make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {real_entry({1, 2, 3, 4, 5}), complex_entry({1, 2, 3, 4, 5})}, 2),
         "Interpolator for 2 values with 5 samples and 2 parameters"},
        {make({0, 1}, {}), "Interpolator for 0 values with 2 samples"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f.to_string(false), c.expected);
}

// A memo remembers what has been copied during one operation, so objects that share an
// interpolator still share its copy afterwards. A new memo knows nothing of earlier copies and
// yields a separate object with its own id.
TEST(InterpolatorCopy, OneMemoSharesACopyTwoMemosMakeTwo) {
    Interpolator source = make({0, 1}, {real_entry({1, 2})});
    BaseType::add_gds_property(source.properties, 7, "tag");
    std::string source_id = source.id();

    CopyMemo memo;
    std::shared_ptr<Interpolator> first = Interpolator::copy(source, memo);
    EXPECT_EQ(Interpolator::copy(source, memo), first);

    CopyMemo other;
    std::shared_ptr<Interpolator> second = Interpolator::copy(source, other);
    ASSERT_NE(first, second);
    EXPECT_NE(first->id(), second->id());
    EXPECT_NE(first->id(), source_id);
    for (const auto& copy : {first, second}) {
        // Equality ignores properties, so they are compared separately below: the copy must hold
        // its own property object with equal content, or an edit to the copy would change the
        // source.
        EXPECT_EQ(*copy, source);
        EXPECT_EQ(copy->store_type, StoreType::Interpolator);
        EXPECT_EQ(copy->python_object, nullptr);
        ASSERT_TRUE(copy->properties);
        EXPECT_NE(copy->properties, source.properties);
        EXPECT_EQ(*copy->properties, *source.properties);
    }
}

// Properties, ids and the cached matrix do not take part in the comparison. Only `same` is given a
// property and a filled cache here, and the two objects must still be equal.
TEST(InterpolatorEquality, ComparesDataOnly) {
    const Interpolator base = [] {
        Interpolator f = make({0, 1, 2}, {real_entry({1, 2, 3}), complex_entry({1, Cplx(0, 1), 2})});
        f.parameter_names = {"f"};
        return f;
    }();

    Interpolator same = base;
    BaseType::add_gds_property(same.properties, 1, "ignored");
    same.real_samples();
    EXPECT_NE(same.id(), base.id());
    EXPECT_TRUE(same == base);

    struct Case { const char* name; std::function<void(Interpolator&)> change; };
    // Comparison is exact and without tolerance: an imaginary part of 1e-300 against 0 is already
    // a difference. Clearing the real flag alone also counts, although the stored numbers stay the
    // same.
    const Case cases[] = {
        {"scalar_value", [](Interpolator& f) { f.scalar_value = true; }},
        {"method", [](Interpolator& f) { f.method = Interpolator::Method::pchip; }},
        {"coords", [](Interpolator& f) { f.coords = Interpolator::Coords::mag_phase; }},
        {"extrapolation", [](Interpolator& f) { f.extrapolation = Interpolator::Extrapolation::constant; }},
        {"an x value", [](Interpolator& f) { f.x[2] = 2.5; }},
        {"NaN in x", [](Interpolator& f) { f.x[1] = nan; }},
        {"shape", [](Interpolator& f) { f.dimensions = 3; f.samples = 1; f.parameter_names = {"f", "g", "h"}; }},
        {"entry count", [](Interpolator& f) { f.y.pop_back(); }},
        {"real flag", [](Interpolator& f) { f.y[0].real = false; }},
        {"entry length", [](Interpolator& f) { f.y[0].values.pop_back(); }},
        {"imaginary part", [](Interpolator& f) { f.y[1].values[0] = Cplx(1, 1e-300); }},
        {"names", [](Interpolator& f) { f.parameter_names.clear(); }},
        {"name text", [](Interpolator& f) { f.parameter_names = {"g"}; }},
    };
    for (const Case& c : cases) {
        Interpolator changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.name;
        EXPECT_TRUE(changed != base) << c.name;
    }
    // A NaN never equals itself, so an object holding one is unequal even to a copy of itself.
    Interpolator with_nan = base;
    // This rules out a shortcut that treats identical bits as equal; the values have to be
    // compared as floating-point numbers.
    with_nan.y[0].values[1] = nan;
    EXPECT_FALSE(with_nan == Interpolator(with_nan));
}

// The loops rely on the enumerators being numbered from 0 without gaps, six methods and two each
// of the others. When one is added, the bounds here and the out-of-range numbers in these tests
// have to move with it.
TEST(InterpolatorNames, TablesRoundTripAndParseExactly) {
    for (int32_t v = 0; v < 6; ++v) {
        auto method = static_cast<Interpolator::Method>(v);
        Interpolator::Method parsed{};
        ASSERT_TRUE(Interpolator::parse_method(Interpolator::method_name(method), parsed));
        EXPECT_EQ(parsed, method);
    }
    for (int32_t v = 0; v < 2; ++v) {
        auto coords = static_cast<Interpolator::Coords>(v);
        auto extrapolation = static_cast<Interpolator::Extrapolation>(v);
        Interpolator::Coords parsed_coords{};
        Interpolator::Extrapolation parsed_extrapolation{};
        ASSERT_TRUE(Interpolator::parse_coords(Interpolator::coords_name(coords), parsed_coords));
        ASSERT_TRUE(Interpolator::parse_extrapolation(Interpolator::extrapolation_name(extrapolation),
                                                      parsed_extrapolation));
        EXPECT_EQ(parsed_coords, coords);
        EXPECT_EQ(parsed_extrapolation, extrapolation);
    }
    EXPECT_EQ(Interpolator::method_name(Interpolator::Method::cubicspline), "cubicspline");
    // A number outside the table yields an empty name, and the parser below refuses an empty text,
    // so an unknown value cannot turn into a valid one by being written and read back.
    EXPECT_EQ(Interpolator::method_name(static_cast<Interpolator::Method>(-1)), "");
    EXPECT_EQ(Interpolator::coords_name(static_cast<Interpolator::Coords>(2)), "");
    EXPECT_EQ(Interpolator::extrapolation_name(static_cast<Interpolator::Extrapolation>(2)), "");

    // Parsing takes no other case, no surrounding blanks and no partial names. A refused text
    // leaves the output argument as it was, so a caller keeps its earlier value.
    Interpolator::Method untouched = Interpolator::Method::akima;
    for (const char* text : {"Linear", "linear ", "spline", ""})
        EXPECT_FALSE(Interpolator::parse_method(text, untouched)) << text;
    EXPECT_EQ(untouched, Interpolator::Method::akima);
    Interpolator::Coords coords = Interpolator::Coords::real_imag;
    EXPECT_FALSE(Interpolator::parse_coords("mag-phase", coords));
    Interpolator::Extrapolation extrapolation = Interpolator::Extrapolation::extrapolate;
    EXPECT_FALSE(Interpolator::parse_extrapolation("Constant", extrapolation));
}

}  // namespace
}  // namespace tessel::test_interpolator
