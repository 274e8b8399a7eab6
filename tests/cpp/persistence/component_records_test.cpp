// Component records: the exact vxf body, round trips of hierarchies through a real VxfStream and
// Store with their sharing intact, specifications named in JSON, virtual links outside the
// reference list, what the writers refuse, older and newer record versions, layer entries, the JSON
// reading rules, deep hierarchies, identifiers taken twice and damaged data.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/model_double.hpp"
#include "component_fixtures.hpp"
#include "core/model.hpp"
#include "core/properties.hpp"
#include "json_reading_cases.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/hierarchy_walk.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "record_helpers.hpp"

namespace tessel::test_component_records {
namespace {

using namespace record_helpers;
using component_fixtures::hierarchy;
using component_fixtures::leaf;
using component_fixtures::NamedParametricData;
using component_fixtures::place;
using component_fixtures::ReadableComponents;
using component_fixtures::rectangle;
using technology_fixtures::sample_technology;
using test_support::to_hex;

// Tests how components are stored in the vxf stream and in the JSON store, and what each reader
// and writer refuses. Most tests build a component on the fixture's technology, write it to
// memory, read it back and compare through expect_same, which also checks that shared objects stay
// shared. Where no writer would produce the input, a test assembles the record body by hand with
// read_made_record or edits the JSON text. Errors are collected in an ErrorHandler and compared by
// exact message, so rewording a message breaks tests here. The readable media, models, parametric
// data and update keyword sets come from the base fixture and last as long as the test.
class ComponentRecords : public ReadableComponents {
protected:
    // Each test gets a new fixture object and with it a new technology, so a test may change its
    // identifier without affecting the others.
    std::shared_ptr<Technology> technology = sample_technology();
};

// Serves both forms as the comparison passed to expect_round_trips. A new Pairing per call keeps
// the sharing checks of one reading apart from those of the next.
void expect_same(const Component& read, const Component& original) {
    component_fixtures::Pairing pairs;
    // With this off, a 1 x 1 lattice must come back with zero spacing. That suits the JSON form
    // here too, because the single placements in these tests never set a spacing.
    pairs.spacing_of_single_kept = false;
    component_fixtures::expect_same_component(read, original, pairs);
}

// The document of a store holding `objects` (top-level, in order).
template <typename K>
std::string store_document(const std::vector<std::shared_ptr<K>>& objects, ErrorHandler& errors) {
    auto out = memory();
    {
        // The store is closed and destroyed inside this block, before the text is taken from the
        // medium below, so the returned document is a finished one.
        Store store(out, Store::write_mode, errors);
        for (const auto& object : objects) store.write_object(object, true, errors);
        store.close(errors);
    }
    return out->str();
}

// The error of writing `component` in one of the two forms.
std::string write_error(const std::shared_ptr<Component>& component, bool json) {
    // The handler starts fresh and the written output is dropped. Only the message survives, so
    // use this for writes that are expected to fail.
    ErrorHandler errors;
    json ? store_document<Component>({component}, errors) : write_stream<Component>({component}, errors);
    return errors.message;
}

// A stream whose explicit record is a component record of the given version, its body made by
// `body` after writing the records it refers to; the component read back.
std::shared_ptr<Component> read_made_record(uint8_t version, const std::function<std::string(VxfStream&)>& body,
                                            ErrorHandler& errors) {
    // Makes records that the component writer would not produce itself, such as other versions or
    // repeated layers. A null result means that nothing was read or that the component was
    // refused; the handler tells why.
    auto bytes = memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        // The body runs first because it writes the technology, models or structures to the stream
        // and needs their locations for its own bytes. The component record then follows what it
        // refers to.
        const std::string content = body(stream);
        // RawRecord carries the kind, version and bytes as given, so the reader meets a component
        // record whose content no component writer has checked.
        stream.write_object(std::make_shared<RawRecord>(StoreType::Component, version, content), true, errors);
        stream.close(errors);
    }
    auto read = read_stream<Component>(bytes->str(), "Component", errors);
    return read.empty() ? nullptr : read[0];
}

// The rows of a component record from the ports to the nets, with nothing in them: no ports, 3D
// ports, terminals or models, two empty model names, no layers, references, connections or nets.
std::string empty_rows(bool nets = true) {
    // Each zero is one byte: four map counts, two name lengths, then structure layers, label
    // layers, references and connections, which makes ten. The net count is the eleventh, and
    // version 0 records do not have it.
    return std::string(4, '\0') + varint(0) + varint(0) + varint(0) + varint(0) + varint(0) + varint(0) +
           (nets ? varint(0) : std::string());
}

TEST_F(ComponentRecords, NameAndTechnologyOnly) {
    auto c = std::make_shared<Component>("c", technology);
    ErrorHandler errors;
    // write_object returns where a record starts. The component's body contains the technology's
    // location, so both values are needed to build the expected bytes.
    uint64_t technology_location = 0;
    uint64_t location = 0;
    const std::string bytes = vxf_content_bytes(
        [&](VxfStream& stream) {
            technology_location = stream.write_object(technology, false, errors);
            location = stream.write_object(c, false, errors);
        },
        false, errors);
    // The body starts one byte after the record's location. For the name "c" it is a length of 1,
    // the letter, the technology's location as a varint and twelve zero bytes.
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Four empty maps, two empty model names, no layers, references, connections, nets or
    // parametric data.
    EXPECT_EQ(to_hex(bytes.substr(location + 1)),
              to_hex(varint(1) + "c" + varint(technology_location) + std::string(12, '\0')));
    // The version is not part of the body compared above, so it is looked up in a complete stream.
    VxfStream stream(memory_reader(write_stream<Component>({c}, errors)), errors);
    EXPECT_EQ(stream.stored_version(uint8_t(StoreType::Component)), 1);
}

TEST_F(ComponentRecords, RoundTrips) {
    auto bare = std::make_shared<Component>("", technology);
    auto with_empty_net = std::make_shared<Component>("nets", technology);
    // An empty net comes before a net whose single member is a boundary terminal, so a reader that
    // drops empty nets would shift the second one and fail the size check.
    with_empty_net->virtual_nets = {{}, {VirtualNetMember{nullptr, "a", 0, "p"}}};
    for (const auto& c : {hierarchy(technology), leaf(technology, "leaf"), bare, with_empty_net})
        expect_round_trips<Component>(c, "Component", "component '" + c->name + "'", expect_same);
}

TEST_F(ComponentRecords, SharedObjectsAreStoredOnce) {
    auto top = hierarchy(technology);
    ErrorHandler errors;
    VxfStream stream(memory_reader(write_stream<Component>({top}, errors)), errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // Counts the records per kind from the stream's object table. The four rectangles expected
    // below are two in the leaf, one in "mid" and the shape of the top terminal "vdd"; a pad
    // stored twice would make five.
    std::map<uint8_t, int> records;
    for (const auto& [location, kind] : stream.object_table()) ++records[kind];
    // The three are "top", "mid" and "leaf", although "mid" is placed twice and "leaf" three
    // times.
    EXPECT_EQ(records[uint8_t(StoreType::Component)], 3);
    EXPECT_EQ(records[uint8_t(StoreType::Technology)], 1);
    // Two references belong to "mid" and three to "top". The connections and nets of "top" name
    // the same three objects and must not add records.
    EXPECT_EQ(records[uint8_t(StoreType::Reference)], 5);
    // The leaf's rectangle is both a structure and its terminal's shape.
    EXPECT_EQ(records[uint8_t(StoreType::Rectangle)], 4);

    const nlohmann::json document = nlohmann::json::parse(store_document<Component>({top}, errors));
    ASSERT_EQ(errors.level, 0) << errors.message;
    // In JSON only technologies and components get entries of their own under "data". References,
    // ports and structures sit inside their component, so comparing the whole map also proves that
    // no other kind appears.
    std::map<uint8_t, int> entries;
    for (const auto& [id, value] : document.at("data").items()) ++entries[value.at("type").get<uint8_t>()];
    EXPECT_EQ(entries, (std::map<uint8_t, int>{{uint8_t(StoreType::Technology), 1}, {uint8_t(StoreType::Component), 3}}));
}

TEST_F(ComponentRecords, JsonNamesTheTechnologysOwnSpecifications) {
    auto c = leaf(technology, "leaf");
    ErrorHandler errors;
    // This store has no medium behind it. It is enough for turning one component into a JSON value
    // without producing a document.
    Store store(errors);
    const nlohmann::json value = Record<Component>::to_json(store, c, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    const nlohmann::json& ports = value.at("ports");
    // The planar ports "in" and "out" and the 3D port "beam" share this one list.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0][0], "in");
    EXPECT_EQ(ports[0][1]["spec"], "Strip");
    // An equal copy of the technology's specification is written out.
    EXPECT_EQ(ports[1][0], "out");
    // What decides is whether the port holds the technology's own specification object, not
    // whether the contents are equal. Writing a name for the copy would make it shared after
    // reading.
    EXPECT_TRUE(ports[1][1]["spec"].is_object());
    EXPECT_EQ(ports[2][0], "beam");  // 3D ports follow the planar ones
    EXPECT_EQ(ports[2][1]["type"], uint8_t(StoreType::GaussianPort));
    // The count pins the member set, so adding or removing a member of the JSON form must be
    // matched here.
    EXPECT_EQ(value.size(), 16u);
    // The leaf was given no such identifier, and the member is then left out instead of being
    // written empty.
    EXPECT_FALSE(value.contains("trq_id"));
}

TEST_F(ComponentRecords, NamesAreWrittenInByteOrder) {
    auto c = std::make_shared<Component>("c", technology);
    // The names are inserted out of order and mix cases and digits, so a locale-aware or numeric
    // sort would give another result than the one expected.
    for (const char* name : {"a", "P2", "B", "P10"}) c->terminals[name] = std::make_shared<Terminal>(Layer{1, 0}, rectangle(0, 0, 1, 1));
    c->structures[{300, 1}] = {rectangle(0, 0, 2, 2)};
    c->structures[{300, 0}] = {rectangle(0, 0, 3, 3)};
    c->structures[{2, 7}] = {rectangle(0, 0, 4, 4)};
    ErrorHandler errors;
    Store store(errors);
    const nlohmann::json value = Record<Component>::to_json(store, c, errors);
    std::vector<std::string> names;
    for (const auto& entry : value.at("terminals")) names.push_back(entry[0].get<std::string>());
    // Upper case comes before lower case, and "P10" before "P2" because the character 1 is less
    // than 2.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "P10", "P2", "a"}));
    std::vector<nlohmann::json> layers;
    for (const auto& entry : value.at("structures")) layers.push_back(entry[0]);
    // Layers are ordered by layer number and then by datatype, so (300, 0) precedes (300, 1)
    // although it was added later.
    EXPECT_EQ(nlohmann::json(layers), nlohmann::json::parse("[[2, 7], [300, 0], [300, 1]]"));
}

TEST_F(ComponentRecords, VirtualLinksOutsideTheReferenceList) {
    auto cell = leaf(technology, "leaf");
    auto listed = place(cell);
    // Used by a connection and a net below but never added to the component's references. It
    // therefore has no position that the JSON form could write.
    auto unlisted = place(cell, {{700, 0}});
    auto c = std::make_shared<Component>("outside", technology);
    c->references = {listed};
    c->virtual_connections = {VirtualConnection{{listed, "in", 0}, {unlisted, "out", 0}}};

    // The vxf form keeps the connection and the reference it names.
    ErrorHandler vxf_errors;
    auto from_vxf = vxf_round_trip<Component>(c, "Component", vxf_errors);
    ASSERT_TRUE(from_vxf) << vxf_errors.message;
    EXPECT_EQ(vxf_errors.level, 0);
    // The comparison reaches the unlisted reference through the connection's end and also checks
    // that its leaf is the same read object as that of the listed reference.
    expect_same(*from_vxf, *c);
    // The JSON form can name references by position only; the connection is left out, with a
    // warning.
    ErrorHandler errors;
    auto read = store_round_trip<Component>(c, "Component", errors);
    ASSERT_TRUE(read) << errors.message;
    // Losing the connection is a warning, so the write and the read still succeed. The message
    // names the component so that the loss can be traced.
    EXPECT_EQ(errors.level, ErrorHandler::warning_level);
    EXPECT_EQ(errors.warnings,
              std::vector<std::string>{
                  "A virtual connection of component 'outside' to a reference outside its reference list is not stored."});
    // The whole connection goes, even though its first end is in the list, because a connection
    // with one end could not be read.
    EXPECT_TRUE(read->virtual_connections.empty());

    // A net member of such a reference: the vxf form keeps it, the JSON form fails, naming the
    // component.
    c->virtual_connections.clear();
    // The connection is cleared first so that its warning does not mix with the net's error. The
    // unlisted member stands first here, followed by a listed one.
    c->virtual_nets = {{VirtualNetMember{unlisted, "pad", 0, ""}, VirtualNetMember{listed, "pad", 0, ""}}};
    ErrorHandler net_errors;
    from_vxf = vxf_round_trip<Component>(c, "Component", net_errors);
    ASSERT_TRUE(from_vxf) << net_errors.message;
    expect_same(*from_vxf, *c);
    EXPECT_EQ(write_error(c, true), "A net references a Reference that is not present in component 'outside'.");
}

TEST_F(ComponentRecords, WhatNoReaderLoadsIsNotWritten) {
    struct Case {
        const char* label;
        // Breaks one thing in an otherwise writable component named "c", which is the name the
        // messages quote.
        std::function<void(Component&)> damage;
        std::string message;
    };
    // Both forms must give the same message for each damage. The last case is reported for
    // 'Reference' because the fault lies in the reference itself and not in a slot of the
    // component.
    const std::vector<Case> cases = {
        {"no technology", [](Component& c) { c.technology = nullptr; },
         "Unable to store 'Component': component 'c' has no technology."},
        {"empty model slot", [](Component& c) { c.models["m"] = nullptr; },
         "Unable to store 'Component': component 'c' holds an empty 'Model' entry."},
        {"empty reference slot", [](Component& c) { c.references.push_back(nullptr); },
         "Unable to store 'Component': component 'c' holds an empty 'Reference' entry."},
        {"empty structure slot", [](Component& c) { c.structures[{1, 0}].push_back(nullptr); },
         "Unable to store 'Component': component 'c' holds an empty 'Structure' entry."},
        {"empty label slot", [](Component& c) { c.labels[{1, 0}].push_back(nullptr); },
         "Unable to store 'Component': component 'c' holds an empty 'Label' entry."},
        {"empty port slot", [](Component& c) { c.ports["p"] = nullptr; },
         "Unable to store 'Component': component 'c' holds an empty 'Port' entry."},
        {"empty 3D port slot", [](Component& c) { c.ports3d["p"] = nullptr; },
         "Unable to store 'Component': component 'c' holds an empty 'Port3D' entry."},
        {"empty terminal slot", [](Component& c) { c.terminals["t"] = nullptr; },
         "Unable to store 'Component': component 'c' holds an empty 'Terminal' entry."},
        {"reference without component", [](Component& c) { c.references.push_back(std::make_shared<Reference>()); },
         "Unable to store 'Reference': the reference has no component."},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (json ? " (JSON)" : " (vxf)"));
            // A new component for every run keeps the damages from adding up; otherwise the first
            // one found would hide those that follow.
            auto component = std::make_shared<Component>("c", technology);
            c.damage(*component);
            EXPECT_EQ(write_error(component, json), c.message);
        }
    }
}

TEST_F(ComponentRecords, WhatOnlyTheJsonFormHolds) {
    // A terminal without a structure (which only the JSON reader makes) and a connection end
    // without a reference: the vxf form refuses them, the JSON form keeps the first and leaves the
    // second out with a warning.
    auto c = std::make_shared<Component>("c", technology);
    // This constructor takes the layer alone and leaves the structure null.
    c->terminals["bare"] = std::make_shared<Terminal>(Layer{1, 0});
    EXPECT_EQ(write_error(c, false), "Unable to store 'Terminal': the terminal has no structure.");
    ErrorHandler errors;
    auto read = store_round_trip<Component>(c, "Component", errors);
    ASSERT_TRUE(read) << errors.message;
    // The terminal must still be there with a null structure, so code that uses terminals read
    // from JSON has to allow for that.
    EXPECT_EQ(read->terminals.at("bare")->structure, nullptr);

    auto d = std::make_shared<Component>("d", technology);
    auto reference = place(leaf(technology, "leaf"));
    d->references = {reference};
    // The first end is valid and listed, so the missing reference of the second end is the one
    // reason for the refusal and for the warning.
    d->virtual_connections = {VirtualConnection{{reference, "in", 0}, {nullptr, "out", 0}}};
    EXPECT_EQ(write_error(d, false), "Unable to store 'Component': component 'd' has a virtual connection end without a reference.");
    ErrorHandler json_errors;
    store_document<Component>({d}, json_errors);
    // A warning level here means that the JSON write went through without the connection, where
    // the vxf write above failed.
    EXPECT_EQ(json_errors.level, ErrorHandler::warning_level);
}

TEST_F(ComponentRecords, CyclesAreRefusedAtWriteTime) {
    auto c = std::make_shared<Component>("loop", technology);
    // The shortest possible cycle: the component holds a reference whose component is itself. A
    // writer that just followed references would never finish.
    c->references = {place(c)};
    EXPECT_EQ(write_error(c, false), "Unable to write 'Component': the object refers back to itself through a cycle of references.");
    EXPECT_EQ(write_error(c, true), "Unable to write 'Component': the object refers back to itself through a cycle of references.");
    c->references.clear();  // the cycle would keep both alive
}

TEST_F(ComponentRecords, CycleInStoredJsonIsReported) {
    auto top = std::make_shared<Component>("top", technology);
    top->references = {place(std::make_shared<Component>("inner", technology))};
    ErrorHandler errors;
    // The writers refuse cycles, so a valid document is written first and then edited as JSON.
    nlohmann::json document = nlohmann::json::parse(store_document<Component>({top}, errors));
    const std::string id = top->id();
    // Points the reference inside "top" back at "top" and leaves everything else valid, including
    // the entry of "inner", which nothing uses any more.
    document["data"][id]["references"][0]["component"] = id;
    Store store(memory(document.dump()), Store::read_mode, errors);
    // Opening the store succeeds, since the cycle comes to light only when the entry is read and
    // its references are followed.
    ASSERT_EQ(errors.level, 0) << errors.message;
    EXPECT_EQ(store.read_object<Component>(id, true, "Component", errors), nullptr);
    EXPECT_EQ(errors.message,
              "Invalid or corrupted JSON data: Component '" + id + "' is an entry of another kind or refers back to itself.");
}

TEST_F(ComponentRecords, RecordVersions) {
    // Version 0 has no virtual nets: the parametric data flag follows the connections.
    ErrorHandler errors;
    auto read = read_made_record(0, [&](VxfStream& stream) {
        // The body is a length of 2, "v0", the technology's location, the ten bytes of empty rows,
        // a flag of 1 and the name "old" with its length of 3. A reader expecting a net count
        // would take that flag for one net.
        return varint(2) + "v0" + varint(stream.write_object(technology, false, errors)) + empty_rows(false) + byte(1) +
               varint(3) + "old";
    }, errors);
    ASSERT_TRUE(read) << errors.message;
    EXPECT_EQ(read->name, "v0");
    // A missing net row must read as no nets, not as an error.
    EXPECT_TRUE(read->virtual_nets.empty());
    ASSERT_TRUE(read->parametric_data);
    EXPECT_EQ(read->parametric_data->function_name(), "old");

    ErrorHandler newer;
    // Apart from its version this is a complete version 1 body, so nothing but the number 2 can
    // cause the refusal.
    EXPECT_EQ(read_made_record(2, [&](VxfStream& stream) {
        return varint(1) + "c" + varint(stream.write_object(technology, false, newer)) + empty_rows() + byte(0);
    }, newer), nullptr);
    EXPECT_EQ(newer.message, "Expected type 'Component <= 1' , found 'Component == 2'.");
}

TEST_F(ComponentRecords, LayerEntriesOfTheRecord) {
    auto first = rectangle(0, 0, 10, 10);
    auto second = rectangle(5, 5, 10, 10);
    ErrorHandler errors;
    // The structure row announces three entries: layer 2 with a count of 0, then layer 3 twice
    // with one location each. The component writer goes through a map of layers and so could not
    // repeat one.
    auto read = read_made_record(1, [&](VxfStream& stream) {
        const uint64_t a = stream.write_object(first, false, errors);
        const uint64_t b = stream.write_object(second, false, errors);
        // (2, 0) without structures, then (3, 0) twice.
        return varint(1) + "c" + varint(stream.write_object(technology, false, errors)) + std::string(4, '\0') +
               varint(0) + varint(0) + varint(3) + varint(2) + varint(0) + varint(0) + varint(3) + varint(0) + varint(1) +
               varint(a) + varint(3) + varint(0) + varint(1) + varint(b) + varint(0) + varint(0) + varint(0) + varint(0) +
               byte(0);
    }, errors);
    ASSERT_TRUE(read) << errors.message;
    // A layer entry without structures leaves no key behind in the vxf form. The JSON reader keeps
    // such a layer as an empty list, as JsonReadingRules checks.
    EXPECT_EQ(read->structures.count({2, 0}), 0u);
    // The repeated layer adds to the list instead of replacing it, and the two rectangles keep the
    // order of the entries.
    ASSERT_EQ(read->structures.at({3, 0}).size(), 2u);
    EXPECT_TRUE(structures_equal(*read->structures.at({3, 0})[0], *first));
    EXPECT_TRUE(structures_equal(*read->structures.at({3, 0})[1], *second));
}

TEST_F(ComponentRecords, ModelsAreListedByLocation) {
    ErrorHandler errors;
    uint64_t model_location = 0;
    auto read = read_made_record(1, [&](VxfStream& stream) {
        const uint64_t location = stream.write_object(technology, false, errors);
        // The template argument makes this a write of a Model, since the pointer passed in has the
        // type of the test double.
        model_location = stream.write_object<Model>(std::make_shared<test_support::StoredModel>("m1"), false, errors);
        // The three zero bytes are the counts of ports, 3D ports and terminals. One model follows:
        // a name length of 1, "m" and a location. The substr(4) then drops the four map counts
        // from the empty rows, which are already written here.
        return varint(1) + "c" + varint(location) + std::string(3, '\0') + varint(1) + varint(1) + "m" +
               varint(model_location) + empty_rows().substr(4) + byte(0);
    }, errors);
    ASSERT_TRUE(read) << errors.message;
    ASSERT_TRUE(read->models.contains("m"));
    // The cast shows that the codec rebuilt the concrete class, not just some Model.
    auto* model = dynamic_cast<test_support::StoredModel*>(read->models.at("m").get());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->payload.label, "m1");
    // A location that holds another kind is refused with the component.
    ErrorHandler wrong;
    EXPECT_EQ(read_made_record(1, [&](VxfStream& stream) {
        const uint64_t location = stream.write_object(technology, false, wrong);
        // Gives the technology's location as that of the model. The location exists, so the
        // refusal must come from the kind of the record found there.
        return varint(1) + "c" + varint(location) + std::string(3, '\0') + varint(1) + varint(1) + "m" +
               varint(location) + empty_rows().substr(4) + byte(0);
    }, wrong), nullptr);
    EXPECT_TRUE(wrong.has_error());
}

