// Reading circuit models, S matrices, pole-residue matrices and time-domain models from vxf files of
// versions 1 to 6.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "layout/port.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/s_matrix.hpp"
#include "network/time_domain_model.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test_vxf6_models {
namespace {

using test::LegacyNamedModel;
using test::LegacyPrototypes;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::NamedParametricData;

// The marker byte, left at its default here, lets the prototype read the record. The name and the
// parametric data must both survive the round trip, with no message left behind.
TEST(Vxf6Models, ModelIsReadByThePrototypeWithItsParametricData) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "ring", "ring data"));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto model = std::dynamic_pointer_cast<LegacyNamedModel>(stream->load_object(LegacyKind::model, at, errors));
    // ASSERT rather than EXPECT, because the next lines dereference the result. The streamed
    // message tells why the load gave null.
    ASSERT_TRUE(model) << errors.message;
    EXPECT_EQ(model->name(), "ring");
    auto data = std::dynamic_pointer_cast<NamedParametricData>(model->parametric_data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, "ring data");
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

// Null here is not a failure: a marker of 1 gives no model and leaves the error level at none. A
// caller therefore cannot take a null result alone as proof of damage.
TEST(Vxf6Models, ModelMarkerOtherThanZeroGivesNothingSilently) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "", "", 1));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::model, at, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

