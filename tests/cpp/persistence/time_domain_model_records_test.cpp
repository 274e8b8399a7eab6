// Time-domain model records: the exact vxf body and JSON object of a small stepped model, round trips
// that step on exactly where they stopped, the shared matrix record, the reading rules and damaged
// data (counts beyond the bytes left, over-long delay lines) that reports instead of allocating.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "json_reading_cases.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/time_domain_model.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_time_domain_model_records {
namespace {

using namespace record_helpers;
using Complex = std::complex<double>;
using test_support::from_hex;
using test_support::to_hex;

// Steps small models over pole-residue matrices, stores them as vxf bytes or JSON, and checks that
// the restored models hold the same state and delay lines. one_pole_matrix() and stepped_model()
// supply the numbers behind the exact-byte, JSON and reading tests, so a change to either shifts
// expected values in several places. read_body() works from the other end: it puts a hand-written
// model body behind a real matrix record and reads it back. The matrix is a record of its own in
// vxf, but a nested object in JSON.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One pole goes with two residue values, the last of which applies directly to the input. After a
// step of 1.0 with input 1, the path from A to B yields 1 * beta + 0.5 * 1, the value d in the
// tests. Delay 2.0 at that step makes a line of two samples.
std::shared_ptr<PoleResidueMatrix> one_pole_matrix() {
    auto m = std::make_shared<PoleResidueMatrix>();
    m->poles = {{-1, 2}};
    m->residues[{"A", "B"}] = {{1, 0}, {0.5, 0}};
    m->delays[{"A", "B"}] = 2.0;
    m->frequency_scaling = 2;
    return m;
}

// One step of input 1 at A: A is active with (beta, 1); the line of (A, B) holds (0, d).
std::shared_ptr<TimeDomainModel> stepped_model(std::shared_ptr<PoleResidueMatrix> m, double time_step = 1.0) {
    ErrorHandler errors;
    auto model = std::make_shared<TimeDomainModel>(std::move(m), time_step, errors);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_FALSE(errors.has_error()) << errors.message;
    ComplexSequence out(model->keys.size());
    ComplexSequence in(model->keys.size());
    // A is the first key, so in[0] is its input. advance takes bare pointers, so both buffers need
    // one slot per key.
    in[0] = 1.0;
    model->advance(in.data(), out.data(), true);
    return model;
}

// Real part first, then imaginary: 16 bytes per value.
std::string complex_bytes(Complex z) { return doubles({z.real(), z.imag()}); }

TEST(TimeDomainModelRecords, SmallModelRecordIsExact) {
    auto m = one_pole_matrix();
    auto model = stepped_model(m);
    // Taken from the model instead of computed here, so the test checks the layout of the record
    // and not the arithmetic of the step.
    const Complex beta = model->coefficients[1];
    ErrorHandler errors;
    const std::string bytes = to_vxf_bytes(model, false, errors);
    const std::string matrix_record = to_vxf_bytes(m, false, errors).substr(VxfStream::header_size);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // The matrix's record comes first; the model's record refers to its location.
    EXPECT_EQ(to_hex(bytes.substr(VxfStream::header_size, matrix_record.size())), to_hex(matrix_record));
    // Type code, matrix location and time step come first. Then the states follow as a count, a
    // key with its length, and a value count with the values; B has seen no input and is left out.
    // The delay lines have the same shape, with two names as the key.
    const std::string expected = byte(29) + varint(VxfStream::header_size) + doubles({1.0}) +
                                 varint(1) + varint(1) + "A" + varint(2) + complex_bytes(beta) + complex_bytes(1.0) +
                                 varint(1) + varint(1) + "A" + varint(1) + "B" + varint(2) + complex_bytes(0.0) +
                                 complex_bytes(beta + 0.5);
    EXPECT_EQ(to_hex(bytes.substr(VxfStream::header_size + matrix_record.size(), expected.size())), to_hex(expected));
    // Spelled out once: time step 1.0 and the key count and names.
    EXPECT_EQ(to_hex(expected.substr(0, 14)), to_hex(from_hex("1d1a" "000000000000f03f" "01" "0141" "02")));
}

TEST(TimeDomainModelRecords, JsonForm) {
    auto m = one_pole_matrix();
    auto model = stepped_model(m);
    const Complex beta = model->coefficients[1];
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json object = Record<TimeDomainModel>::to_json(store, model, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    std::vector<std::string> keys;
    // nlohmann::json sorts object members by name, so this checks which members exist and not the
    // order they were written in.
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"output", "pole_residue_matrix", "properties", "state", "time_step",
                                              "type", "type_version"}));
    EXPECT_EQ(object.at("type"), 29);
    EXPECT_EQ(object.at("type_version"), "0.0");
    EXPECT_EQ(object.at("time_step"), 1.0);
    EXPECT_TRUE(object.at("properties").is_null());
    // The matrix is embedded whole, not referred to by an id.
    EXPECT_EQ(object.at("pole_residue_matrix"), Record<PoleResidueMatrix>::to_json(store, m, errors));
    using nlohmann::json;
    // json::array is spelled out because nlohmann::json turns a braced list of pairs that begin
    // with a string into an object, and the record holds arrays of [key, values].
    const json state = json::array(
        {json::array({"A", json::array({json::array({beta.real(), beta.imag()}), json::array({1.0, 0.0})})})});
    EXPECT_EQ(object.at("state"), state);
    const Complex d = beta + 0.5;
    const json output = json::array({json::array(
        {json::array({"A", "B"}), json::array({json::array({0.0, 0.0}), json::array({d.real(), d.imag()})})})});
    EXPECT_EQ(object.at("output"), output);
}