TEST_F(ComponentRecords, ModelsRoundTrip) {
    auto shared = std::make_shared<test_support::StoredModel>("shared");
    auto circuit = std::make_shared<test_support::StoredLumpedModel>("lumped");
    // Two ports with different terminals, one of them the ground name, and different value pairs,
    // so swapped or lost entries would show in the comparison.
    circuit->port_map = {{"in", {"a", ground_terminal_name(), {50, 0}}}, {"out", {"b", "c", {25, 5}}}};
    auto first = std::make_shared<Component>("first", technology);
    first->set_model(shared, "optical", true, false);
    // The last flag makes the model the active electrical one, which is why the name "circuit" is
    // expected after reading.
    first->set_model(circuit, "circuit", false, true);
    auto second = std::make_shared<Component>("second", technology);
    // The same model object goes into the second component under another name, so sharing across
    // components can be checked below.
    second->set_model(shared, "m", true, true);
    for (const auto& c : {first, second})
        expect_round_trips<Component>(c, "Component", "component '" + c->name + "'", expect_same);
    // One model held by two components is one record of the stream.
    ErrorHandler errors;
    // Both components go into one stream. Sharing holds within a stream, so reading them from
    // separate ones would give two model objects.
    auto read = read_stream<Component>(write_stream<Component>({first, second}, errors), "Component", errors);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read[0] && read[1]) << errors.message;
    // Compares pointers, not contents: equal copies would pass a comparison by value but not this
    // one.
    EXPECT_EQ(read[0]->models.at("optical"), read[1]->models.at("m"));
    EXPECT_EQ(read[0]->active_electrical_model_name, "circuit");
    // In JSON each component holds its models inline.
    Store store(errors);
    const nlohmann::json object = Record<Component>::to_json(store, first, errors);
    // Models are listed by name, so "circuit" comes before "optical" although it was set second.
    ASSERT_EQ(object.at("models").size(), 2u);
    EXPECT_EQ(object.at("models")[0][0], "circuit");
    EXPECT_EQ(object.at("models")[0][1].at("base_class"), "LumpedModel");
    EXPECT_EQ(object.at("models")[1][1].at("label"), "shared");
}

