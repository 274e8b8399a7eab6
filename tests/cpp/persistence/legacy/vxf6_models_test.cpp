// Reading circuit models from vxf files of versions 1 to 6, and the matrix and time-domain records
// that this build refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel {
namespace {

using test::LegacyNamedModel;
using test::LegacyPrototypes;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::NamedParametricData;

TEST(Vxf6Models, ModelIsReadByThePrototypeWithItsParametricData) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "ring", "ring data"));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    auto model = std::dynamic_pointer_cast<LegacyNamedModel>(stream->load_object(LegacyKind::model, at, errors));
    ASSERT_TRUE(model) << errors.message;
    EXPECT_EQ(model->name(), "ring");
    auto data = std::dynamic_pointer_cast<NamedParametricData>(model->parametric_data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, "ring data");
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Models, ModelMarkerOtherThanZeroGivesNothingSilently) {
    const LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "", "", 1));
    ErrorHandler errors;
    auto stream = test::open_legacy(file, errors);
    EXPECT_FALSE(stream->load_object(LegacyKind::model, at, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Models, ModelNeedsItsPrototypes) {
    struct Case {
        const char* what;
        void (*remove)();
        const char* message;
    };
    const Case cases[] = {
        {"model", [] { global_config.model_prototype.reset(); }, "Models cannot be read: no model prototype."},
        {"parametric data", [] { global_config.parametric_data_prototype.reset(); },
         "Parametric data cannot be read: no parametric data prototype."},
        {"parametric data that reads nothing",
         [] {
             global_config.parametric_data_prototype =
                 std::make_shared<NamedParametricData>("prototype", test_support::NamedParametricDataOptions{.reads = false});
         },
         "Error parsing parametric data."},
    };
    Vxf6File file(6);
    const uint64_t at = file.add(test::model_record(6, "ring"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LegacyPrototypes prototypes;
        c.remove();
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(LegacyKind::model, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// These classes do not exist in this build: the records are refused with a message of their own,
// and nothing of them is read.
TEST(Vxf6Models, MatrixAndTimeDomainRecordsAreRefused) {
    struct Case {
        LegacyKind kind;
        const char* message;
    };
    const Case cases[] = {
        {LegacyKind::s_matrix, "S matrices in older vxf files cannot be loaded in this build."},
        {LegacyKind::pole_residue_matrix, "Pole-residue matrices in older vxf files cannot be loaded in this build."},
        {LegacyKind::time_domain_model, "Time-domain models in older vxf files cannot be loaded in this build."},
    };
    const LegacyPrototypes prototypes;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Vxf6File file(6);
        Vxf6Bytes record;
        record.byte(static_cast<uint8_t>(c.kind)).unsigned_int(0).unsigned_int(0).unsigned_int(0).base(6);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto stream = test::open_legacy(file, errors);
        EXPECT_FALSE(stream->load_object(c.kind, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

}  // namespace
}  // namespace tessel