// Reading a model depends on two global codecs. Removing either one, or having a parametric data
// codec that yields nothing, must give null and a message of its own.
TEST(Vxf6Models, ModelNeedsItsCodecs) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and act on the
        // global object_codecs.
        void (*remove)();
        const char* message;
    };
    const Case cases[] = {
        {"model", [] { object_codecs.model.reset(); }, "Models cannot be read: no model prototype."},
        {"parametric data", [] { object_codecs.parametric_data.reset(); },
         "Parametric data cannot be read: no parametric data prototype."},
        {"parametric data that reads nothing",
         [] {
             // This codec is present but gives no data, so the failure comes after the prototype
             // lookup and carries the parsing message, not the one for a missing prototype.
             object_codecs.parametric_data = std::make_shared<test_support::NamedParametricCodec>(
                 test_support::NamedParametricDataOptions{.reads = false});
         },
         "Error parsing parametric data."},
    };
    // The bytes are the same in the three cases; what differs is the set of codecs when the stream
    // is read.
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "ring"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made inside the loop and before remove(), so that the codecs are in place again for each
        // case. With one object outside the loop, the model codec reset by the first case would
        // still be absent in the second.
        const LegacyPrototypes prototypes;
        c.remove();
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::model, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// The same body is read in the oldest and the newest version; the version matters here just to the
// helpers that write the port spec, the port and the base fields.
TEST(Vxf6Models, SMatrixRecordReadsElementsAndPorts) {
    const LegacyPrototypes prototypes;
    for (const uint16_t version : {1, 6}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        // Records refer to each other by location, so the spec is added before the port that names
        // it, and the port before the matrix.
        const uint64_t spec = file.add(test::port_spec_record(version, "Strip", 50000));
        const uint64_t port = file.add(test::port_record(version, 1000, 0, 180.0, spec));
        Vxf6Bytes record;
        record.byte(static_cast<uint8_t>(LegacyKind::s_matrix));
        // The two frequencies also fix the length of each element: two complex values follow a
        // pair of names, with no count of their own.
        record.unsigned_int(2).real(1e14).real(2e14);
        record.unsigned_int(3);
        record.text("P0@0").text("P1@0").pair(0.5, 0).pair(0, 0.5);
        record.text("P1@0").text("P0@0").pair(0.25, 0).pair(-1, 0);
        record.text("P0@0").text("P1@0").pair(1, 0).pair(2, 0);  // a later entry replaces the earlier
        // A port entry is a name and a presence byte. After 1 comes a location; after 0 comes
        // nothing, and the next entry starts at once.
        record.unsigned_int(2).text("P0").byte(1).location(port).text("P1").byte(0);
        // The second port map has the layout of the first and fills ports_3d.
        record.unsigned_int(1).text("G").byte(0);
        record.base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto matrix = std::dynamic_pointer_cast<SMatrix>(stream->load_object(LegacyKind::s_matrix, at, errors));
        ASSERT_TRUE(matrix) << errors.message;
        EXPECT_EQ(matrix->frequencies, (std::vector<double>{1e14, 2e14}));
        // Three entries were stored, but the first and the third have the same key, so two
        // elements remain.
        ASSERT_EQ(matrix->elements.size(), 2u);
        EXPECT_EQ(matrix->elements.at({"P0@0", "P1@0"}), (ComplexSequence{{1, 0}, {2, 0}}));
        EXPECT_EQ(matrix->elements.at({"P1@0", "P0@0"}), (ComplexSequence{{0.25, 0}, {-1, 0}}));
        ASSERT_EQ(matrix->ports.size(), 2u);
        ASSERT_TRUE(matrix->ports.at("P0"));
        // The x of 1000 comes from the port record, which shows that the stored location was
        // followed.
        EXPECT_EQ(matrix->ports.at("P0")->center, (Vector2i{{1000, 0}}));
        // An absent port keeps its name in the map with a null pointer, so code that walks the
        // ports must test for null.
        EXPECT_EQ(matrix->ports.at("P1"), nullptr);
        ASSERT_EQ(matrix->ports_3d.size(), 1u);
        EXPECT_EQ(matrix->ports_3d.at("G"), nullptr);
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

TEST(Vxf6Models, DamagedSMatrixRecordsFail) {
    const LegacyPrototypes prototypes;
    struct Case {
        const char* what;
        Vxf6Bytes record;
        const char* message;
    };
    Vxf6Bytes huge_count;
    // The record claims 2^60 frequencies and holds one. At 8 bytes each they would take 2^63
    // bytes, so the reader has to meet the end of the data before it reserves memory by the count.
    huge_count.byte(static_cast<uint8_t>(LegacyKind::s_matrix)).unsigned_int(uint64_t(1) << 60).real(1);
    Vxf6Bytes cut_element;
    cut_element.byte(static_cast<uint8_t>(LegacyKind::s_matrix)).unsigned_int(2).real(1).real(2);
    // Two frequencies call for two values, and the element brings one.
    cut_element.unsigned_int(1).text("a").text("b").pair(1, 0);
    Vxf6Bytes huge_mode;
    // With 0 frequencies an element is just its two names. The rest of this record is complete, so
    // the mode number is the one thing wrong with it.
    huge_mode.byte(static_cast<uint8_t>(LegacyKind::s_matrix)).unsigned_int(0).unsigned_int(1);
    huge_mode.text("P@99999999999").text("P@0").unsigned_int(0).unsigned_int(0).base(6);
    const Case cases[] = {
        {"frequency count beyond the data", huge_count, "File input error."},
        {"element cut short", cut_element, "File input error."},
        {"mode beyond a port's count", huge_mode,
         "S matrix element ('P@99999999999', 'P@0') names mode 99999999999; a port has at most 65536 modes: invalid or "
         "corrupted file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vxf6File file(6);
        const uint64_t at = file.add(c.record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::s_matrix, at, errors));
        // The full text is compared. For the mode case it must show 99999999999 unchanged,
        // although that is above the 32-bit limit of 4294967295.
        EXPECT_EQ(errors.message, c.message);
    }
}

// A record with 2 poles, two elements (the first given twice), one delay given twice and a planar
// port; versions before 6 store no delays.
Vxf6Bytes pole_residue_record(uint16_t version, uint64_t port) {
    Vxf6Bytes record;
    record.byte(static_cast<uint8_t>(LegacyKind::pole_residue_matrix));
    // The pole count also sets the length of the elements below: each stores one value more than
    // there are poles, here 2 + 1 = 3.
    record.unsigned_int(2).pair(-1, 2).pair(-1, -2);
    record.unsigned_int(3);
    record.text("P0@0").text("P1@0").pair(9, 9).pair(9, 9).pair(9, 9);
    record.text("P1@0").text("P0@0").pair(1, 0).pair(0, 1).pair(0.5, 0);
    record.text("P0@0").text("P1@0").pair(2, 0).pair(0, 2).pair(0, 0);  // a later entry replaces the earlier
    // Repeated delays follow the opposite rule to repeated residues: 1e-12 must stay and the 5 be
    // ignored. Before version 6 not even a count is written, so a reader that looked for one would
    // take the port count for it.
    if (version >= 6) record.unsigned_int(2).text("P1@0").text("P0@0").real(1e-12).text("P1@0").text("P0@0").real(5);
    record.unsigned_int(2).text("P0").byte(1).location(port).text("P1").byte(0);
    record.unsigned_int(1).text("G").byte(0);
    // The frequency scaling stands after both port maps. A reader that miscounts an earlier field
    // would not find 6.25 here.
    record.real(6.25);
    record.base(version);
    return record;
}

// Versions 5 and 6 lie on either side of the change that added delays; version 1 checks the oldest
// layout.
TEST(Vxf6Models, PoleResidueRecordReadsPolesResiduesDelaysAndPorts) {
    const LegacyPrototypes prototypes;
    for (const uint16_t version : {1, 5, 6}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        const uint64_t spec = file.add(test::port_spec_record(version, "Strip", 50000));
        const uint64_t port = file.add(test::port_record(version, 1000, 0, 180.0, spec));
        const uint64_t at = file.add(pole_residue_record(version, port));
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto matrix = std::dynamic_pointer_cast<PoleResidueMatrix>(
            stream->load_object(LegacyKind::pole_residue_matrix, at, errors));
        ASSERT_TRUE(matrix) << errors.message;
        EXPECT_EQ(matrix->poles, (ComplexSequence{{-1, 2}, {-1, -2}}));
        ASSERT_EQ(matrix->residues.size(), 2u);
        // These are the values of the third entry; the three (9, 9) pairs of the first must be
        // gone.
        EXPECT_EQ(matrix->residues.at({"P0@0", "P1@0"}), (ComplexSequence{{2, 0}, {0, 2}, {0, 0}}));
        EXPECT_EQ(matrix->residues.at({"P1@0", "P0@0"}), (ComplexSequence{{1, 0}, {0, 1}, {0.5, 0}}));
        if (version >= 6)
            EXPECT_EQ(matrix->delays, (DelayMap{{{"P1@0", "P0@0"}, 1e-12}}));  // the first entry of a key stays
        else
            EXPECT_TRUE(matrix->delays.empty());
        ASSERT_EQ(matrix->ports.size(), 2u);
        ASSERT_TRUE(matrix->ports.at("P0"));
        EXPECT_EQ(matrix->ports.at("P0")->center, (Vector2i{{1000, 0}}));
        EXPECT_EQ(matrix->ports.at("P1"), nullptr);
        ASSERT_EQ(matrix->ports3d.size(), 1u);
        EXPECT_EQ(matrix->ports3d.at("G"), nullptr);
        // 6.25 has an exact binary form, so a plain comparison is enough.
        EXPECT_EQ(matrix->frequency_scaling, 6.25);
        EXPECT_EQ(errors.level, ErrorHandler::none);
    }
}

// Each record has one kind of damage. Where the fault is a value and not a missing part, the
// record is otherwise complete down to its base fields, so that no input error can hide the
// message under test.
TEST(Vxf6Models, DamagedPoleResidueRecordsFail) {
    const LegacyPrototypes prototypes;
    struct Case {
        const char* what;
        Vxf6Bytes record;
        const char* message;
    };
    // Gives a fresh record that holds just the kind byte, so the damaged records share no bytes by
    // accident.
    const auto start = [] {
        Vxf6Bytes record;
        record.byte(static_cast<uint8_t>(LegacyKind::pole_residue_matrix));
        return record;
    };
    Vxf6Bytes huge_pole_count = start();
    // At 16 bytes for a complex value, 2^60 poles come to 2^64 bytes, which wraps to 0 in 64-bit
    // arithmetic. A size check by plain multiplication would let this count through.
    huge_pole_count.unsigned_int(uint64_t(1) << 60).pair(-1, 0);
    // One pole, so each element needs two values: the second is missing.
    Vxf6Bytes cut_residues = start();
    cut_residues.unsigned_int(1).pair(-1, 0).unsigned_int(1).text("a").text("b").pair(1, 0);
    Vxf6Bytes huge_element_count = start();
    // With 0 poles an element still has one value, so the first element is whole and the data ends
    // at the second.
    huge_element_count.unsigned_int(0).unsigned_int(uint64_t(1) << 60).text("a").text("b").pair(1, 0);
    Vxf6Bytes huge_delay_count = start();
    // No poles and no elements, then a delay count of 2^60 with one delay behind it.
    huge_delay_count.unsigned_int(0).unsigned_int(0).unsigned_int(uint64_t(1) << 60).text("a").text("b").real(1);
    Vxf6Bytes huge_mode = start();
    huge_mode.unsigned_int(0).unsigned_int(1).text("P@99999999999").text("P@0").pair(1, 0);
    // The zeros are the counts of delays, ports and 3D ports; the scaling 1 and the base fields
    // complete the record.
    huge_mode.unsigned_int(0).unsigned_int(0).unsigned_int(0).real(1).base(6);
    // A negative delay would be evaluated as a time advance.
    Vxf6Bytes negative_delay = start();
    negative_delay.unsigned_int(0).unsigned_int(1).text("a").text("b").pair(1, 0);
    // The delay belongs to an element that exists, so its sign is the sole fault.
    negative_delay.unsigned_int(1).text("a").text("b").real(-1e-12);
    negative_delay.unsigned_int(0).unsigned_int(0).real(1).base(6);
    Vxf6Bytes nan_delay = start();
    // No element ('x', 'y') is stored, yet the message about the number is expected: the value of
    // a delay is judged even when its key has no residues.
    nan_delay.unsigned_int(0).unsigned_int(0).unsigned_int(1).text("x").text("y").real(std::nan(""));
    nan_delay.unsigned_int(0).unsigned_int(0).real(1).base(6);
    // Scalings and names that no constructor makes.
    Vxf6Bytes zero_scaling = start();
    // Five zero counts stand for poles, elements, delays, ports and 3D ports. The matrix is empty,
    // and its scaling must still be positive.
    zero_scaling.unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(0).real(0).base(6);
    Vxf6Bytes nan_scaling = start();
    nan_scaling.unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(0);
    nan_scaling.real(std::nan("")).base(6);
    Vxf6Bytes odd_key = start();
    // The byte 0xFF cannot occur in UTF-8 at all.
    odd_key.unsigned_int(0).unsigned_int(1).text("a").text("\xFF").pair(1, 0);
    odd_key.unsigned_int(0).unsigned_int(0).unsigned_int(0).real(1).base(6);
    Vxf6Bytes odd_port = start();
    // 0xC3 opens a two-byte UTF-8 sequence, and the name ends before the second byte.
    odd_port.unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(1).text("P\xC3").byte(0);
    odd_port.unsigned_int(0).real(1).base(6);
    const Case cases[] = {
        {"pole count beyond the data", huge_pole_count, "File input error."},
        {"residues cut short", cut_residues, "File input error."},
        {"element count beyond the data", huge_element_count, "File input error."},
        {"delay count beyond the data", huge_delay_count, "File input error."},
        {"mode beyond a port's count", huge_mode,
         "Pole-residue matrix element ('P@99999999999', 'P@0') names mode 99999999999; a port has at most 65536 "
         "modes: invalid or corrupted file."},
        {"negative delay", negative_delay,
         "Pole-residue matrix element ('a', 'b') has a negative or non-finite delay: invalid or corrupted file."},
        {"delay that is not a number", nan_delay,
         "Pole-residue matrix element ('x', 'y') has a negative or non-finite delay: invalid or corrupted file."},
        {"scaling 0", zero_scaling,
         "Pole-residue matrix with a frequency scaling that is not a positive, finite number: invalid or corrupted "
         "file."},
        {"scaling that is not a number", nan_scaling,
         "Pole-residue matrix with a frequency scaling that is not a positive, finite number: invalid or corrupted "
         "file."},
        {"element key that is not UTF-8", odd_key,
         "Pole-residue matrix element key that is not UTF-8: invalid or corrupted file."},
        {"port name that is not UTF-8", odd_port,
         "Pole-residue matrix port name that is not UTF-8: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Version 6 throughout, since the records above store a delay count.
        Vxf6File file(6);
        const uint64_t at = file.add(c.record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::pole_residue_matrix, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// The model is built around its matrix at the stored time step: keys, paths and coefficients come
// from the matrix, nothing else is stored. Two models over one matrix location share the matrix.
TEST(Vxf6Models, TimeDomainRecordBuildsTheModelAroundItsMatrix) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t spec = file.add(test::port_spec_record(6, "Strip", 50000));
    const uint64_t port = file.add(test::port_record(6, 1000, 0, 180.0, spec));
    const uint64_t matrix_at = file.add(pole_residue_record(6, port));
    Vxf6Bytes record;
    // A time-domain record is small: the location of its matrix, the time step and the base
    // fields.
    record.byte(static_cast<uint8_t>(LegacyKind::time_domain_model)).location(matrix_at).real(0.25e-12).base(6);
    // The same bytes are added twice. The two locations give two separate model objects, while
    // both records point to matrix_at.
    const uint64_t first = file.add(record);
    const uint64_t second = file.add(record);
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto model = std::dynamic_pointer_cast<TimeDomainModel>(stream->load_object(LegacyKind::time_domain_model, first, errors));
    ASSERT_TRUE(model) << errors.message;
    EXPECT_EQ(model->time_step, 0.25e-12);
    EXPECT_EQ(model->keys, (std::vector<std::string>{"P0@0", "P1@0"}));
    // The number agrees with the two elements of the matrix at three residue values each, 2 × 3 =
    // 6.
    EXPECT_EQ(model->coefficients.size(), 6u);
    // The delay of 1e-12 is divided by the step of 0.25e-12: 4 whole steps and a remainder of 0.
    EXPECT_EQ(model->delay_splits().at({"P1@0", "P0@0"}), (std::pair<uint64_t, double>{4, 0.0}));
    EXPECT_TRUE(model->state_map().empty());
    auto other = std::dynamic_pointer_cast<TimeDomainModel>(stream->load_object(LegacyKind::time_domain_model, second, errors));
    ASSERT_TRUE(other) << errors.message;
    // This compares the pointers, not the contents, so an equal copy of the matrix would fail.
    // Both models are loaded through one stream for this reason.
    EXPECT_EQ(other->pole_residue_matrix, model->pole_residue_matrix);
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

// 0 is "not set", as the setter leaves it; a step that neither setter nor constructor takes is damage.
TEST(Vxf6Models, TimeDomainRecordWithAStepNoSetterKeepsFails) {
    const LegacyPrototypes prototypes;
    // 0 is accepted; the other three are a negative number, a NaN and an infinity, which must
    // share one message.
    for (const double step : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(step);
        Vxf6File file(6);
        const uint64_t spec = file.add(test::port_spec_record(6, "Strip", 50000));
        const uint64_t port = file.add(test::port_record(6, 1000, 0, 180.0, spec));
        const uint64_t matrix_at = file.add(pole_residue_record(6, port));
        Vxf6Bytes record;
        record.byte(static_cast<uint8_t>(LegacyKind::time_domain_model)).location(matrix_at).real(step).base(6);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        auto model = stream->load_object(LegacyKind::time_domain_model, at, errors);
        // A NaN compares unequal to 0, so it passes on to the failure checks as intended.
        if (step == 0) {
            EXPECT_TRUE(model) << errors.message;
            continue;
        }
        EXPECT_FALSE(model);
        EXPECT_EQ(errors.message,
                  "Time-domain model with a negative or non-finite time step: invalid or corrupted file.");
    }
}

// A stored time step whose delay lines would be far too long is reported instead of allocated.
TEST(Vxf6Models, TimeDomainRecordWithAnOverlongDelayLineFails) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t spec = file.add(test::port_spec_record(6, "Strip", 50000));
    const uint64_t port = file.add(test::port_record(6, 1000, 0, 180.0, spec));
    const uint64_t matrix_at = file.add(pole_residue_record(6, port));
    Vxf6Bytes record;
    // The delay of 1e-12 at a step of 1e-30 needs about 1e18 steps, far above the limit of
    // 16777216 (2^24). The step itself is positive and finite, so the check on the time step does
    // not catch it.
    record.byte(static_cast<uint8_t>(LegacyKind::time_domain_model)).location(matrix_at).real(1e-30).base(6);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::time_domain_model, at, errors));
    EXPECT_EQ(errors.message, "The delay of path ('P1@0', 'P0@0') needs a delay line longer than 16777216 time steps.");
}

}  // namespace
}  // namespace tessel::test_vxf6_models