TEST(TimeDomainModelRecords, ReadBackModelsStepOnWhereTheyStopped) {
    auto m = std::make_shared<PoleResidueMatrix>();
    m->poles = {{-0.4, 0.9}, {-0.4, -0.9}};
    m->residues[{"A", "B"}] = {{0.3, 0.1}, {0.3, -0.1}, 0.1};
    m->residues[{"B", "A"}] = {0.2, 0.2, 0.0};
    m->residues[{"B", "B"}] = {0.0, 0.0, 0.0};
    // At step 1.0 this delay falls between two samples, while the 4.0 of the way back is a whole
    // number of steps. The path from B to B has no delay and zero residues.
    m->delays[{"A", "B"}] = 2.3;
    m->delays[{"B", "A"}] = 4.0;
    m->frequency_scaling = 6.283185307179586;
    ErrorHandler errors;
    auto model = std::make_shared<TimeDomainModel>(m, 1.0, errors);
    BaseType::add_gds_property(model->properties, 3, "tdm");
    // Depends on n alone, so two models can be fed the same samples. For n = 2 it gives (3, -1)
    // and (0.5, 1). The temporary lives until the advance call that takes its data() has ended.
    auto input = [](int n) { return ComplexSequence{Complex(n + 1.0, -0.5 * n), Complex(0.25 * n, 1.0)}; };
    ComplexSequence out(2), again(2);
    // Seven steps exceed the longest delay of four, so the lines hold real samples when the model
    // is stored.
    for (int n = 0; n < 7; ++n) model->advance(input(n).data(), out.data(), true);

    // A time step of 0 means not set; such a model must survive storage too, but is not stepped
    // below.
    auto fresh = std::make_shared<TimeDomainModel>(m, 0.0, errors);
    for (const auto& original : {model, fresh}) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(json ? "JSON" : "vxf");
            ErrorHandler read_errors;
            auto read = json ? store_round_trip<TimeDomainModel>(original, "TimeDomainModel", read_errors)
                             : vxf_round_trip<TimeDomainModel>(original, "TimeDomainModel", read_errors);
            ASSERT_TRUE(read) << read_errors.message;
            EXPECT_EQ(read_errors.level, 0) << read_errors.message;
            EXPECT_TRUE(*read == *original);
            EXPECT_EQ(read->state_map(), original->state_map());
            expect_same_properties(*read, *original);
            if (original->time_step == 0) continue;
            // Steps a copy, because the original is stored again in the other form. Advancing it
            // here would start that second pass at n = 14 instead of 7.
            auto stepping = std::make_shared<TimeDomainModel>(*original);
            for (int n = 7; n < 14; ++n) {
                stepping->advance(input(n).data(), out.data(), true);
                read->advance(input(n).data(), again.data(), true);
                // Compared without a tolerance: a single rounded bit in the stored state or
                // coefficients could show up here.
                EXPECT_EQ(again, out) << n;
            }
        }
    }
}

// Samples that are not numbers come back as such in both forms (JSON holds them as texts).
TEST(TimeDomainModelRecords, NonFiniteSamplesReadBack) {
    auto model = stepped_model(one_pole_matrix());
    const double inf = std::numeric_limits<double>::infinity();
    model->load_state({{"A", {Complex(nan, -inf), Complex(inf, -0.0)}}}, {{{"A", "B"}, {Complex(-inf, nan), 1.0}}});
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        ErrorHandler errors;
        auto read = json ? store_round_trip<TimeDomainModel>(model, "TimeDomainModel", errors)
                         : vxf_round_trip<TimeDomainModel>(model, "TimeDomainModel", errors);
        ASSERT_TRUE(read) << errors.message;
        const ComplexSequence state = read->state_map().at("A");
        // NaN is unequal to itself, so EXPECT_EQ could not pass.
        EXPECT_TRUE(std::isnan(state[0].real()));
        EXPECT_EQ(state[0].imag(), -inf);
        EXPECT_EQ(state[1].real(), inf);
        // -0.0 == 0.0 holds, so the sign has to be checked by its bit.
        EXPECT_TRUE(std::signbit(state[1].imag()));
        const auto line = read->output_map().at({"A", "B"});
        EXPECT_EQ(line[0].real(), -inf);
        EXPECT_TRUE(std::isnan(line[0].imag()));
    }
}