TEST_F(ComponentRecords, ModelsThatCannotBeWrittenFailTheComponent) {
    auto model = std::make_shared<test_support::StoredModel>("f");
    // The double's payload can make its own writing fail, which exercises the path from a failing
    // model up to the component.
    model->payload.fail_writing = true;
    auto c = std::make_shared<Component>("c", technology);
    c->set_model(model, "m", true, true);
    EXPECT_EQ(write_error(c, true), "Error in Model serialization.");
}

TEST_F(ComponentRecords, ParametricDataThatFails) {
    auto c = std::make_shared<Component>("c", technology);
    // These data refuse to be written, so both forms must fail the whole component and not store
    // it without its parametric data.
    c->parametric_data = std::make_shared<NamedParametricData>("f", NamedParametricData::Options{.writes = false});
    EXPECT_EQ(write_error(c, false), "Error serializing component parametric data.");
    EXPECT_EQ(write_error(c, true), "Error serializing component parametric data.");
    // Replaced by data that can be written, so the failures in the loop come from reading.
    c->parametric_data = std::make_shared<NamedParametricData>("f");
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        // Lives for one pass of the loop and makes parametric data unreadable on top of the
        // fixture's own guard, which is back in force afterwards.
        const test_support::ParametricCodecGuard unreadable(NamedParametricData::Options{.reads = false});
        ErrorHandler errors;
        auto read = json ? store_round_trip<Component>(c, "Component", errors)
                         : vxf_round_trip<Component>(c, "Component", errors);
        // Data that cannot be read cost the whole component; it does not come back with that
        // member left empty.
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(errors.message, "Error parsing component parametric data.");
    }
}

