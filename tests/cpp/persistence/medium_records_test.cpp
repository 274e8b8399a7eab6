// Stored forms of a single medium: the vxf record, the JSON object, and what happens when the
// medium or the prototype cannot do its part.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/test_medium.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "core/properties.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_medium_records {
namespace {

using record_helpers::memory;
using test_support::MediumPrototype;
using test_support::NamedMedium;

// The solver model of these tests refuses to make a medium of empty bytes.
constexpr NamedMedium::Options refuses_empty_bytes{.empty_bytes_make_nothing = true};

// The default options match those of the fixture's prototype, so written and reading media treat
// empty bytes alike.
std::shared_ptr<NamedMedium> named(const std::string& name, NamedMedium::Options options = refuses_empty_bytes) {
    return std::make_shared<NamedMedium>(name, options);
}

// Supplies the prototype for each test and two helpers that write media to memory and read one
// back by its location.
class MediumRecords : public testing::Test {
protected:
    // A full stream with the media written explicitly; their locations in `locations`.
    static std::string written(const std::vector<std::shared_ptr<Medium>>& media, std::vector<uint64_t>& locations,
                               ErrorHandler& errors) {
        // The buffer is shared with the stream, so its content can still be fetched after the
        // stream is closed.
        auto bytes = memory();
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        for (const auto& medium : media) locations.push_back(stream.write_object(medium, true, errors));
        stream.close(errors);
        return bytes->str();
    }