TEST(TimeDomainModelRecords, ModelsOverOneMatrixShareItsRecord) {
    auto m = one_pole_matrix();
    auto a = stepped_model(m);
    // Half the step makes the delay of 2.0 four samples long instead of two, so the models differ
    // in more than their step while using one matrix.
    auto b = stepped_model(m, 0.5);
    ErrorHandler errors;
    auto read = read_stream<TimeDomainModel>(write_stream<TimeDomainModel>({a, b}, errors), "TimeDomainModel", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Pointer identity: two equal matrices would not do.
    EXPECT_EQ(read[0]->pole_residue_matrix, read[1]->pole_residue_matrix);
    EXPECT_EQ(read[1]->time_step, 0.5);
}

// The record of a model over the matrix at the first location of a stream, with a hand-made body.
std::shared_ptr<TimeDomainModel> read_body(const std::string& body, ErrorHandler& errors) {
    auto bytes = test_support::memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        // Must be written first: the bodies name the matrix by the location right after the
        // header. Both objects go in with true, which puts the matrix at index 0 of the explicit
        // list and the model at index 1.
        stream.write_object(one_pole_matrix(), true, errors);
        stream.write_object(std::make_shared<RawRecord>(StoreType::TimeDomainModel, 0, body), true, errors);
        stream.close(errors);
    }
    // Opened after the writing stream has been closed and destroyed, so the bytes are complete.
    VxfStream stream(memory_reader(bytes->str()), errors);
    if (stream.explicit_list().size() != 2) return nullptr;
    return stream.read_object<TimeDomainModel>(stream.explicit_list()[1].first, true, "TimeDomainModel", errors);
}