TEST_F(ComponentRecords, JsonReadingRules) {
    using json_reading::Case;
    using json_reading::loads;
    using json_reading::reported;
    using json_reading::throws;
    auto cell = leaf(technology, "leaf");
    auto c = std::make_shared<Component>("c", technology);
    // Two placements of one cell at different origins, so the cases can tell index 0 from index 1.
    c->references = {place(cell), place(cell, {{100, 0}})};
    c->virtual_connections = {VirtualConnection{{c->references[0], "in", 0}, {c->references[1], "out", 0}}};
    c->virtual_nets = {{VirtualNetMember{c->references[1], "pad", 0, ""}, VirtualNetMember{nullptr, "t", 0, ""}}};
    ErrorHandler errors;
    auto document = memory();
    nlohmann::json base;
    nlohmann::json cell_json;
    {
        // The cell is written as an entry because the references in `base` look it up there. The
        // component itself is only turned into a value, which the cases change before reading it.
        Store writer(document, Store::write_mode, errors);
        writer.write_object(cell, true, errors);
        base = Record<Component>::to_json(writer, c, errors);
        cell_json = Record<Component>::to_json(writer, cell, errors);
        writer.close(errors);
    }
    ASSERT_EQ(errors.level, 0) << errors.message;
    Store store(memory(document->str()), Store::read_mode, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;

    // The cell's ports with one member of the planar port "in" changed.
    auto ports_with = [&](const char* member, const nlohmann::json& changed) {
        // Works on a copy of the list, so one case does not change the input of another. Entry 0
        // is the port "in", and its second element holds the port's members.
        nlohmann::json ports = cell_json.at("ports");
        ports[0][1][member] = changed;
        return ports.dump();
    };
    // The expected center is taken from the Port constructor and not from the literal 150 and 30,
    // so the case asks that reading a port agrees with constructing one.
    Port off_grid(Vector2i{{150, 30}}, 0.0, 0, technology->ports.at("Strip"), false, false);

    // Each case swaps members of `base` for the given JSON text, and an empty text removes the
    // member. An index of -1 becomes 18446744073709551615, the largest unsigned 64-bit value, and
    // is out of range. The layer 4294967296 is 2 to the power 32, one more than 32 bits can hold,
    // and throws.
    std::vector<Case<Component>> cases = {
        Case<Component>{{{"virtual_nets", ""}}, loads, "", [](const Component& r) { EXPECT_TRUE(r.virtual_nets.empty()); }},
        Case<Component>{{{"virtual_nets", R"([[{"terminal_name": "t"}], []])"}}, loads, "",
                        [](const Component& r) {
                            ASSERT_EQ(r.virtual_nets.size(), 2u);
                            // With only a terminal name given, the member reads as a boundary
                            // terminal: null reference, index 0 and empty port name.
                            EXPECT_EQ(r.virtual_nets[0], (std::vector<VirtualNetMember>{{nullptr, "t", 0, ""}}));
                            EXPECT_TRUE(r.virtual_nets[1].empty());
                        }},
        Case<Component>{{{"virtual_nets", R"([[{"terminal_name": "t", "reference": 7}]])"}}, reported,
                        "Net reference index out of range: 7"},
        Case<Component>{{{"virtual_nets", R"([[{"reference": 0}]])"}}, throws, "member 'virtual_nets/terminal_name' is missing"},
        Case<Component>{
            {{"virtual_connections",
              R"([[{"port_name": "a", "reference": -1, "repetition_index": 0}, {"port_name": "b", "reference": 0, "repetition_index": 0}]])"}},
            reported, "Virtual connection reference index out of range: 18446744073709551615"},
        Case<Component>{
            {{"virtual_connections",
              R"([[{"port_name": "a", "reference": 1.0, "repetition_index": 3}, {"port_name": "b", "reference": 0, "repetition_index": 0}, "ignored"]])"}},
            loads, "",
            [](const Component& r) {
                // The index 1.0 is accepted as 1, and the third element of the connection is
                // skipped. A connection with fewer than two ends throws, as the next case shows.
                ASSERT_EQ(r.virtual_connections.size(), 1u);
                EXPECT_EQ(r.virtual_connections[0].end0, (ReferencePort{r.references[1], "a", 3}));
                EXPECT_EQ(r.virtual_connections[0].end1, (ReferencePort{r.references[0], "b", 0}));
            }},
        Case<Component>{{{"virtual_connections", R"([[{"port_name": "a", "reference": 0, "repetition_index": 0}]])"}},
                        throws, ""},
        Case<Component>{{{"structures", "[[[9, 0], []]]"}}, loads, "",
                        [](const Component& r) {
                            // The layer stays as a key with an empty list, unlike an empty layer
                            // entry in a vxf record.
                            ASSERT_EQ(r.structures.count({9, 0}), 1u);
                            EXPECT_TRUE(r.structures.at({9, 0}).empty());
                        }},
        Case<Component>{{{"structures", "[[[4294967296, 0], []]]"}}, throws, ""},
        Case<Component>{{{"references", "null"}, {"virtual_connections", "[]"}, {"virtual_nets", "[]"}}, loads, "",
                        [](const Component& r) { EXPECT_TRUE(r.references.empty()); }},
        Case<Component>{{{"ports", ports_with("spec", "Nope")}}, reported, "Port spec 'Nope' not found in technology."},
        Case<Component>{{{"ports", ports_with("inverted", true)}}, throws,
                        "member 'ports/inverted': Expected integer 0 or 1."},
        Case<Component>{{{"ports", ports_with("inverted", 1)}}, loads, "",
                        [](const Component& r) { EXPECT_TRUE(r.ports.at("in")->inverted); }},
        Case<Component>{{{"ports", ports_with("input_direction", 45.123456789)}}, loads, "",
                        [](const Component& r) { EXPECT_EQ(r.ports.at("in")->input_direction, 45.123456789); }},
        Case<Component>{{{"ports", ports_with("center", nlohmann::json::array({150, 30}))}}, loads, "",
                        [&](const Component& r) { EXPECT_EQ(r.ports.at("in")->center, off_grid.center); }},
        Case<Component>{{{"ports", ports_with("spec", "Strip")}}, loads, "",
                        [&](const Component& r) { EXPECT_EQ(r.ports.at("in")->spec, r.technology->ports.at("Strip")); }},
        Case<Component>{{{"models", R"([["m", {"type": 24}]])"}}, throws, ""},
        Case<Component>{{{"models", R"([["m", {"type": 20}]])"}}, reported, "Expected type 'Model', found 'Port'."},
        Case<Component>{{{"models", R"([["m", {"type": 24, "class": "plain", "label": "j", "time_stepper": null,
                                                "properties": null}]])"}},
                        loads, "",
                        [](const Component& r) {
                            // The model is read from the members inline in the component, with no
                            // entry of its own in the store.
                            auto* model = dynamic_cast<const test_support::StoredModel*>(r.models.at("m").get());
                            ASSERT_TRUE(model);
                            EXPECT_EQ(model->payload.label, "j");
                        }},
        Case<Component>{{{"type", "25"}}, reported, "Expected type 'Component', found 'Reference'."},
        Case<Component>{{{"technology", "\"absent\""}}, reported, "Technology not found in data: absent"},
        Case<Component>{{{"properties", "{\"type\": 2}"}}, throws, ""},
    };
    // These members have no default, so leaving out any one of them throws. The member
    // virtual_nets is not listed because the first case loads without it.
    for (const char* key : {"active_electrical_model_name", "active_optical_model_name", "labels", "models", "name",
                            "parametric_data", "ports", "properties", "references", "structures", "technology",
                            "terminals", "type", "virtual_connections"})
        cases.push_back(Case<Component>{{{key, ""}}, throws, "member '" + std::string(key) + "' is missing"});
    json_reading::expect_cases<Component>(base, cases, store);
}

