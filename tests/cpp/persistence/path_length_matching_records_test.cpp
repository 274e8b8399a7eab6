// Path-length matching records: the exact vxf body, round trips through a real VxfStream and Store
// (a shared index stored once, INT64_MAX nets, codes outside the enumerations written as their
// first values), the JSON form and its reading rules, values no constructor keeps refused by both
// readers, and damaged data that loads or reports an error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "layout/path_length_matching.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_path_length_matching_records {
namespace {

using namespace record_helpers;
using test_support::from_hex;
using test_support::to_hex;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Two positions and one pair of values fit the two samples and the single dimension. Each call
// makes a new object, so records share an index only when a test assigns the same pointer to both.
std::shared_ptr<Interpolator> small_index() {
    auto f = std::make_shared<Interpolator>();
    f->samples = 2;
    f->dimensions = 1;
    f->x = {0.0, 1.0};
    f->y = {{{2.4, 2.5}, true}};
    return f;
}

// Comparing bytes is stricter than == in one way and looser in another: 0.0 and -0.0 differ, while
// a NaN matches a NaN with the same bits. With == a lost sign of zero would go unnoticed.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The size check must come first, since the loop indexes both vectors by the length of the read
// one. A failed ASSERT returns from this helper alone, and the caller goes on with its other
// checks.
void expect_same_doubles(const std::vector<double>& read, const std::vector<double>& original) {
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(same_bits(read[i], original[i])) << i;
}

// Doubles are compared by their bits and the other fields by value, so a round trip has to be
// exact and not merely close.
void expect_same(const PathLengthMatching& read, const PathLengthMatching& original) {
    EXPECT_EQ(read.nets, original.nets);
    expect_same_doubles(read.target, original.target);
    expect_same_doubles(read.offsets, original.offsets);
    EXPECT_EQ(read.objective, original.objective);
    EXPECT_EQ(read.bends, original.bends);
    EXPECT_EQ(read.strict, original.strict);
    EXPECT_TRUE(same_bits(read.frequency, original.frequency));
    EXPECT_TRUE(same_bits(read.tolerance, original.tolerance));
    EXPECT_TRUE(same_bits(read.min_gap, original.min_gap));
    // Both records must have an index or both lack one. Without this stop, the comparison below
    // could dereference a null pointer on the original's side.
    ASSERT_EQ(bool(read.index), bool(original.index));
    if (read.index) {
        // Compares the contents, not the pointers, because a record that was read owns a newly
        // built index.
        EXPECT_TRUE(*read.index == *original.index);
    }
    expect_same_properties(read, original);
}

// A record that both readers accept, with each field given a value. The tests change one part of
// it at a time, so a refusal can be traced to that change. Each call returns a new record with its
// own index and properties, which the tests may alter freely.
std::shared_ptr<PathLengthMatching> full_record() {
    auto m = std::make_shared<PathLengthMatching>();
    // Four nets set the counts that the other lists must fit: a single target does, and so do four
    // offsets. The last net is the largest value an int64_t holds, which shows that it is not
    // narrowed on the way.
    m->nets = {0, 3, 9, std::numeric_limits<int64_t>::max()};
    m->target = {150.5};
    // Offsets may be negative, unlike targets. The -0.0 tests that the sign of zero survives, and
    // 1e300 that large finite values do.
    m->offsets = {1, -2, -0.0, 1e300};
    m->objective = MatchObjective::group_delay;
    m->index = small_index();
    m->frequency = 1.9e14;
    // Zero is the unset tolerance, and it is stored as zero, not as the value that
    // effective_tolerance gives in its place.
    m->tolerance = 0;
    m->bends = BendContract::equal;
    m->min_gap = 10;
    m->strict = true;
    m->properties = std::make_shared<Properties>();
    m->properties->entries.assign("note", {PropertyValue(std::string("group"))});
    return m;
}

// Fixes the byte layout, which round trips alone cannot do: a writer and a reader changed in the
// same way would still agree with each other.
TEST(PathLengthMatchingRecords, BodyIsExact) {
    auto m = std::make_shared<PathLengthMatching>();
    // The negative net would be refused on reading, but this test only writes. It is here to show
    // the signed encoding, in which 2 becomes 4 and -1 becomes 3.
    m->nets = {2, -1};
    m->target = {1.0};
    m->objective = MatchObjective::phase;
    m->frequency = 2.0;
    m->bends = BendContract::equal_added;
    m->min_gap = 0.5;
    ErrorHandler errors;
    const std::string expected = from_hex(
        "02" "04" "03"          // nets: count, 2 -> 4, -1 -> 3
        "01" "000000000000f03f"  // target
        "00"                     // offsets
        "01" "00"                // objective phase, no index
        "0000000000000040"       // frequency 2
        "0000000000000000"       // tolerance unset
        "01"                     // bends equal_added
        "000000000000e03f"       // min_gap 0.5
        "00");                   // not strict
    // Both sides are turned into hex so that a failure prints readable digits instead of raw
    // bytes.
    EXPECT_EQ(to_hex(exact_body(m, errors)), to_hex(expected));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// The default record covers the empty lists, the missing index and the missing properties; the
// full one covers the same fields when they are filled.
TEST(PathLengthMatchingRecords, RoundTrips) {
    const struct {
        const char* label;
        std::shared_ptr<PathLengthMatching> original;
    } cases[] = {
        {"default", std::make_shared<PathLengthMatching>()},
        {"every field", full_record()},
    };
    for (const auto& c : cases)
        expect_round_trips<PathLengthMatching>(c.original, "PathLengthMatching", c.label,
                                               [](const auto& r, const auto& o) { expect_same(r, o); });
}

// Only code made in C++ can hold them; both forms write the tables' first values, which read back.
TEST(PathLengthMatchingRecords, CodesOutsideTheTablesAreWrittenAsTheFirstValues) {
    auto odd_codes = full_record();
    odd_codes->objective = MatchObjective(7);
    odd_codes->bends = BendContract(9);
    // The copy is shallow: it points to the same index and properties as the record with the odd
    // codes. That suffices, because only the two codes are then changed, and those are held by
    // value.
    auto expected = std::make_shared<PathLengthMatching>(*odd_codes);
    expected->objective = MatchObjective::length;
    expected->bends = BendContract::free;
    // The callback ignores the original it is handed and compares with the expected record, since
    // the codes read back are meant to differ from those that were written.
    expect_round_trips<PathLengthMatching>(odd_codes, "PathLengthMatching", "codes outside the tables",
                                           [&](const auto& r, const auto&) { expect_same(r, *expected); });
}

TEST(PathLengthMatchingRecords, ASharedIndexIsStoredOnce) {
    auto index = small_index();
    auto first = full_record();
    auto second = std::make_shared<PathLengthMatching>();
    second->objective = MatchObjective::phase;
    // Replaces the index that full_record made, so both records hold one object. Two equal but
    // separate indexes would not test sharing.
    first->index = second->index = index;
    ErrorHandler errors;
    auto read = read_stream<PathLengthMatching>(write_stream<PathLengthMatching>({first, second}, errors),
                                                "PathLengthMatching", errors);
    // The count and both pointers are asserted before the elements are used, so a failed read ends
    // the test instead of dereferencing null.
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Compares pointers: after reading, both records must hold the very same object. Equal
    // contents would also be found if the index had been stored twice, so the comparison of
    // contents below is a separate check.
    EXPECT_EQ(read[0]->index, read[1]->index);
    EXPECT_TRUE(*read[0]->index == *index);
}

TEST(PathLengthMatchingRecords, JsonForm) {
    auto m = full_record();
    m->properties = nullptr;
    m->index = nullptr;
    m->nets = {4, 1};
    // JSON has no number for NaN, so the writer puts the text "NaN" in the list, next to ordinary
    // numbers. NaN is written without an error here, although a reader refuses such an offset.
    m->offsets = {nan, 2};
    ErrorHandler errors;
    Store store(errors);
    // An absent index and absent properties are written as null instead of being left out, which
    // matters because the reader throws when either key is missing.
    EXPECT_EQ(Record<PathLengthMatching>::to_json(store, m, errors), nlohmann::json::parse(R"({
        "type": 36, "type_version": "0.0", "nets": [4, 1], "target": [150.5], "offsets": ["NaN", 2.0],
        "objective": "group_delay", "index": null, "frequency": 1.9e14, "tolerance": 0.0, "bends": "equal",
        "min_gap": 10.0, "strict": true, "properties": null})"));
    // The same record is written again with codes outside both tables and with an index. The
    // writer falls back to the first text of each table, and the index appears as a nested record
    // with a type number of its own.
    m->objective = MatchObjective(5);
    m->bends = BendContract(5);
    m->index = small_index();
    const nlohmann::json odd = Record<PathLengthMatching>::to_json(store, m, errors);
    EXPECT_EQ(odd.at("objective"), "length");
    EXPECT_EQ(odd.at("bends"), "free");
    EXPECT_EQ(odd.at("index").at("type"), 32);
    // The handler served both writes, so level 0 also shows that neither the NaN nor the odd codes
    // raised a warning.
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathLengthMatchingRecords, JsonReading) {
    ErrorHandler unused;
    Store writer(unused);
    // The base comes from the real writer, so the cases start from a form that is known to load,
    // and only the members they name are different.
    const nlohmann::json base = Record<PathLengthMatching>::to_json(writer, full_record(), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // The base has four nets, one target and four offsets, so a case that changes the nets must
    // also give fitting offsets: two nets come with two targets and two offsets. Texts are matched
    // with their case, strict takes a JSON boolean and not 1, and a list must be an array. A wrong
    // type number is reported through the handler, also for the nested index, while malformed
    // members throw.
    json_reading::expect_cases<PathLengthMatching>(base, {
        {{{"type", "32"}}, reported, "Expected type 'PathLengthMatching', found 'Interpolator'.", nullptr},
        {{{"objective", "\"delay\""}}, throws, "member 'objective': not one of the texts of its table", nullptr},
        {{{"bends", "\"EQUAL\""}}, throws, "member 'bends': not one of the texts of its table", nullptr},
        {{{"objective", "\"phase\""}, {"bends", "\"equal_added\""}}, loads, "",
         [](const PathLengthMatching& r) {
             EXPECT_EQ(r.objective, MatchObjective::phase);
             EXPECT_EQ(r.bends, BendContract::equal_added);
         }},
        {{{"strict", "1"}}, throws, "", nullptr},
        {{{"strict", "false"}}, loads, "", [](const PathLengthMatching& r) { EXPECT_FALSE(r.strict); }},
        {{{"nets", "[\"a\"]"}}, throws, "", nullptr},
        {{{"nets", "3"}}, throws, "", nullptr},
        {{{"target", "5"}}, throws, "", nullptr},
        // The rules of the objective are the user's to keep through the setters: not checked.
        {{{"objective", "\"length\""}}, loads, "",
         [](const PathLengthMatching& r) { EXPECT_EQ(r.objective, MatchObjective::length); }},
        // Counts checked against the nets once both are in; no nets fit every count.
        {{{"nets", "[]"}, {"target", "[1, 2, 3]"}, {"offsets", "[1, 2]"}}, loads, "",
         [](const PathLengthMatching& r) { EXPECT_EQ(r.target.size(), 3u); }},
        {{{"nets", "[5, 6]"}, {"target", "[1, 2]"}, {"offsets", "[-1, 2]"}}, loads, "",
         [](const PathLengthMatching& r) { EXPECT_EQ(r.offsets, (std::vector<double>{-1, 2})); }},
        {{{"tolerance", "\"x\""}}, throws, "", nullptr},
        {{{"min_gap", ""}}, throws, "", nullptr},
        {{{"tolerance", "0"}, {"min_gap", "0"}, {"frequency", "0"}}, loads, "",
         [](const PathLengthMatching& r) { EXPECT_EQ(r.effective_tolerance(), 0.01); }},
        {{{"index", ""}}, throws, "", nullptr},
        {{{"index", "null"}}, loads, "", [](const PathLengthMatching& r) { EXPECT_EQ(r.index, nullptr); }},
        {{{"index", R"({"type": 30})"}}, reported, "Expected type 'Interpolator', found 'TimeSeries'.", nullptr},
        {{{"properties", "null"}}, loads, "",
         [](const PathLengthMatching& r) { EXPECT_EQ(r.properties, nullptr); }},
        {{{"properties", ""}}, throws, "", nullptr},
    });
}

// Values that no constructor or setter makes are damage, not defaults: every field whose unset or
// unknown value would otherwise stand in for it.
TEST(PathLengthMatchingRecords, JsonValuesNoConstructorMakesAreRefused) {
    ErrorHandler unused;
    Store writer(unused);
    const nlohmann::json base = Record<PathLengthMatching>::to_json(writer, full_record(), unused);
    const char* const texts[] = {"objective", "bends"};
    const char* const numbers[] = {"frequency", "tolerance", "min_gap"};
    // The cases are built in loops, since each bad value applies to several members: ten for the
    // texts, fifteen for numbers out of range and six for values of the wrong kind. They have no
    // check of a loaded record, because none is expected to load.
    std::vector<json_reading::Case<PathLengthMatching>> cases;
    for (const char* member : texts)
        for (const char* value : {"\"NaN\"", "-1", "[]", "null", "\"\""})
            cases.push_back({{{member, value}}, json_reading::throws,
                             std::string("member '") + member + "': not one of the texts of its table"});
    // The value -1e-300 is negative but very close to zero, so it fails only if the sign itself is
    // tested, without a margin. The texts for NaN and the infinities are understood as numbers
    // first and then refused by the same rule, hence the same message.
    for (const char* member : numbers) {
        for (const char* value : {"\"NaN\"", "\"Infinity\"", "\"-Infinity\"", "-1", "-1e-300"})
            cases.push_back({{{member, value}}, json_reading::throws,
                             std::string("member '") + member + "': not a finite, non-negative number"});
        // An array or null is not a number in any form, so it fails before the range rule and no
        // particular message is given for it.
        for (const char* value : {"[]", "null"})
            cases.push_back({{{member, value}}, json_reading::throws, ""});
    }
    json_reading::expect_cases<PathLengthMatching>(base, cases);
}

// The writers take what they are given, but neither reader builds a record with a number that no
// setter keeps.
TEST(PathLengthMatchingRecords, UnsoundNumbersAreRefusedByBothReaders) {
    // Pointers to members let one loop body set any of the three fields, with the name beside each
    // used to build the expected messages.
    const struct {
        double PathLengthMatching::*field;
        const char* member;
    } fields[] = {
        {&PathLengthMatching::frequency, "frequency"},
        {&PathLengthMatching::tolerance, "tolerance"},
        {&PathLengthMatching::min_gap, "min_gap"},
    };
    for (const auto& f : fields)
        for (const double value : {nan, inf, -inf, -1.0}) {
            SCOPED_TRACE(std::string(f.member) + " " + std::to_string(value));
            // A new record for each value keeps an earlier bad number from causing the failure
            // that a later case expects.
            auto original = full_record();
            (*original).*f.field = value;
            // Each form gets its own handler, so the message checked for the store cannot be one
            // left by the stream.
            ErrorHandler vxf_errors;
            EXPECT_FALSE(vxf_round_trip<PathLengthMatching>(original, "PathLengthMatching", vxf_errors));
            EXPECT_EQ(vxf_errors.message, std::string("Invalid or corrupted vxf data: a path-length matching ") +
                                              f.member + " that is negative or not finite.");
            ErrorHandler store_errors;
            EXPECT_FALSE(store_round_trip<PathLengthMatching>(original, "PathLengthMatching", store_errors));
            EXPECT_EQ(store_errors.message, std::string("Invalid or corrupted JSON data in 'PathLengthMatching': "
                                                        "member '") +
                                                f.member + "': not a finite, non-negative number");
        }
}

// Nets, targets and offsets that the constructor refuses (its setters too, but for counts, which
// the constructor checks once every field is given): written as they are, read by neither reader.
TEST(PathLengthMatchingRecords, GroupsNoConstructorMakesAreRefusedByBothReaders) {
    using Change = void (*)(PathLengthMatching&);
    // The changes are plain function pointers, which lambdas convert to only when they capture
    // nothing. They can still use nan and inf, because those are constants of the namespace and
    // not local variables.
    const struct {
        const char* label;
        Change change;
        const char* vxf;   // after "Invalid or corrupted vxf data: a path-length matching "
        const char* json;  // after "... in 'PathLengthMatching': member "
    } cases[] = {
        {"negative net", [](PathLengthMatching& m) { m.nets[2] = -1; }, "net index that is negative or repeated",
         "'nets': a net index that is negative or repeated"},
        {"repeated net", [](PathLengthMatching& m) { m.nets[2] = 0; }, "net index that is negative or repeated",
         "'nets': a net index that is negative or repeated"},
        {"NaN target", [](PathLengthMatching& m) { m.target = {nan}; }, "target that is negative or not finite",
         "'target': a target that is negative or not finite"},
        {"negative target", [](PathLengthMatching& m) { m.target = {1, 2, -5, 4}; },
         "target that is negative or not finite", "'target': a target that is negative or not finite"},
        {"infinite target", [](PathLengthMatching& m) { m.target = {inf}; }, "target that is negative or not finite",
         "'target': a target that is negative or not finite"},
        {"NaN offset", [](PathLengthMatching& m) { m.offsets[1] = nan; }, "offset that is not finite",
         "'offsets': an offset that is not finite"},
        {"infinite offset", [](PathLengthMatching& m) { m.offsets[0] = -inf; }, "offset that is not finite",
         "'offsets': an offset that is not finite"},
        {"two targets for four nets", [](PathLengthMatching& m) { m.target = {1, 2}; },
         "target count that does not fit the nets", "'target': a count that does not fit the nets"},
        {"one offset for four nets", [](PathLengthMatching& m) { m.offsets = {1}; },
         "offset count that does not fit the nets", "'offsets': a count that does not fit the nets"},
        {"fewer nets than offsets", [](PathLengthMatching& m) { m.nets = {4}; },
         "offset count that does not fit the nets", "'offsets': a count that does not fit the nets"},
    };
    // Each case breaks one rule where it can. The negative target sits in a list of four, so the
    // count fits and only the -5 is at fault. With the nets cut down to one, the single target
    // still fits but the four offsets do not, so the message names the offsets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The change alters the record in place, so each case needs a new one.
        auto original = full_record();
        c.change(*original);
        ErrorHandler vxf_errors;
        // The writer accepts the broken group, so the failure and its message come from the
        // reading half of the round trip.
        EXPECT_FALSE(vxf_round_trip<PathLengthMatching>(original, "PathLengthMatching", vxf_errors));
        EXPECT_EQ(vxf_errors.message,
                  std::string("Invalid or corrupted vxf data: a path-length matching ") + c.vxf + ".");
        ErrorHandler store_errors;
        EXPECT_FALSE(store_round_trip<PathLengthMatching>(original, "PathLengthMatching", store_errors));
        EXPECT_EQ(store_errors.message,
                  std::string("Invalid or corrupted JSON data in 'PathLengthMatching': member ") + c.json);
    }
}

TEST(PathLengthMatchingRecords, HeaderOfAnotherVersionIsRefused) {
    ErrorHandler errors;
    // Forty zero bytes are more than the 31 that a record with empty lists takes: three counts,
    // two single bytes, sixteen bytes for two doubles, one byte, eight for the last double and one
    // more. The body is therefore long enough, and the version is what gets refused.
    EXPECT_EQ(raw_round_trip<PathLengthMatching>(StoreType::PathLengthMatching, 1, std::string(40, '\0'),
                                                 "PathLengthMatching", errors),
              nullptr);
    EXPECT_EQ(errors.message, "Expected type 'PathLengthMatching <= 0' , found 'PathLengthMatching == 1'.");
}

TEST(PathLengthMatchingRecords, CorruptedRecordsAreReported) {
    // The fields that follow the index: frequency and tolerance, the bend contract, the minimum
    // gap and the strict flag, 26 bytes in all. Cases that end with it are complete after the
    // damaged part, so they do not fail merely for being cut short.
    const std::string tail = doubles({0, 0}) + byte(0) + doubles({0}) + byte(0);
    // The counts are far larger than the data behind them and must be refused without reserving
    // that much memory. For targets, 2^61 values of 8 bytes make 2^64, which wraps to 0 in 64-bit
    // arithmetic, so a check that multiplies first would let it pass. In the index cases the two
    // bytes of 1 are the objective and the flag that an index location follows.
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"huge net count", varint(uint64_t(1) << 60) + tail},
        {"huge target count", varint(0) + varint(uint64_t(1) << 61) + doubles({1})},
        {"huge offsets count", varint(0) + varint(0) + varint(uint64_t(1) << 40) + doubles({1})},
        {"index location missing", varint(0) + varint(0) + varint(0) + byte(1) + byte(1)},
        {"index location 0", varint(0) + varint(0) + varint(0) + byte(1) + byte(1) + varint(0) + tail},
        {"index location elsewhere", varint(0) + varint(0) + varint(0) + byte(1) + byte(1) + varint(3) + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<PathLengthMatching>(StoreType::PathLengthMatching, 0, c.body, "PathLengthMatching",
                                                     errors),
                  nullptr);
        // The cases fail at different points with different messages, so the test asks for an
        // error of some kind and not for a certain text.
        EXPECT_TRUE(errors.has_error());
    }
}

