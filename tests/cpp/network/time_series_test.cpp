// Time series: the map constructor's sorting and padding, concatenation with its error and warning,
// the equality rule and the text forms.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "network/time_series.hpp"

namespace tessel::test_time_series {
namespace {

using Complex = std::complex<double>;
using SampleMap = std::unordered_map<std::string, std::vector<Complex>>;

// Walks the columns through at() up to length(), not up to the number of samples a key was given,
// so the zeros that pad a short key appear in the result.
std::vector<Complex> row(const TimeSeries& series, int64_t r) {
    std::vector<Complex> out;
    for (int64_t c = 0; c < series.length(); ++c) out.push_back(series.at(r, c));
    return out;
}

TEST(TimeSeries, MapConstructorSortsKeysAndPadsShortRowsWithZeros) {
    // The longest key sets the length: P0@0 has 4 samples and T1 has 3, so T1 gets one zero in
    // column 3. With 2 rows, the sample of row r and column c sits at values[c * 2 + r], which
    // puts column 1 at values[2] and values[3].
    const TimeSeries ts({{"P0@0", {0.0, 1.0, 2.0, 3.0}}, {"T1", {-1.0, -2.0, -3.0}}}, 5, 1e-10);
    EXPECT_EQ(ts.keys, (std::vector<std::string>{"P0@0", "T1"}));
    EXPECT_EQ(ts.length(), 4);
    EXPECT_EQ(ts.rows(), 2);
    EXPECT_EQ(row(ts, 1), (std::vector<Complex>{-1.0, -2.0, -3.0, 0.0}));
    EXPECT_EQ(ts.at(0, 1), Complex(1.0));
    EXPECT_EQ(ts.at(1, 1), Complex(-2.0));
    // Column-major: both keys' samples of one time step are adjacent.
    EXPECT_EQ(ts.values[2], Complex(1.0));
    EXPECT_EQ(ts.values[3], Complex(-2.0));
    EXPECT_EQ(ts.time_index, 5);
    EXPECT_EQ(ts.time_step, 1e-10);
}

TEST(TimeSeries, KeysSortByUnsignedBytes) {
    const TimeSeries ts({{"b", {1.0}}, {"a", {2.0}}, {"B", {3.0}}, {"\xc3\xa9", {4.0}}, {"P10@0", {5.0}},
                         {"P1@0", {6.0}}, {"P1", {7.0}}},
                        0, 1.0);
    // Bytes compare as unsigned: 'B' (0x42) comes before 'a' (0x61), and 0xC3 after 'b', where a
    // signed char would put it first. '0' (0x30) is below '@' (0x40), so P10@0 precedes P1@0, and
    // P1 goes before both as their prefix.
    EXPECT_EQ(ts.keys, (std::vector<std::string>{"B", "P1", "P10@0", "P1@0", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(ts.at(3, 0), Complex(6.0));  // samples follow their key through the sort
}

TEST(TimeSeries, SeriesWithoutSamplesHaveOneZeroColumnAndAtLeastOneRow) {
    const TimeSeries empty(SampleMap{}, 0, 1.0);
    EXPECT_TRUE(empty.keys.empty());
    EXPECT_EQ(empty.rows(), 1);
    EXPECT_EQ(empty.length(), 1);
    EXPECT_EQ(empty.values, (std::vector<Complex>{0.0}));

    // The keys are there but hold nothing. The length is still 1, so 2 rows times 1 column give
    // two zeros and not an empty buffer.
    const TimeSeries hollow({{"x", {}}, {"y", {}}}, 0, 1.0);
    EXPECT_EQ(hollow.keys, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(hollow.length(), 1);
    EXPECT_EQ(hollow.values, (std::vector<Complex>{0.0, 0.0}));
}

TEST(TimeSeries, CopyHasANewIdentityAndDeepCopiedProperties) {
    TimeSeries ts({{"a", {1.0, 2.0}}}, 3, 0.5);
    // Gives the source an id before it is copied, so that a copy which took the id over would show
    // in the last check.
    ts.ensure_id();
    ts.properties = std::make_shared<Properties>();
    const TimeSeries copy(ts);
    EXPECT_TRUE(TimeSeries::equal(ts, copy));
    EXPECT_NE(copy.properties, ts.properties);
    // The pointers would also differ if the copy had no properties at all; this rules that out.
    ASSERT_TRUE(copy.properties);
    EXPECT_NE(copy.id(), ts.id());
}

struct ConcatenationCase {
    const char* name;
    // Time index of the second series. The first covers indices 0 and 1, so 2 continues its grid
    // and 7 leaves a gap.
    int64_t second_index;
    const char* warning;  // empty: none expected
};

class Concatenation : public testing::TestWithParam<ConcatenationCase> {};

TEST_P(Concatenation, JoinsTheUnionOfKeysAndWarnsOnlyWhenTheGridBreaks) {
    const ConcatenationCase& c = GetParam();
    const TimeSeries a({{"a", {1.0, 2.0}}, {"b", {3.0, 4.0}}}, 0, 1e-12);
    const TimeSeries b({{"b", {5.0, 6.0, 7.0}}, {"c", {8.0, 9.0, Complex(0.0, 1.0)}}}, c.second_index, 1e-12);
    ErrorHandler errors;
    const auto joined = TimeSeries::concatenate(a, b, errors);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->keys, (std::vector<std::string>{"a", "b", "c"}));
    // 2 + 3 samples in both cases: a gap in time is reported but not filled with zeros. A key
    // missing from one operand gets zeros for that operand's share, 3 for a and 2 for c.
    EXPECT_EQ(joined->length(), 5);
    EXPECT_EQ(joined->time_index, 0);
    EXPECT_EQ(row(*joined, 0), (std::vector<Complex>{1.0, 2.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(row(*joined, 1), (std::vector<Complex>{3.0, 4.0, 5.0, 6.0, 7.0}));
    EXPECT_EQ(row(*joined, 2), (std::vector<Complex>{0.0, 0.0, 8.0, 9.0, Complex(0.0, 1.0)}));
    EXPECT_FALSE(errors.has_error());
    // The whole list is compared, so a second, unexpected warning would fail the case too.
    if (*c.warning) {
        EXPECT_EQ(errors.warnings, std::vector<std::string>{c.warning});
    } else {
        EXPECT_TRUE(errors.warnings.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    TimeSeries, Concatenation,
    testing::Values(ConcatenationCase{"Joined", 2, ""},
                    ConcatenationCase{"Gap", 7,
                                      "'time_index' of second operand (7) does not match the end index of the "
                                      "first (2)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeSeries, ConcatenationWarningCountsFromANegativeStart) {
    // The end index is the start plus the length: -10 + 3 = -7. The second series starts at 0, so
    // the warning has to show a negative number.
    const TimeSeries a({{"a", {1.0, 2.0, 3.0}}}, -10, 1.0);
    const TimeSeries b({{"a", {4.0}}}, 0, 1.0);
    ErrorHandler errors;
    ASSERT_TRUE(TimeSeries::concatenate(a, b, errors));
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{
                  "'time_index' of second operand (0) does not match the end index of the first (-7)."});
}

TEST(TimeSeries, ConcatenationWarningTellsAnEndIndexPastTheIntegerRange) {
    const int64_t top = std::numeric_limits<int64_t>::max();
    // The end index, 9223372036854775807 + 2, does not fit in int64_t, where the sum would
    // overflow. The message must still give the true number, and the joined series is still made.
    const TimeSeries a({{"a", {1.0, 2.0}}}, top, 1.0);
    const TimeSeries b({{"a", {4.0}}}, 0, 1.0);
    ErrorHandler errors;
    ASSERT_TRUE(TimeSeries::concatenate(a, b, errors));
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{"'time_index' of second operand (0) does not match the end index of the "
                                       "first (9223372036854775809)."});
}

TEST(TimeSeries, ConcatenationRefusesTimeStepsThatDifferAtAll) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Steps {
        double first, second;
    };
    // 1 + 1e-15 is a few units in the last place above 1, enough to make the two steps unequal.
    // NaN is unequal even to itself, so two NaN steps are refused as well. The second series
    // starts at index 1, where the first ends, so the grid gives no other ground for refusal.
    for (const Steps steps : {Steps{1e-10, 1e-10 * (1 + 1e-15)}, Steps{nan, nan}}) {
        const TimeSeries a({{"a", {1.0}}}, 0, steps.first);
        const TimeSeries b({{"a", {1.0}}}, 1, steps.second);
        ErrorHandler errors;
        EXPECT_FALSE(TimeSeries::concatenate(a, b, errors));
        EXPECT_EQ(errors.message, "Operation can only be performed between TimeSeries with equal 'time_step'.");
    }
    // Equality still takes the first pair as equal: the tolerance is not the concatenation's test.
    const TimeSeries a({{"a", {1.0}}}, 0, 1e-10);
    const TimeSeries b({{"a", {1.0}}}, 0, 1e-10 * (1 + 1e-15));
    EXPECT_TRUE(TimeSeries::equal(a, b));
}

TEST(TimeSeries, EqualityAllowsOneTenthOfAFemtoAndNeverNaN) {
    const TimeSeries base({{"a", {1.0, 2.0}}, {"b", {3.0, 4.0}}}, 0, 1.0);
    TimeSeries close(base);
    close.at(1, 1) += Complex(1e-17, 0.0);
    EXPECT_TRUE(TimeSeries::equal(base, close));
    TimeSeries far(base);
    // The imaginary part was 0, so the 1e-15 is stored in full, and a difference of that size is
    // already too large.
    far.at(1, 1) = Complex(4.0, 1e-15);
    EXPECT_FALSE(TimeSeries::equal(base, far));

    TimeSeries reordered(base);
    // Swaps the names but not the samples, so "a" now stands for 3, 4 and "b" for 1, 2. Equal
    // sample buffers are not enough for equality.
    std::swap(reordered.keys[0], reordered.keys[1]);
    EXPECT_FALSE(TimeSeries::equal(base, reordered));
    TimeSeries shifted(base);
    shifted.time_index = 1;
    EXPECT_FALSE(TimeSeries::equal(base, shifted));

    TimeSeries with_nan(base);
    with_nan.at(0, 0) = Complex(std::nan(""), 0.0);
    EXPECT_TRUE(TimeSeries::equal(with_nan, with_nan));  // the same object
    // The copy has to be compared sample by sample, and there NaN equals nothing.
    EXPECT_FALSE(TimeSeries::equal(with_nan, TimeSeries(with_nan)));
}

TEST(TimeSeries, TextFormsQuoteKeysAndPrintEverySample) {
    const TimeSeries ts({{"A", {1.0, Complex(0.5, -0.5)}}, {"B", {0.0, Complex(0.0, 2.0)}}}, 5, 1e-12);
    // A zero real part is left out, so 0 prints as 0j and 2i as 2j, while a zero imaginary part
    // stays, as in 1+0j.
    EXPECT_EQ(ts.to_string(true),
              "TimeSeries(values={\"A\": [1+0j, 0.5-0.5j], \"B\": [0j, 2j]}, time_step=1e-12, time_index=5)");
    EXPECT_EQ(ts.to_string(false), "Time series with 2 values of length 2");
    const TimeSeries empty(SampleMap{}, -3, 1.0);
    EXPECT_EQ(empty.to_string(true), "TimeSeries(values={}, time_step=1, time_index=-3)");
    // The number of values counts keys, not rows: this series has one row of zeros, yet it tells 0
    // values.
    EXPECT_EQ(empty.to_string(false), "Time series with 0 values of length 1");
}

}  // namespace
}  // namespace tessel::test_time_series