TEST(TimeDomainModelRecords, VxfReadingRules) {
    const std::string matrix_at = varint(VxfStream::header_size);
    const std::string no_state = varint(0);
    const std::string no_output = varint(0);
    struct Case {
        const char* what;
        std::string body;
        std::string message;  // empty: loads
    };
    // The huge counts must be refused before memory is reserved: 2^59 values of 16 bytes would be
    // 2^63 bytes. With step 1e-12 the delay of 2.0 needs 2e12 steps, far over the limit of
    // 16777216. The byte FF can't occur in UTF-8, and C3 opens a two-byte character whose second
    // byte is absent. The second entry is read again by index after the loop, so it has to keep
    // its place.
    const Case cases[] = {
        {"nothing stored", matrix_at + doubles({1.0}) + no_state + no_output, ""},
        {"a repeated key keeps its later values; unknown keys are ignored",
         matrix_at + doubles({1.0}) + varint(3) + varint(1) + "A" + varint(1) + complex_bytes(5.0) + varint(1) + "A" +
             varint(1) + complex_bytes(7.0) + varint(1) + "Z" + varint(0) + no_output,
         ""},
        {"state count beyond the bytes left", matrix_at + doubles({1.0}) + varint(uint64_t(1) << 40) + no_output,
         vxf_messages::count_too_large},
        {"value count beyond the bytes left",
         matrix_at + doubles({1.0}) + varint(1) + varint(1) + "A" + varint(uint64_t(1) << 59) + no_output,
         vxf_messages::count_too_large},
        {"output count beyond the bytes left", matrix_at + doubles({1.0}) + no_state + varint(uint64_t(1) << 62),
         vxf_messages::count_too_large},
        {"no matrix location", varint(0) + doubles({1.0}) + no_state + no_output,
         "PoleResidueMatrix required, but no location provided. Invalid vxf file."},
        {"a time step whose delay line is too long", matrix_at + doubles({1e-12}) + no_state + no_output,
         "The delay of path ('A', 'B') needs a delay line longer than 16777216 time steps."},
        // 0 is "not set", as the setter leaves it; what neither setter nor constructor takes is damage.
        {"time step 0", matrix_at + doubles({0.0}) + no_state + no_output, ""},
        {"time step -1", matrix_at + doubles({-1.0}) + no_state + no_output,
         vxf_messages::corrupted("time-domain model with a negative or non-finite time step")},
        {"time step NaN", matrix_at + doubles({nan}) + no_state + no_output,
         vxf_messages::corrupted("time-domain model with a negative or non-finite time step")},
        {"time step infinite", matrix_at + doubles({std::numeric_limits<double>::infinity()}) + no_state + no_output,
         vxf_messages::corrupted("time-domain model with a negative or non-finite time step")},
        // The model's keys are its matrix's, which are UTF-8: other bytes can only be damage.
        {"a state key that is not UTF-8",
         matrix_at + doubles({1.0}) + varint(1) + varint(1) + "\xFF" + varint(0) + no_output,
         vxf_messages::corrupted("time-domain model key that is not UTF-8")},
        {"an output key that is not UTF-8",
         matrix_at + doubles({1.0}) + no_state + varint(1) + varint(1) + "A" + varint(2) + "B\xC3" + varint(0),
         vxf_messages::corrupted("time-domain model key that is not UTF-8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorHandler errors;
        auto model = read_body(c.body, errors);
        if (c.message.empty()) {
            ASSERT_TRUE(model) << errors.message;
            EXPECT_EQ(errors.level, 0) << errors.message;
        } else {
            EXPECT_FALSE(model);
            // Wants the exact text, so a body that fails for a different reason than the one
            // listed doesn't pass.
            EXPECT_EQ(errors.message, c.message);
        }
    }
    ErrorHandler errors;
    auto model = read_body(cases[1].body, errors);
    ASSERT_TRUE(model);
    // The later 7 replaces the 5, the second value not given in the record is 0, and Z leaves no
    // trace.
    EXPECT_EQ(model->state_map(), (TimeDomainModel::StateMap{{"A", {7.0, 0.0}}}));
}

TEST(TimeDomainModelRecords, DamagedDataFailsCleanly) {
    auto model = stepped_model(one_pole_matrix());
    expect_damage_fails_cleanly<TimeDomainModel>(model, "TimeDomainModel", StoreType::TimeDomainModel,
                                                 [](const TimeDomainModel& read) {
                                                     // A loaded model must have its state block sized for
                                                     // its own matrix, whatever the damage did. For the
                                                     // undamaged one that is 2 keys * (1 pole + 1) = 4
                                                     // values.
                                                     EXPECT_EQ(read.state.size(), read.keys.size() * (read.pole_count + 1));
                                                 });
}

TEST(TimeDomainModelRecords, JsonReading) {
    auto model = stepped_model(one_pole_matrix());
    ErrorHandler unused;
    Store writer(unused);
    const nlohmann::json base = Record<TimeDomainModel>::to_json(writer, model, unused);
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // Unlike in vxf, a repeated key adds to the earlier values: 1 followed by 2 and 3 makes three,
    // of which the two that fit the block stay. Bad member values throw, while a wrong kind or a
    // delay line that is too long goes to the error handler. Codes 30 and 27 belong to other
    // kinds, which the messages name.
    json_reading::expect_cases<TimeDomainModel>(base, {
        {{{"type", "30"}}, reported, "Expected type 'TimeDomainModel', found 'TimeSeries'.", nullptr},
        {{{"type", "\"29\""}}, throws, "", nullptr},
        {{{"type_version", ""}}, loads, "", nullptr},
        {{{"time_step", ""}}, throws, "member 'time_step' is missing", nullptr},
        {{{"properties", ""}}, throws, "member 'properties' is missing", nullptr},
        {{{"time_step", "0"}}, loads, "", [](const TimeDomainModel& r) { EXPECT_TRUE(r.coefficients.empty()); }},
        {{{"time_step", "-1"}}, throws, "member 'time_step': not a finite, non-negative number", nullptr},
        {{{"time_step", "\"NaN\""}}, throws, "member 'time_step': not a finite, non-negative number", nullptr},
        {{{"time_step", "\"Infinity\""}}, throws, "member 'time_step': not a finite, non-negative number", nullptr},
        // A repeated key appends; the joined list is cut to the block; unknown keys are ignored.
        {{{"state", R"([["A", [[1, 0]]], ["A", [[2, 0], [3, 0]]], ["Q", []]])"}}, loads, "",
         [](const TimeDomainModel& r) { EXPECT_EQ(r.state_map().at("A"), (ComplexSequence{1.0, 2.0})); }},
        {{{"output", R"([[["A", "B"], [[1, 0]]], [["A", "B"], [[2, 0], [3, 0]]]])"}}, loads, "",
         [](const TimeDomainModel& r) {
             // Delay 2.0 at step 1.0 leaves room for two samples, so the 3 is dropped.
             EXPECT_EQ(r.output_map().at({"A", "B"}), (std::deque<Complex>{1.0, 2.0}));
         }},
        {{{"state", R"([["A"]])"}}, throws, "", nullptr},
        {{{"time_step", "1e-12"}}, reported,
         "The delay of path ('A', 'B') needs a delay line longer than 16777216 time steps.", nullptr},
        {{{"pole_residue_matrix", R"({"type": 27})"}}, reported,
         "Expected type 'PoleResidueMatrix', found 'SMatrix'.", nullptr},
    });
}

}  // namespace
}  // namespace tessel::test_time_domain_model_records