TEST_F(ComponentRecords, TwoObjectsUnderOneIdentifierAreAnError) {
    auto first = std::make_shared<Component>("first", technology);
    auto second = std::make_shared<Component>("second", technology);
    // Two different components claim one identifier. Storing both would let the second overwrite
    // the first, or make both references lead to one of them.
    first->trq_id = second->trq_id = "cell";
    auto top = std::make_shared<Component>("top", technology);
    top->references = {place(first), place(second)};
    EXPECT_EQ(write_error(top, true),
              "Unable to store 'Component': a different object is already stored under the identifier 'cell'.");

    // Technologies alike.
    auto other = sample_technology();
    // The two technologies come from the same function but are separate objects, and that alone
    // makes the shared identifier a conflict.
    technology->trq_id = other->trq_id = "process";
    // Without this the clash between the two components would still be there and could be reported
    // instead of the one between technologies.
    second->trq_id.clear();
    second->technology = other;
    EXPECT_EQ(write_error(top, true),
              "Unable to store 'Technology': a different object is already stored under the identifier 'process'.");

    // One object placed twice is one entry under its identifier.
    top->references = {place(first), place(first)};
    ErrorHandler errors;
    const std::string document = store_document<Component>({top}, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    Store store(memory(document), Store::read_mode, errors);
    auto read = store.read_object<Component>(top->id(), true, "Component", errors);
    ASSERT_TRUE(read) << errors.message;
    // Reading by identifier gives back the object already read for the reference, so the store
    // hands out one object per entry. The technology below follows the same rule.
    EXPECT_EQ(read->references[0]->component, store.read_object<Component>("cell", true, "Component", errors));
    EXPECT_EQ(read->technology, store.read_object<Technology>("process", true, "Technology", errors));
}

// A chain of components, each placing the next.
std::shared_ptr<Component> chain(int levels, const std::shared_ptr<Technology>& technology) {
    // Builds from the innermost component outwards, since a parent needs its child to place it.
    // For 3 levels it makes "level 3", then "level 2", and returns "level 1", the top of the
    // chain.
    auto c = std::make_shared<Component>("level " + std::to_string(levels), technology);
    for (int level = levels - 1; level > 0; --level) {
        auto parent = std::make_shared<Component>("level " + std::to_string(level), technology);
        parent->references = {place(c)};
        c = parent;
    }
    return c;
}

TEST_F(ComponentRecords, HierarchyDepthIsBounded) {
    const std::string message = "Components nested more than " + std::to_string(int(reference_nesting_limit)) +
                                " levels deep cannot be stored.";
    // Exactly at the limit, which must still work in both forms; the chain built further down has
    // one level more.
    auto deepest = chain(int(reference_nesting_limit), technology);
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "vxf");
        ErrorHandler errors;
        auto read = json ? store_round_trip<Component>(deepest, "Component", errors)
                         : vxf_round_trip<Component>(deepest, "Component", errors);
        ASSERT_TRUE(read) << errors.message;
        // Counts the top component as level 1 and follows the first reference down to the
        // component without any, so the total equals the number passed to chain.
        int levels = 1;
        for (auto c = read; !c->references.empty(); c = c->references[0]->component) ++levels;
        EXPECT_EQ(levels, int(reference_nesting_limit));
    }
    auto too_deep = chain(int(reference_nesting_limit) + 1, technology);
    // The limit is one constant and one message for both forms, so a change to it needs no edit
    // here.
    EXPECT_EQ(write_error(too_deep, false), message);
    EXPECT_EQ(write_error(too_deep, true), message);
    // What a writer would refuse a reader refuses too: the too-deep record in a stream made anyway.
    ErrorHandler write_errors;
    // The failed write has its own handler, and the bytes are used regardless, so the error
    // checked below can only come from the reader.
    const std::string bytes = write_stream<Component>({too_deep}, write_errors);
    ErrorHandler errors;
    auto read = read_stream<Component>(bytes, "Component", errors);
    // The stream still lists the component, so the result has one element, and that element is
    // null because the reader refused it.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], nullptr);
    EXPECT_EQ(errors.message, message);
}