    static std::shared_ptr<Medium> read_at(const std::string& bytes, uint64_t location, ErrorHandler& errors) {
        // Reading opens a new stream on the finished bytes, so the result comes from the stored
        // record and not from the object that was written.
        VxfStream stream(memory_reader(bytes), errors);
        return stream.read_object<Medium>(location, true, "Medium", errors);
    }

private:
    // No test uses this member by name. It has to live as long as the test, because reading a
    // medium depends on the prototype being set up.
    const MediumPrototype prototype_{refuses_empty_bytes};
};

TEST_F(MediumRecords, ContentRecordIsKindLengthAndBytes) {
    auto medium = named("abc");
    ErrorHandler errors;
    std::string bytes = to_vxf_bytes<Medium>(medium, false, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // The record is type 6, length 3 and the bytes. The literal is split in two because a, b and c
    // are hexadecimal digits and would otherwise be taken into the escape before them.
    EXPECT_EQ(bytes.substr(VxfStream::header_size), std::string("\x06\x03" "abc", 5));
}

TEST_F(MediumRecords, RoundTripWithProperties) {
    auto medium = named("glass");
    BaseType::add_gds_property(medium->properties, 1, "one");
    ErrorHandler errors;
    std::vector<uint64_t> locations;
    // Passing the same pointer twice tests sharing: the second write has to return the first
    // location.
    std::string bytes = written({medium, medium}, locations, errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    // Written once, found at the same location the second time.
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0], locations[1]);
    auto read = read_at(bytes, locations[0], errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_TRUE(medium->equals(read));
    ASSERT_TRUE(read->properties);
    EXPECT_EQ(*read->properties, *medium->properties);
}

TEST_F(MediumRecords, MediumWithoutBytesStillWritesACompleteRecord) {
    auto medium = named("");
    ErrorHandler errors;
    std::string bytes = to_vxf_bytes<Medium>(medium, false, errors);
    EXPECT_EQ(errors.message, "Error in object serialization.");
    // The length 0 is still written, which keeps the record complete despite the error. The
    // explicit size 2 is needed because a string built from the literal alone would end at the
    // zero byte.
    EXPECT_EQ(bytes.substr(VxfStream::header_size), std::string("\x06\x00", 2));
}

TEST_F(MediumRecords, PrototypeThatMakesNothingAddsNoMessage) {
    ErrorHandler write_errors;
    std::vector<uint64_t> locations;
    // Writing an empty medium reports an error, so it gets a handler of its own and the reading
    // handler starts clear.
    std::string bytes = written({named("")}, locations, write_errors);
    ErrorHandler errors;
    EXPECT_EQ(read_at(bytes, locations[0], errors), nullptr);
    // A null result may come without a message, so callers have to test the pointer and not just
    // the handler.
    EXPECT_FALSE(errors.has_error()) << errors.message;
}

TEST_F(MediumRecords, ReadingNeedsThePrototype) {
    ErrorHandler errors;
    std::vector<uint64_t> locations;
    std::string bytes = written({named("x")}, locations, errors);
    // The codec is cleared after writing, so the failure can come from the reading side alone.
    object_codecs.medium.reset();
    EXPECT_EQ(read_at(bytes, locations[0], errors), nullptr);
    EXPECT_EQ(errors.message, "Media cannot be read: no solver model prototype.");
}

TEST_F(MediumRecords, RecordOfAnotherKindIsRefused) {
    auto properties = std::make_shared<Properties>();
    BaseType::add_gds_property(properties, 1, "one");
    auto bytes = memory();
    ErrorHandler errors;
    uint64_t location = 0;
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        location = stream.write_object(properties, true, errors);
        stream.close(errors);
    }
    // The location is valid but holds properties. The message gives the highest accepted version
    // of a medium, 0, beside the type and version found.
    EXPECT_EQ(read_at(bytes->str(), location, errors), nullptr);
    EXPECT_EQ(errors.message, "Expected type 'Medium <= 0' , found 'Properties == 1'.");
}

TEST_F(MediumRecords, JsonObject) {
    auto medium = named("glass");
    ErrorHandler errors;
    Store store(memory(), Store::write_mode, errors);
    nlohmann::json value = Record<Medium>::to_json(store, medium, errors);
    EXPECT_EQ(value, nlohmann::json({{"medium", "glass"}, {"properties", nullptr}, {"type", 6}, {"type_version", "0.0"}}));
    auto read = Record<Medium>::from_json(value, store, errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_TRUE(medium->equals(read));
    EXPECT_FALSE(errors.has_error());

    // The options make this medium refuse JSON, and the result is null together with an error.
    auto silent = named("glass", {.writes_json = false});
    EXPECT_TRUE(Record<Medium>::to_json(store, silent, errors).is_null());
    EXPECT_EQ(errors.message, "Error in object serialization.");
}

TEST_F(MediumRecords, JsonObjectsThatAreRefused) {
    ErrorHandler opening;
    Store store(memory(), Store::write_mode, opening);
    struct Case {
        nlohmann::json value;
        const char* message;
    };
    // The first object has the type number of another kind. The second has the right type but a
    // number as its payload, which is refused while the medium is being made.
    const Case cases[] = {
        {{{"medium", "x"}, {"properties", nullptr}, {"type", 7}}, "Expected type 'Medium', found 'LayerSpec'."},
        {{{"medium", 3}, {"properties", nullptr}, {"type", 6}}, "Error in object deserialization."},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(Record<Medium>::from_json(c.value, store, errors), nullptr);
        EXPECT_EQ(errors.message, c.message);
    }
    ErrorHandler errors;
    // Incomplete JSON takes another path than the cases above: without properties the reader
    // throws instead of reporting through the handler.
    EXPECT_THROW(Record<Medium>::from_json({{"medium", "x"}, {"type", 6}}, store, errors), JsonDataError);
}

TEST_F(MediumRecords, StoreRoundTrip) {
    auto medium = named("glass");
    BaseType::add_gds_property(medium->properties, 2, "two");
    auto out = memory();
    ErrorHandler errors;
    std::string id;
    {
        // The writing store is closed and leaves its scope before the text is read, and the id is
        // what carries over to the second store.
        Store store(out, Store::write_mode, errors);
        id = store.write_object<Medium>(medium, true, errors);
        store.close(errors);
    }
    ASSERT_FALSE(errors.has_error()) << errors.message;
    Store store(memory(out->str()), Store::read_mode, errors);
    auto read = store.read_object<Medium>(id, true, "Medium", errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_TRUE(medium->equals(read));
    EXPECT_EQ(*read->properties, *medium->properties);
}

}  // namespace
}  // namespace tessel::test_medium_records
