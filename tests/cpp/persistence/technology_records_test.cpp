// Technology records: the vxf record with its contained records, the JSON object with everything
// inline, connections, background media, parametric data, refused data, and files that are not
// written when a medium cannot be serialized.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/technology_fixtures.hpp"
#include "../support/test_medium.hpp"
#include "../support/test_parametric_data.hpp"
#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/basic_technology.hpp"
#include "layout/technology.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "json_reading_cases.hpp"
#include "record_helpers.hpp"

namespace tessel::test_technology_records {
namespace {

using namespace record_helpers;
using technology_fixtures::medium;
using technology_fixtures::sample_technology;
using test_support::MediumPrototype;
using test_support::NamedMedium;
using test_support::NamedParametricData;
using test_support::ParametricCodecGuard;

// Everything the technology holds, compared the technology's way, plus what equality leaves out.
void expect_same(const Technology& read, const Technology& original) {
    // This check is not fatal, so the ones below still run and show which part differs; both
    // technologies are printed to help with that.
    EXPECT_TRUE(read == original) << read.to_string(true) << "\nvs\n" << original.to_string(true);
    // The id is not part of the stored data. The round-trip test sets it on its sample, so a
    // reader or writer that kept it would fail here.
    EXPECT_TRUE(read.trq_id.empty());
    expect_same_properties(read, original);
    // `at` throws when a name is missing, so a lost layer or port ends the test and cannot be
    // skipped over.
    for (const auto& [name, spec] : original.layers) expect_same_properties(*read.layers.at(name), *spec);
    for (const auto& [name, spec] : original.ports) expect_same_properties(*read.ports.at(name), *spec);
    // The sizes must match before the loop, which indexes the read list by the original's length
    // and would run past the end of a shorter one.
    ASSERT_EQ(read.extrusion_specs.size(), original.extrusion_specs.size());
    for (std::size_t i = 0; i < original.extrusion_specs.size(); ++i)
        expect_same_properties(*read.extrusion_specs[i], *original.extrusion_specs[i]);
}

class TechnologyRecords : public testing::Test {
private:
    // A new fixture is made for each test, so both members are in place before the test body
    // starts and are destroyed after it, in reverse order.
    const MediumPrototype media_{NamedMedium::Options{.empty_bytes_make_nothing = true}};
    const ParametricCodecGuard parametric_;
};

TEST_F(TechnologyRecords, EmptyTechnologyBody) {
    auto t = std::make_shared<Technology>();
    t->name = "n";
    ErrorHandler errors;
    // The nine bytes in order: length 1 and "n", length 0 for the empty version, four zero counts
    // (layers, extrusion specs, ports, connections), one byte for the absent background media and
    // one for the absent parametric data.
    EXPECT_EQ(exact_body(t, errors), varint(1) + "n" + varint(0) + std::string(4, '\0') + byte(0) + byte(0));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(TechnologyRecords, RoundTrips) {
    auto sample = sample_technology();
    // Set only so that `expect_same` can see it come back empty.
    sample->trq_id = "not stored";
    sample->parametric_data = std::make_shared<NamedParametricData>("veltrix.sample");
    BasicTechnologyParameters parameters;
    parameters.core_fill = true;
    // Media may have one side only. The top medium lacks its second half while the core medium
    // below has both, so the two shapes go through the round trip together.
    parameters.top_medium = Media{medium("air"), nullptr};
    parameters.core_medium = Media{medium("si"), medium("eps12")};
    auto basic = make_basic_technology(parameters);
    // The default-made technology is the third case: it has no name, layers or media and must
    // survive both formats as well.
    for (const auto& t : {sample, basic, std::make_shared<Technology>()})
        expect_round_trips<Technology>(t, "Technology", t->to_string(false), expect_same);
}

TEST_F(TechnologyRecords, SharedObjectsAreStoredOnce) {
    auto t = sample_technology();
    // Two names now point to one layer spec. A writer that stored an object once per name would
    // make a second record for it.
    t->layers["ALIAS"] = t->layers["CORE"];
    // With the background, air is now held three times: once there and twice in the first
    // extrusion spec.
    t->extrusion_specs[0]->media = Media{t->background_medium.optical, t->background_medium.optical};
    ErrorHandler errors;
    const std::string bytes = write_stream<Technology>({t}, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    VxfStream stream(memory_reader(bytes), errors);
    int layer_records = 0;
    int medium_records = 0;
    for (const auto& entry : stream.object_table()) {
        // Each comparison gives 0 or 1, so adding it counts the table entries of that type.
        layer_records += entry.second == uint8_t(StoreType::LayerSpec);
        medium_records += entry.second == uint8_t(StoreType::Medium);
    }
    // A record of its own for ALIAS would make this 3. In the same way, storing air once for each
    // holder would raise the medium count from 3 to 5.
    EXPECT_EQ(layer_records, 2);
    EXPECT_EQ(medium_records, 3);  // air (held three times), vacuum and si
    // Only one object was handed to the writer, so the first entry of the explicit list is the
    // technology.
    auto read = stream.read_object<Technology>(stream.explicit_list()[0].first, true, "Technology", errors);
    ASSERT_TRUE(read) << errors.message;
    // Pointers are compared, not values: two equal copies would pass a value check although the
    // sharing was lost.
    EXPECT_EQ(read->layers.at("ALIAS"), read->layers.at("CORE"));
    EXPECT_EQ(read->extrusion_specs[0]->media.optical, read->background_medium.optical);
}

TEST_F(TechnologyRecords, VxfConnectionsAndParametricByte) {
    // These five zeros are the name length, the version length and the counts of layers, extrusion
    // specs and ports. A case then goes on with the connection count, its pairs, the background
    // byte and the parametric byte.
    const std::string start = varint(0) + varint(0) + varint(0) + varint(0) + varint(0);
    struct Case {
        const char* label;
        std::string body;
        std::string message;  // empty: loads
    };
    // The first body holds (2,0)-(1,5) and then (1,5)-(2,0), one connection given in both
    // directions. A parametric byte of 7 is taken as "present", and a text of length 3 follows it.
    // Counts of 2^40 cannot fit in bodies of a few bytes, and location 9 has no layer spec behind
    // it.
    const Case cases[] = {
        {"reversed pair", start + varint(2) + varint(2) + varint(0) + varint(1) + varint(5) + varint(1) + varint(5) +
                              varint(2) + varint(0) + byte(0) + byte(0), ""},
        {"same layer", start + varint(1) + varint(3) + varint(1) + varint(3) + varint(1) + byte(0) + byte(0),
         "A layer connection cannot name the same layer twice."},
        {"parametric byte 7", start + varint(0) + byte(0) + byte(7) + varint(3) + "abc", ""},
        {"huge layer count", varint(0) + varint(0) + varint(1ull << 40), vxf_messages::count_too_large},
        {"huge extrusion count", varint(0) + varint(0) + varint(0) + varint(1ull << 40), vxf_messages::count_too_large},
        {"huge connection count", start + varint(1ull << 40), vxf_messages::count_too_large},
        {"unknown layer location", varint(0) + varint(0) + varint(1) + varint(1) + "A" + varint(9),
         "LayerSpec not found in data: unknown location 0x9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler errors;
        // The bodies are made by hand because the writer could not produce most of them, such as a
        // connection from a layer to itself.
        auto read = raw_round_trip<Technology>(StoreType::Technology, 0, c.body, "Technology", errors);
        if (c.message.empty()) {
            ASSERT_TRUE(read) << errors.message;
            EXPECT_EQ(errors.level, 0);
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(errors.message, c.message);
        }
    }
    // Two of the bodies are read again to see what they hold. They are picked by position, 0 and
    // 2, so a case put in ahead of them shifts these indexes.
    ErrorHandler errors;
    auto pairs = raw_round_trip<Technology>(StoreType::Technology, 0, cases[0].body, "Technology", errors);
    ASSERT_TRUE(pairs);
    // Both directions end up as one entry, with the smaller layer first: layer 1 comes before
    // layer 2, whatever the second numbers are.
    EXPECT_EQ(pairs->connected_layers, (std::set<LayerConnection>{{{1, 5}, {2, 0}}}));
    auto parametric = raw_round_trip<Technology>(StoreType::Technology, 0, cases[2].body, "Technology", errors);
    ASSERT_TRUE(parametric && parametric->parametric_data);
    EXPECT_EQ(parametric->parametric_data->function_name(), "abc");
}

TEST_F(TechnologyRecords, ParametricDataThatFails) {
    auto t = std::make_shared<Technology>();
    // This data refuses to be written, so the failure has to come from the writing side of both
    // formats.
    t->parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{.writes = false});
    ErrorHandler errors;
    Store store(errors);
    // A failed part spoils the whole object: the result is a null JSON value, not a technology
    // with its parametric data left out.
    EXPECT_TRUE(Record<Technology>::to_json(store, t, errors).is_null());
    EXPECT_EQ(errors.message, "Error serializing technology parametric data.");
    ErrorHandler vxf_errors;
    write_stream<Technology>({t}, vxf_errors);
    EXPECT_EQ(vxf_errors.message, "Error serializing technology parametric data.");

    // A prototype that reads nothing.
    t->parametric_data = std::make_shared<NamedParametricData>("f");
    // The data can be written again, but this second guard, in force until the test ends, makes
    // reading it fail. So the error below can only come from the reading side.
    const ParametricCodecGuard refusing(NamedParametricData::Options{.reads = false});
    ErrorHandler read_errors;
    EXPECT_EQ(store_round_trip<Technology>(t, "Technology", read_errors), nullptr);
    EXPECT_EQ(read_errors.message, "Error parsing technology parametric data.");
    ErrorHandler vxf_read_errors;
    // Only the null result is checked for vxf; the exact message is fixed for JSON alone.
    EXPECT_EQ(vxf_round_trip<Technology>(t, "Technology", vxf_read_errors), nullptr);
}

TEST_F(TechnologyRecords, MediumThatCannotBeSerializedFailsTheWrite) {
    auto t = sample_technology();
    t->background_medium.electrical = std::make_shared<NamedMedium>("");  // no bytes
    const auto path = std::filesystem::temp_directory_path() / ("technology_" + std::to_string(::getpid()) + ".vxf");
    // A file left by an earlier run would make the check for a missing file fail, so it is removed
    // first.
    std::filesystem::remove(path);
    {
        ErrorHandler errors;
        VxfStream stream(path.string(), VxfStream::write_mode, errors);
        stream.write_object(t, true, errors);
        stream.close(errors);
        // The message is looked at after closing, so the test does not depend on which of the two
        // calls notices the medium.
        EXPECT_EQ(errors.message, "Error in object serialization.");
    }
    // This stands outside the block on purpose: the stream has been destroyed by now, and its
    // destructor must not have made the file either.
    EXPECT_FALSE(std::filesystem::exists(path));
    // In memory the stream stays readable, and the technology is refused with a reason.
    ErrorHandler write_errors;
    // The write has its own handler, so the message checked at the end can only come from reading.
    const std::string bytes = write_stream<Technology>({t}, write_errors);
    ErrorHandler errors;
    auto read = read_stream<Technology>(bytes, "Technology", errors);
    // The refused technology still takes its place in the result, as a null pointer. A caller that
    // counts entries without testing them would take it for a good one.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], nullptr);
    EXPECT_EQ(errors.message, "Error in object deserialization.");
}

TEST_F(TechnologyRecords, JsonObject) {
    auto t = std::make_shared<Technology>();
    t->name = "T";
    t->version = "1";
    t->layers["L"] = std::make_shared<LayerSpec>(Layer{1, 0}, "", Color{}, LayerPattern::solid);
    t->ports["P"] = std::make_shared<PortSpec>("", 1, std::array<int64_t, 2>{0, 0});
    // The larger layer is given first, to show that the stored order does not follow the order of
    // the call: the JSON below starts with [1,5].
    t->add_connection({2, 0}, {1, 5});
    t->background_medium = Media{medium("air"), nullptr};
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json value = Record<Technology>::to_json(store, t, errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    // The JSON library keeps object members sorted by key, so this list proves which members exist
    // and says nothing of the order in which they were added.
    std::vector<std::string> keys;
    for (const auto& item : value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"background_media", "connected_layers", "extrusion_specs", "layers", "name",
                                              "parametric_data", "ports", "properties", "type", "type_version",
                                              "version"}));
    EXPECT_EQ(json_compact(value["connected_layers"]), "[[[1,5],[2,0]]]");
    // The medium is written in place as a full object with its own type, not as an id. The absent
    // side is an explicit null, which matters because the reader throws when "electrical" is
    // missing.
    EXPECT_EQ(json_compact(value["background_media"]),
              R"({"electrical":null,"optical":{"medium":"air","properties":null,"type":6,"type_version":"0.0"}})");
    // Layers and ports are lists of name and object pairs, so index 0 is the name and index 1 the
    // object written inline.
    EXPECT_EQ(value["layers"][0][0], "L");
    EXPECT_EQ(value["layers"][0][1]["type"], 7);
    EXPECT_EQ(value["ports"][0][0], "P");
    EXPECT_EQ(value["ports"][0][1]["type"], 10);
    EXPECT_EQ(value["type"], 11);
    EXPECT_TRUE(value["parametric_data"].is_null());
}

TEST_F(TechnologyRecords, JsonReading) {
    // The "%s" is a mark for `layer_with` to replace and is never given to a print function. The
    // text has to be passed through it before it is valid input for these cases.
    const std::string layer = R"({"type":7,"layer":[1,0],"description":"%s","color":[0,0,0,0],"pattern":"solid","properties":null})";
    auto layer_with = [&](const char* description) {
        std::string text = layer;
        text.replace(text.find("%s"), 2, description);
        return text;
    };
    const nlohmann::json base = nlohmann::json::parse(
        R"({"type":11,"type_version":"0.0","name":"T","version":"1","layers":[],"extrusion_specs":[],"ports":[],)"
        R"("connected_layers":[[[2,0],[1,5]]],"background_media":{"optical":null,"electrical":null},)"
        R"("parametric_data":null,"properties":null})");
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    // The message is given when the two sides are equal as JSON values. [1,0] and [1.0,false] are
    // not, since the number 0 differs from false, but both read as layer (1,0), so that pair is
    // dropped without an error.
    const std::string same_layer = "A layer connection cannot name the same layer twice.";
    // Each case replaces members of the base, and an empty text removes the member. `reported`
    // expects the message in the handler, `throws` expects it from an exception. "connections" is
    // looked up only when "connected_layers" is absent, which is why leaving out both complains
    // about "connections" and why a bad "connections" beside a good "connected_layers" does no
    // harm.
    json_reading::expect_cases<Technology>(base, {
        {{}, loads, "", [](const Technology& t) {
             // The base gives (2,0) before (1,5), so the reader has to put the pair in order, just
             // as the vxf reader does.
             EXPECT_EQ(t.connected_layers, (std::set<LayerConnection>{{{1, 5}, {2, 0}}}));
             EXPECT_EQ(t.background_medium.count(), 0);
             EXPECT_EQ(t.parametric_data, nullptr);
         }},
        {{{"connected_layers", "[[[1,0],[2,0]],[[2,0],[1,0]]]"}}, loads, "",
         [](const Technology& t) { EXPECT_EQ(t.connected_layers.size(), 1u); }},
        {{{"connected_layers", "[[[1,0],[1,0]]]"}}, reported, same_layer, nullptr},
        // Equal layers written differently are not the same JSON value: nothing is added.
        {{{"connected_layers", "[[[1,0],[1.0,false]]]"}}, loads, "",
         [](const Technology& t) { EXPECT_TRUE(t.connected_layers.empty()); }},
        {{{"connected_layers", R"({"a":[[3,0],[1,0]]})"}}, loads, "",
         [](const Technology& t) { EXPECT_EQ(t.connected_layers, (std::set<LayerConnection>{{{1, 0}, {3, 0}}})); }},
        {{{"connected_layers", ""}, {"connections", "[[[4,0],[3,0]]]"}}, loads, "",
         [](const Technology& t) { EXPECT_EQ(t.connected_layers, (std::set<LayerConnection>{{{3, 0}, {4, 0}}})); }},
        {{{"connected_layers", ""}, {"connections", "[[[4,0],[4,0]]]"}}, reported, same_layer, nullptr},
        {{{"connections", "[[[4,0],[4,0]]]"}}, loads, "", nullptr},  // only "connected_layers" is read
        {{{"connected_layers", ""}}, throws, "[json.exception.out_of_range.403] key 'connections' not found", nullptr},
        {{{"background_media", R"({"optical":{"type":6,"medium":"air","properties":null},"electrical":null})"}}, loads, "",
         [](const Technology& t) { EXPECT_EQ(t.background_medium.optical->to_string(false), "air"); }},
        {{{"background_media", R"({"optical":null})"}}, throws,
         "[json.exception.out_of_range.403] key 'electrical' not found", nullptr},
        {{{"background_media", R"({"optical":{"type":6,"medium":3,"properties":null},"electrical":null})"}}, reported,
         "Error in object deserialization.", nullptr},
        {{{"layers", "[[\"A\"," + layer_with("first") + "],[\"A\"," + layer_with("second") + "]]"}}, loads, "",
         [](const Technology& t) {
             // The two entries named "A" become one layer, and the first is kept. A reader that
             // assigned by name would leave "second" here.
             ASSERT_EQ(t.layers.size(), 1u);
             EXPECT_EQ(t.layers.at("A")->description, "first");
         }},
        {{{"layers", R"([["A",{"type":8}]])"}}, reported, "Expected type 'LayerSpec', found 'MaskSpec'.", nullptr},
        {{{"layers", R"([["A",{"type":7,"layer":[1,0],"description":"","color":[0,0,0,0],"pattern":"solid",)"
                     R"("conductive":true,"properties":null}]])"}},
         throws, "Expected integer 0 or 1.", nullptr},
        {{{"extrusion_specs", R"([{"type":10}])"}}, reported, "Expected type 'ExtrusionSpec', found 'PortSpec'.", nullptr},
        {{{"ports", R"([["P",{"type":7}]])"}}, reported, "Expected type 'PortSpec', found 'LayerSpec'.", nullptr},
        {{{"parametric_data", R"({"function":"f","kwargs":{},"random_variables":[]})"}}, loads, "",
         [](const Technology& t) {
             // The pointer is tested with a fatal check because the next line goes through it.
             ASSERT_TRUE(t.parametric_data);
             EXPECT_EQ(t.parametric_data->function_name(), "f");
         }},
        {{{"parametric_data", ""}}, throws, "[json.exception.out_of_range.403] key 'parametric_data' not found", nullptr},
        {{{"name", "1"}}, throws, "[json.exception.type_error.302] type must be string, but is number", nullptr},
        {{{"type", "7"}}, reported, "Expected type 'Technology', found 'LayerSpec'.", nullptr},
    });
}

TEST_F(TechnologyRecords, DamagedData) {
    auto t = sample_technology();
    // Parametric data is added so that its bytes are among those that get damaged.
    t->parametric_data = std::make_shared<NamedParametricData>("p");
    expect_damage_fails_cleanly<Technology>(t, "Technology", StoreType::Technology, [](const Technology& read) {
        // These checks run on damaged data that still loads. Strictly less covers two rules at
        // once: pairs are in order, and no layer is connected to itself. Limits may be equal, so
        // an extrusion of no thickness is accepted, but not one turned upside down.
        for (const auto& [first, second] : read.connected_layers) EXPECT_LT(first, second);
        for (const auto& spec : read.extrusion_specs) EXPECT_LE(spec->limits[0], spec->limits[1]);
    });
}

}  // namespace
}  // namespace tessel::test_technology_records
