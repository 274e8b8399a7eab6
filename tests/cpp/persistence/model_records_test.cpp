// Model records: the exact vxf body of plain and lumped models, round trips through a real VxfStream
// and Store, the JSON form and its reading rules, version 0 records, what the codec builds against
// what the record says, models without a codec, the time steppers stored with them, damaged data,
// and the set-up of a model's time stepper.
#include <gtest/gtest.h>

#include <unistd.h>

#include <complex>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/stored_model_doubles.hpp"
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "layout/component.hpp"
#include "network/lumped_model.hpp"
#include "matrix_record_checks.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_model_records {
namespace {

using namespace record_helpers;
using matrix_checks::text;
using test_support::ModelCodecGuard;
using test_support::StepperCodecGuard;
using test_support::StepperDouble;
using test_support::StoredLumpedModel;
using test_support::StoredModel;

// The label goes into the codec's payload, while the port map belongs to the model record itself,
// so the tests can vary the two separately.
std::shared_ptr<StoredLumpedModel> lumped(const std::string& label, PortMap port_map) {
    auto model = std::make_shared<StoredLumpedModel>(label);
    model->port_map = std::move(port_map);
    return model;
}

// One port has a named reference terminal and a real impedance, the other has ground and a complex
// one. They are listed with out first, so tests of the stored order show that entries are sorted
// by name.
PortMap two_ports() {
    return {{"out", {"n2", "n3", {75, 0}}}, {"in", {"n1", ground_terminal_name(), {50, -1.5}}}};
}

// The test codec's payload is two length-prefixed strings: the word that selects the kind of model
// to make, then its label.
std::string payload_bytes(const std::string& word, const std::string& label) { return text(word) + text(label); }

// Compares the kind of model as well as its content, since a lumped model read back as a plain one
// would otherwise lose its port map unnoticed.
void expect_same_model(const Model& read, const Model& original) {
    auto* read_lumped = dynamic_cast<const StoredLumpedModel*>(&read);
    if (auto* o = dynamic_cast<const StoredLumpedModel*>(&original)) {
        ASSERT_TRUE(read_lumped);
        EXPECT_EQ(read_lumped->payload.label, o->payload.label);
        EXPECT_EQ(read_lumped->port_map, o->port_map);
    } else {
        auto* read_plain = dynamic_cast<const StoredModel*>(&read);
        ASSERT_TRUE(read_plain);
        // The original is cast by reference, which throws if it is neither of the two test kinds.
        EXPECT_EQ(read_plain->payload.label, dynamic_cast<const StoredModel&>(original).payload.label);
    }
    // The read model must have no stepper whatever the original has, so this check suits models
    // stored without one. Tests with steppers compare their results themselves.
    EXPECT_EQ(read.time_stepper, nullptr);
    expect_same_properties(read, original);
}

// The guard puts the test model codec in place for each test and offers it as models.codec,
// through which a test can change what the codec makes.
class ModelRecords : public testing::Test {
protected:
    ModelCodecGuard models;
};

TEST_F(ModelRecords, BodyOfAPlainModel) {
    ErrorHandler errors;
    // No time stepper, not lumped, then the payload.
    EXPECT_EQ(exact_body<Model>(std::make_shared<StoredModel>("abc"), errors),
              varint(0) + byte(0) + payload_bytes("plain", "abc"));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(ModelRecords, BodyOfALumpedModel) {
    ErrorHandler errors;
    // Entries in name order; ground is the one-byte name 0xFF.
    const std::string expected = varint(0) + byte(1) + varint(2) + text("in") + text("n1") + text("\xFF") +
                                 doubles({50, -1.5}) + text("out") + text("n2") + text("n3") + doubles({75, 0}) +
                                 payload_bytes("lumped", "x");
    // Both sides are turned into hexadecimal so that a mismatch can be read, as the body holds
    // bytes that are not text.
    EXPECT_EQ(test_support::to_hex(exact_body<Model>(lumped("x", two_ports()), errors)), test_support::to_hex(expected));
    // An empty port map still writes its count, here a zero byte, so the payload's start does not
    // depend on the map having entries.
    EXPECT_EQ(exact_body<Model>(lumped("x", {}), errors), varint(0) + byte(1) + byte(0) + payload_bytes("lumped", "x"));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(ModelRecords, RoundTrips) {
    auto with_properties = std::make_shared<StoredModel>("p");
    BaseType::add_gds_property(with_properties->properties, 1, "model");
    // The set covers both kinds of model, with and without properties, and a lumped model whose
    // label and port map are both empty.
    const struct {
        const char* label;
        std::shared_ptr<Model> model;
    } cases[] = {
        {"plain", std::make_shared<StoredModel>("plain one")},
        {"plain with properties", with_properties},
        {"lumped", lumped("l", two_ports())},
        {"lumped without ports", lumped("", {})},
    };
    for (const auto& c : cases) expect_round_trips<Model>(c.model, "Model", c.label, expect_same_model);
}

TEST_F(ModelRecords, JsonForm) {
    auto model = lumped("x", two_ports());
    // Payload members of the shared names are replaced.
    model->payload.extra = {{"type", "mine"}, {"base_class", "Mine"}, {"own", 1}};
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json object = Record<Model>::to_json(store, model, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Ground is written as null in JSON, unlike the 0xFF name of the vxf form, and an impedance is
    // a pair of real and imaginary part. type_version stays 0.0 here although the vxf record of a
    // model is at version 1.
    EXPECT_EQ(object, nlohmann::json::parse(R"({
        "base_class": "LumpedModel", "class": "lumped", "label": "x", "own": 1,
        "port_map": {
            "in": {"signal_terminal": "n1", "reference_terminal": null, "impedance": [50.0, -1.5]},
            "out": {"signal_terminal": "n2", "reference_terminal": "n3", "impedance": [75.0, 0.0]}},
        "properties": null, "time_stepper": null, "type": 24, "type_version": "0.0"})"));
    const nlohmann::json plain = Record<Model>::to_json(store, std::make_shared<StoredModel>("y"), errors);
    EXPECT_EQ(plain.at("base_class"), "Model");
    // A plain model has no port_map member at all, whereas a lumped model without ports has an
    // empty object. The reader insists on the member for a lumped model, so the two must stay
    // distinct.
    EXPECT_FALSE(plain.contains("port_map"));
    EXPECT_EQ(Record<Model>::to_json(store, lumped("", {}), errors).at("port_map"), nlohmann::json::object());
}

TEST_F(ModelRecords, JsonReading) {
    ErrorHandler unused;
    Store store(unused);
    // The base is taken from the writer itself, so each case differs from a real stored object by
    // the members it names.
    const nlohmann::json base = Record<Model>::to_json(store, lumped("x", two_ports()), unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Uses at, so a port that was not read throws instead of passing as a default entry.
    auto port = [](const Model& m, const char* name) { return dynamic_cast<const LumpedModel&>(m).port_map.at(name); };
    // An empty text removes the member. The type may be any JSON number equal to 24, but not a
    // string. base_class decides whether the port map is read: without it, or with Model, the
    // object loads as the codec made it, and with LumpedModel an object-valued port_map is
    // required and the codec must have made a lumped model. Faults within a single port entry
    // throw, while contradictions between members of the record are reported through the handler.
    json_reading::expect_cases<Model>(base, {
        {{{"type", "24.0"}}, loads, "", nullptr},
        {{{"type", R"("24")"}}, throws, "member 'type': [json.exception.type_error.302] type must be number, but is string",
         nullptr},
        {{{"type", "20"}}, reported, "Expected type 'Model', found 'Port'.", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"base_class", ""}}, loads, "",
         [](const Model& m) { EXPECT_TRUE(dynamic_cast<const LumpedModel&>(m).port_map.empty()); }},
        {{{"base_class", R"("Model")"}}, loads, "", nullptr},
        {{{"base_class", R"("Other")"}}, reported, "Invalid model JSON: 'base_class' must be 'Model' or 'LumpedModel'.",
         nullptr},
        {{{"base_class", "3"}}, throws, "", nullptr},
        {{{"class", R"("plain")"}}, reported,
         "Invalid model JSON: base_class is 'LumpedModel', but deserialized object is not a LumpedModel.", nullptr},
        {{{"port_map", ""}}, reported, "Invalid model JSON: lumped model must contain an object-valued 'port_map'.",
         nullptr},
        {{{"port_map", "[]"}}, reported, "Invalid model JSON: lumped model must contain an object-valued 'port_map'.",
         nullptr},
        {{{"port_map", R"({"p": {"signal_terminal": "s", "reference_terminal": "r", "impedance": 50}})"}}, loads, "",
         [&](const Model& m) { EXPECT_EQ(port(m, "p").impedance, std::complex<double>(50, 0)); }},
        {{{"port_map", R"({"p": {"signal_terminal": "s", "reference_terminal": null, "impedance": [50, -1, 7]}})"}},
         loads, "",
         [&](const Model& m) {
             // An impedance array gives its first two elements as real and imaginary part, and the
             // 7 after them is ignored. An array with one element throws, while a bare number such
             // as 50 is read as real.
             EXPECT_EQ(port(m, "p").impedance, std::complex<double>(50, -1));
             EXPECT_EQ(port(m, "p").reference_terminal, ground_terminal_name());
         }},
        {{{"port_map", R"({"p": {"signal_terminal": "s", "reference_terminal": "r", "impedance": [50]}})"}}, throws, "",
         nullptr},
        {{{"port_map", R"({"p": {"reference_terminal": "r", "impedance": 1}})"}}, throws, "", nullptr},
        {{{"port_map", R"({"p": {"signal_terminal": "s", "reference_terminal": 4, "impedance": 1}})"}}, throws, "",
         nullptr},
        {{{"port_map", R"({"p": 5})"}}, throws, "", nullptr},
        {{{"time_stepper", ""}}, throws, "member 'time_stepper' is missing", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"class", R"("refused")"}}, reported, "The test factory refuses 'refused'.", nullptr},
    });
    // Without "base_class" a stored port map is ignored, even for a plain model.
    nlohmann::json plain = Record<Model>::to_json(store, std::make_shared<StoredModel>("y"), unused);
    // The port map added here belongs to a lumped model, yet base_class is still Model, so it is
    // not looked at and the model stays plain.
    plain["port_map"] = base.at("port_map");
    ErrorHandler errors;
    auto read = Record<Model>::from_json(plain, store, errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_TRUE(dynamic_cast<StoredModel*>(read.get()));
}

TEST_F(ModelRecords, JsonPortMapJoinsWhatTheCodecMadeAndVxfReplacesIt) {
    // The codec now makes lumped models that already have two ports. preset is absent from the
    // record, and in also occurs there with other values, so the test shows both what is kept and
    // what is overwritten.
    models.codec->initial_port_map = {{"preset", {"a", "b", {10, 0}}}, {"in", {"old", "old", {1, 0}}}};
    auto model = lumped("x", two_ports());
    ErrorHandler errors;
    auto from_json = store_round_trip<Model>(std::static_pointer_cast<Model>(model), "Model", errors);
    ASSERT_TRUE(from_json) << errors.message;
    // From JSON the result is the union of both maps, with the record winning for in: three ports,
    // of which preset is the codec's.
    PortMap joined = two_ports();
    joined["preset"] = {"a", "b", {10, 0}};
    EXPECT_EQ(dynamic_cast<LumpedModel&>(*from_json).port_map, joined);
    auto from_vxf = vxf_round_trip<Model, Model>(model, "Model", errors);
    ASSERT_TRUE(from_vxf) << errors.message;
    // From vxf the codec's map is discarded as a whole, so preset is gone and two ports remain.
    EXPECT_EQ(dynamic_cast<LumpedModel&>(*from_vxf).port_map, two_ports());
}

TEST_F(ModelRecords, RecordVersions) {
    // A port that no record below contains makes it visible whether the codec's map was left
    // alone.
    models.codec->initial_port_map = {{"preset", {"a", "b", {10, 0}}}};
    // Version 0 has no lumped byte: the model is what the codec made.
    ErrorHandler errors;
    // The version decides the layout: after the stepper reference a version 0 body goes straight
    // on to the payload. Reading a lumped byte there would take the length of the word for the
    // mark.
    auto old = raw_round_trip<Model>(StoreType::Model, 0, varint(0) + payload_bytes("lumped", "v0"), "Model", errors);
    ASSERT_TRUE(old) << errors.message;
    EXPECT_EQ(dynamic_cast<LumpedModel&>(*old).port_map, models.codec->initial_port_map);
    // A version 1 record that is not marked lumped leaves the codec's port map too.
    auto unmarked =
        raw_round_trip<Model>(StoreType::Model, 1, varint(0) + byte(0) + payload_bytes("lumped", "v1"), "Model", errors);
    ASSERT_TRUE(unmarked) << errors.message;
    EXPECT_EQ(dynamic_cast<LumpedModel&>(*unmarked).port_map, models.codec->initial_port_map);
    // Version 2 is one above the newest that can be read. The body is a valid version 1 body, so
    // the refusal rests on the version number alone.
    ErrorHandler newer;
    EXPECT_EQ(raw_round_trip<Model>(StoreType::Model, 2, varint(0) + byte(0) + payload_bytes("plain", ""), "Model",
                                    newer),
              nullptr);
    EXPECT_EQ(newer.message, "Expected type 'Model <= 1' , found 'Model == 2'.");
}

TEST_F(ModelRecords, LumpedRecordOfAPlainModelIsRefused) {
    ErrorHandler errors;
    // The body is marked lumped with zero ports, but its payload makes a plain model. Even with no
    // entries to store, the mark and the made object have to agree.
    EXPECT_EQ(raw_round_trip<Model>(StoreType::Model, 1, varint(0) + byte(1) + varint(0) + payload_bytes("plain", ""),
                                    "Model", errors),
              nullptr);
    EXPECT_EQ(errors.message, "Invalid VXF stream: model is marked as lumped, but deserialized object is not a LumpedModel.");
}

// The flags say that copying does not fail and that set-up succeeds. The log is new for each
// stepper, as these tests compare the label and leave the calls aside.
std::shared_ptr<StepperDouble> labelled_stepper(const std::string& label) {
    return std::make_shared<StepperDouble>(std::make_shared<StepperDouble::Log>(), false, true, label);
}

// The model must have a stepper, and it must be a StepperDouble. The reference points into that
// stepper, so it is valid no longer than the stepper itself.
const std::string& stepper_label(const Model& model) {
    return dynamic_cast<const StepperDouble&>(*model.time_stepper).label;
}

// A stepper shared by two models is one record of a vxf stream, so they share it again; JSON embeds
// it in each model, which then reads back a stepper of its own.
TEST(ModelRecordsWithSteppers, SteppersTravelWithTheirModels) {
    // This test does not use the fixture, so the guard here has to serve models as well as
    // steppers.
    StepperCodecGuard codecs;
    auto stepper = labelled_stepper("shared");
    BaseType::add_gds_property(stepper->properties, 3, "stepper");
    auto first = std::make_shared<StoredModel>("a");
    auto second = lumped("b", two_ports());
    first->time_stepper = stepper;
    second->time_stepper = stepper;
    ErrorHandler errors;
    const auto read = read_stream<Model>(write_stream<Model>({first, second}, errors), "Model", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    EXPECT_EQ(errors.level, 0) << errors.message;
    // The pointers are compared, not the content: equal but separate steppers would fail here.
    EXPECT_EQ(read[0]->time_stepper, read[1]->time_stepper);
    EXPECT_EQ(stepper_label(*read[0]), "shared");
    expect_same_properties(*read[0]->time_stepper, *stepper);

    Store store(errors);
    const nlohmann::json object = Record<Model>::to_json(store, first, errors);
    // The embedded stepper is the same object that the stepper's own record writes, its properties
    // included, so the two forms cannot drift apart.
    EXPECT_EQ(object.at("time_stepper"), Record<TimeStepper>::to_json(store, stepper, errors));
    auto from_json = store_round_trip<Model>(std::static_pointer_cast<Model>(second), "Model", errors);
    ASSERT_TRUE(from_json) << errors.message;
    EXPECT_EQ(stepper_label(*from_json), "shared");
    expect_same_properties(*from_json->time_stepper, *stepper);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// The record is not read past a stepper that failed: the model fails too, with the stepper's own
// message.
TEST(ModelRecordsWithSteppers, AStepperThatFailsEndsTheModelRecord) {
    StepperCodecGuard codecs;
    auto model = std::make_shared<StoredModel>("m");
    // This label can be written, but the test factory refuses it on reading, which puts the
    // failure in the middle of the model record.
    model->time_stepper = labelled_stepper("refused");
    ErrorHandler errors;
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument in two.
    EXPECT_FALSE((vxf_round_trip<Model, Model>(model, "Model", errors)));
    EXPECT_EQ(errors.message, "The test factory refuses the stepper.");
    ErrorHandler json_errors;
    Store store(json_errors);
    nlohmann::json object = Record<Model>::to_json(store, model, json_errors);
    EXPECT_FALSE(Record<Model>::from_json(object, store, json_errors));
    EXPECT_EQ(json_errors.message, "The test factory refuses the stepper.");
    // A stepper of another kind in the model's JSON.
    object["time_stepper"] = {{"type", 30}};
    ErrorHandler wrong;
    EXPECT_FALSE(Record<Model>::from_json(object, store, wrong));
    EXPECT_EQ(wrong.message, "Expected type 'TimeStepper', found 'TimeSeries'.");
}

TEST_F(ModelRecords, PayloadFailures) {
    auto model = std::make_shared<StoredModel>("f");
    // The codec's refusal to write gives a null object and a general message, in place of an
    // object with just the shared members.
    model->payload.fail_writing = true;
    ErrorHandler errors;
    Store store(errors);
    EXPECT_TRUE(Record<Model>::to_json(store, model, errors).is_null());
    EXPECT_EQ(errors.message, "Error in Model serialization.");
    // A payload the codec refuses: its message only.
    ErrorHandler refused;
    // Here the codec has already reported why it made nothing, so the reader must not add or
    // substitute a text of its own.
    EXPECT_EQ(raw_round_trip<Model>(StoreType::Model, 1, varint(0) + byte(0) + payload_bytes("refused", ""), "Model",
                                    refused),
              nullptr);
    EXPECT_EQ(refused.message, "The test factory refuses 'refused'.");
}

TEST(ModelRecordsWithoutCodec, ReadersReport) {
    // The guard is made before the codec is cleared, because object_codecs is shared by the tests
    // of the process and has to be put back afterwards.
    test_support::CodecGuard guard;
    object_codecs.model = nullptr;
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<Model>(StoreType::Model, 1, varint(0) + byte(0) + payload_bytes("plain", ""), "Model",
                                    errors),
              nullptr);
    EXPECT_EQ(errors.message, "Models cannot be read: no model prototype.");
    ErrorHandler json_errors;
    Store store(json_errors);
    // With no codec the object is refused although its type is right and its stepper and
    // properties are validly null. The vxf reader above gives the same message.
    EXPECT_EQ(Record<Model>::from_json(nlohmann::json::parse(R"({"type": 24, "time_stepper": null, "properties": null})"),
                                       store, json_errors),
              nullptr);
    EXPECT_EQ(json_errors.message, "Models cannot be read: no model prototype.");
}

// Nothing of the record is written, and the error keeps the file from being saved.
TEST(ModelRecordsWithoutCodec, WritersReportAndWriteNothing) {
    test_support::CodecGuard guard;
    object_codecs.model = nullptr;
    const std::string no_codec = "Models cannot be written: no model codec.";
    auto model = std::make_shared<StoredModel>("w");
    {
        ErrorHandler errors;
        VxfStream stream(memory(), VxfStream::write_mode, errors);
        std::ostringstream out;
        // The record is written to a separate string, so it can be checked that not even the
        // stepper reference or the lumped byte went out before the failure.
        EXPECT_FALSE(Record<Model>::write_vxf(stream, out, model, errors));
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(errors.message, no_codec);
    }
    // The process number in the name keeps test programs running at the same time from using the
    // same file.
    const auto path = std::filesystem::temp_directory_path() / ("model_" + std::to_string(::getpid()) + ".vxf");
    // A file left over from an earlier run would make the final check fail for the wrong reason.
    std::filesystem::remove(path);
    {
        ErrorHandler errors;
        VxfStream stream(path.string(), VxfStream::write_mode, errors);
        stream.write_object<Model>(model, true, errors);
        // Closing is where the outcome shows: the error noted by write_object is still in the same
        // handler, and no file appears at the path.
        stream.close(errors);
        EXPECT_EQ(errors.message, no_codec);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    ErrorHandler json_errors;
    Store store(json_errors);
    EXPECT_TRUE(Record<Model>::to_json(store, model, json_errors).is_null());
    EXPECT_EQ(json_errors.message, no_codec);
}

TEST_F(ModelRecords, DamagedDataFailsCleanly) {
    // The count promises 1000 ports, but the payload behind it is just 8 bytes: one length byte
    // and six letters for the word, and one length byte for the empty label.
    const std::string too_many = varint(0) + byte(1) + varint(1000) + payload_bytes("lumped", "");
    ErrorHandler errors;
    EXPECT_EQ(raw_round_trip<Model>(StoreType::Model, 1, too_many, "Model", errors), nullptr);
    EXPECT_EQ(errors.message, vxf_messages::count_too_large);
    // Some damage leaves a readable model. The original has no stepper, so one that appears would
    // have come from damaged bytes.
    const auto check = [](const Model& read) { EXPECT_EQ(read.time_stepper, nullptr); };
    expect_damage_fails_cleanly<Model>(lumped("damaged", two_ports()), "Model", StoreType::Model, check, 1);
}

// --- time-stepper set-up ----------------------------------------------------------------------------

class DefaultStepperModel : public StoredModel {
public:
    // Returns the same object at each call, so a test can tell whether the set-up worked on it or
    // on a copy. An unset fallback gives null, which stands for a model with no default.
    std::shared_ptr<TimeStepper> default_time_stepper() const override { return fallback; }
    std::shared_ptr<TimeStepper> fallback;
};

TEST(ModelTimeStepper, SetsUpACopyOfTheModelsStepper) {
    auto log = std::make_shared<StepperDouble::Log>();
    // The model's own stepper and the fallback share one log, so the counts below cover both, and
    // a needless copy of the fallback would show.
    auto own = std::make_shared<StepperDouble>(log);
    DefaultStepperModel model;
    model.time_stepper = own;
    model.fallback = std::make_shared<StepperDouble>(log);
    Component component("c", nullptr);
    ErrorHandler errors;
    // Time step, carrier frequency and progress flag have values that can be told apart in the
    // log, where each is compared below.
    auto stepper = setup_time_stepper(model, component, 1e-12, 193e12, false, nullptr, errors);
    ASSERT_TRUE(stepper);
    EXPECT_EQ(errors.level, 0);
    EXPECT_NE(stepper, own);
    // The model keeps its original stepper and the caller gets the copy, so one set-up cannot
    // change the state that a later one starts from.
    EXPECT_EQ(model.time_stepper, own);
    // The copy is asked for as a shallow one, and together with the single copy in the log this
    // shows that the fallback was not touched.
    EXPECT_FALSE(own->last_copy_deep);
    EXPECT_EQ(log->copies, 1);
    ASSERT_EQ(log->set_up.size(), 1u);
    // The log holds the address of the stepper that was set up, which has to be the returned copy.
    EXPECT_EQ(log->set_up[0], stepper.get());
    EXPECT_EQ(log->time_step, 1e-12);
    EXPECT_EQ(log->carrier_frequency, 193e12);
    EXPECT_FALSE(log->show_progress);
}

TEST(ModelTimeStepper, FallsBackToTheDefaultStepper) {
    auto log = std::make_shared<StepperDouble::Log>();
    DefaultStepperModel model;
    model.fallback = std::make_shared<StepperDouble>(log);
    Component component("c", nullptr);
    ErrorHandler errors;
    auto stepper = setup_time_stepper(model, component, 1e-12, 0, true, nullptr, errors);
    ASSERT_TRUE(stepper);
    // The default stepper is copied just as the model's own would be, and the set-up is run on the
    // copy.
    EXPECT_NE(stepper, model.fallback);
    ASSERT_EQ(log->set_up.size(), 1u);
    EXPECT_EQ(log->set_up[0], stepper.get());
    // Falling back does not store anything in the model, so its stepper is still null afterwards.
    EXPECT_EQ(model.time_stepper, nullptr);
}

TEST(ModelTimeStepper, Failures) {
    Component component("c", nullptr);
    {
        // Neither a stepper nor a fallback is set, which is the case where the function reports a
        // message itself.
        DefaultStepperModel model;
        ErrorHandler errors;
        EXPECT_EQ(setup_time_stepper(model, component, 1e-12, 0, true, nullptr, errors), nullptr);
        EXPECT_EQ(errors.message, "No default time stepper provided.");
    }
    // The number of set-ups shows how far the function got: 0 when the copy fails, since there is
    // nothing to set up, and 1 when the copy is made but its set-up fails.
    const struct {
        const char* label;
        bool copy_fails;
        bool setup_succeeds;
        std::size_t setups;
    } cases[] = {{"copy fails", true, true, 0}, {"setup fails", false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto log = std::make_shared<StepperDouble::Log>();
        DefaultStepperModel model;
        model.time_stepper = std::make_shared<StepperDouble>(log, c.copy_fails, c.setup_succeeds);
        ErrorHandler errors;
        EXPECT_EQ(setup_time_stepper(model, component, 1e-12, 0, true, nullptr, errors), nullptr);
        // Both failures return null with an untouched handler, so a caller must check the pointer.
        EXPECT_EQ(errors.level, 0);  // nothing of its own
        EXPECT_EQ(log->set_up.size(), c.setups);
        // Even on failure the set-up must have been tried on a copy, never on the model's own
        // stepper. In the first case the log is empty and the loop does nothing.
        for (const StepperDouble* set_up : log->set_up) EXPECT_NE(set_up, model.time_stepper.get());
    }
}

}  // namespace
}  // namespace tessel::test_model_records
