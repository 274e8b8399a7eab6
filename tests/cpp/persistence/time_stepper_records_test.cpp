// Time-stepper records: the record around the codec's content, round trips with Properties, the JSON
// form and its reading rules, newer record versions, steppers without a codec, and damaged data.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/codec_guard.hpp"
#include "../support/stored_model_doubles.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/time_stepper.hpp"
#include "json_reading_cases.hpp"
#include "matrix_record_checks.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_time_stepper_records {
namespace {

using namespace record_helpers;
using matrix_checks::text;
using test_support::StepperCodecGuard;
using test_support::StepperDouble;

std::shared_ptr<TimeStepper> stepper(const std::string& label) {
    return std::make_shared<StepperDouble>(std::make_shared<StepperDouble::Log>(), false, true, label);
}

void expect_same_stepper(const TimeStepper& read, const TimeStepper& original) {
    EXPECT_EQ(dynamic_cast<const StepperDouble&>(read).label, dynamic_cast<const StepperDouble&>(original).label);
    expect_same_properties(read, original);
}

class TimeStepperRecords : public testing::Test {
protected:
    StepperCodecGuard codecs;
};

TEST_F(TimeStepperRecords, BodyIsTheCodecsContent) {
    ErrorHandler errors;
    EXPECT_EQ(exact_body<TimeStepper>(stepper("abc"), errors), text("abc"));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(TimeStepperRecords, RoundTrips) {
    auto with_properties = stepper("p");
    BaseType::add_gds_property(with_properties->properties, 7, "stepper");
    expect_round_trips<TimeStepper>(stepper("plain"), "TimeStepper", "plain", expect_same_stepper);
    expect_round_trips<TimeStepper>(with_properties, "TimeStepper", "with properties", expect_same_stepper);
}

TEST_F(TimeStepperRecords, JsonForm) {
    ErrorHandler errors;
    Store store(errors);
    EXPECT_EQ(Record<TimeStepper>::to_json(store, stepper("x"), errors),
              nlohmann::json::parse(R"({"label": "x", "properties": null, "type": 31, "type_version": "0.0"})"));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(TimeStepperRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    const nlohmann::json base = Record<TimeStepper>::to_json(store, stepper("x"), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    json_reading::expect_cases<TimeStepper>(base, {
        {{{"type", "31.0"}}, loads, "", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"type", "30"}}, reported, "Expected type 'TimeStepper', found 'TimeSeries'.", nullptr},
        {{{"type", R"("31")"}}, throws, "", nullptr},
        {{{"type", ""}}, throws, "", nullptr},
        {{{"properties", ""}}, throws, "", nullptr},
        {{{"label", R"("refused")"}}, reported, "The test factory refuses the stepper.", nullptr},
    });
}

TEST_F(TimeStepperRecords, NewerRecordVersionsAreRefused) {
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<TimeStepper>(StoreType::TimeStepper, 1, text("x"), "TimeStepper", errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'TimeStepper <= 0' , found 'TimeStepper == 1'.");
}

TEST_F(TimeStepperRecords, ContentWriterFailuresAreReported) {
    ErrorHandler errors;
    Store store(errors);
    // A stepper of a class the codec does not know: its message stands before the record's own.
    struct Unknown : TimeStepper {
        std::shared_ptr<TimeStepper> copy(bool, CopyMemo&) const override { return nullptr; }
        bool setup(Component&, bool, ModelArguments*, double, double) override { return false; }
        bool equals(const std::shared_ptr<TimeStepper>&, ErrorHandler&) const override { return false; }
    };
    EXPECT_TRUE(Record<TimeStepper>::to_json(store, std::make_shared<Unknown>(), errors).is_null());
    EXPECT_EQ(errors.message, "The test stepper has no stored form.");
}

TEST(TimeStepperRecordsWithoutCodec, NothingIsWrittenAndReadersReport) {
    test_support::CodecGuard guard;
    object_codecs.time_stepper = nullptr;
    {
        ErrorHandler errors;
        VxfStream stream(memory(), VxfStream::write_mode, errors);
        std::ostringstream out;
        Record<TimeStepper>::write_vxf(stream, out, stepper("w"), errors);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.message, "Time steppers cannot be written: no time stepper codec.");
    }
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<TimeStepper>(StoreType::TimeStepper, 0, text("x"), "TimeStepper", errors), nullptr);
    EXPECT_EQ(errors.message, "Time steppers cannot be read: no time stepper prototype.");
    ErrorHandler json_errors;
    Store store(json_errors);
    EXPECT_EQ(Record<TimeStepper>::from_json(nlohmann::json::parse(R"({"type": 31, "properties": null})"), store,
                                             json_errors),
              nullptr);
    EXPECT_EQ(json_errors.message, "Time steppers cannot be read: no time stepper prototype.");
}

TEST_F(TimeStepperRecords, DamagedDataFailsCleanly) {
    auto original = stepper("damaged");
    BaseType::add_gds_property(original->properties, 1, "x");
    expect_damage_fails_cleanly<TimeStepper>(original, "TimeStepper", StoreType::TimeStepper,
                                             [](const TimeStepper&) {});
}

}  // namespace
}  // namespace tessel::test_time_stepper_records