// Bytes that no writer puts there (the writers put out the first value for a code outside a table).
TEST(PathLengthMatchingRecords, StoredCodesOutsideTheTablesAreRefused) {
    // Three zero counts, for nets, targets and offsets. With no nets every count fits, so the
    // codes are the one thing left to refuse.
    const std::string head = varint(0) + varint(0) + varint(0);
    // Both tables hold the codes 0 to 2, so 3 is the first one past the end and 255 the largest a
    // byte can hold. Each case damages one code and leaves the other at 0, which ties the message
    // to a single field.
    const struct {
        uint8_t objective;
        uint8_t bends;
        const char* message;
    } cases[] = {
        {3, 0, "Invalid or corrupted vxf data: a path-length matching objective outside its table."},
        {255, 0, "Invalid or corrupted vxf data: a path-length matching objective outside its table."},
        {0, 3, "Invalid or corrupted vxf data: a path-length matching bend contract outside its table."},
        {0, 255, "Invalid or corrupted vxf data: a path-length matching bend contract outside its table."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The order must follow the stored layout: objective, index flag, frequency and tolerance,
        // bend contract, minimum gap, strict. A byte out of place would shift the later fields and
        // change which check fails.
        const std::string body =
            head + byte(c.objective) + byte(0) + doubles({0, 0}) + byte(c.bends) + doubles({0}) + byte(0);
        ErrorHandler errors;
        EXPECT_EQ(raw_round_trip<PathLengthMatching>(StoreType::PathLengthMatching, 0, body, "PathLengthMatching",
                                                     errors),
                  nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
    // The same body with codes in their tables loads.
    ErrorHandler errors;
    // Uses 2, the last code of each table, so a bound that is one too low would show up here just
    // as one that is too high shows up with 3 above.
    const std::string sound = head + byte(2) + byte(0) + doubles({1e14, 0}) + byte(2) + doubles({0}) + byte(0);
    auto read =
        raw_round_trip<PathLengthMatching>(StoreType::PathLengthMatching, 0, sound, "PathLengthMatching", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->objective, MatchObjective::group_delay);
    EXPECT_EQ(read->bends, BendContract::equal);
}

// Damage can hit a byte whose new value is just as valid, such as one inside a double, so a
// changed record may still load. For that reason the callback does not compare with the original
// and checks only that the result has the right store type.
TEST(PathLengthMatchingRecords, DamagedStreamsLoadOrFailCleanly) {
    expect_damage_fails_cleanly<PathLengthMatching>(full_record(), "PathLengthMatching",
                                                    StoreType::PathLengthMatching,
                                                    [](const PathLengthMatching& read) {
                                                        EXPECT_EQ(read.store_type, StoreType::PathLengthMatching);
                                                    });
}

}  // namespace
}  // namespace tessel::test_path_length_matching_records