TEST_F(ComponentRecords, DamagedDataFailsCleanly) {
    // The technology is empty, so the bytes to be damaged are mostly those of the components and
    // what they hold.
    auto cell = std::make_shared<Component>("cell", std::make_shared<Technology>());
    auto pad = rectangle(0, 0, 10, 10);
    cell->structures[{1, 0}] = {pad};
    // The terminal shares the pad with the structure list, which puts a location used twice among
    // the data.
    cell->terminals["t"] = std::make_shared<Terminal>(Layer{1, 0}, pad);
    auto c = std::make_shared<Component>("c", cell->technology);
    // References, a label, a connection, nets, a model name and parametric data follow, so damage
    // can hit nearly every row of the record.
    c->references = {place(cell), place(cell, {{5, 5}})};
    c->labels[{2, 0}] = {std::make_shared<Label>("x")};
    c->virtual_connections = {VirtualConnection{{c->references[0], "a", 1}, {c->references[1], "b", 2}}};
    c->virtual_nets = {{VirtualNetMember{c->references[0], "t", 0, "p"}, VirtualNetMember{nullptr, "t", 0, ""}}};
    c->active_optical_model_name = "m";
    c->parametric_data = std::make_shared<NamedParametricData>("f");
    expect_damage_fails_cleanly<Component>(
        c, "Component", StoreType::Component,
        [](const Component& read) {
            // Checks a component that loads in spite of the damage. It may differ from the
            // original, but the pointers that other code relies on must not be null.
            EXPECT_NE(read.technology, nullptr);
            for (const auto& reference : read.references) EXPECT_NE(reference, nullptr);
            for (const auto& connection : read.virtual_connections) {
                // The vxf writer refuses a connection end without a reference, so a reader that
                // let one through would produce a component that cannot be written again.
                EXPECT_NE(connection.end0.reference, nullptr);
                EXPECT_NE(connection.end1.reference, nullptr);
            }
        },
        1);
}

}  // namespace
}  // namespace tessel::test_component_records
