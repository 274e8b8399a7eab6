// Loading the components and technologies of current-version streams: explicit entries or all
// records, names, lookups by name and version, failures and streams being written.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "component_fixtures.hpp"
#include "record_helpers.hpp"

namespace tessel::test_vxf_stream_loading {
namespace {

using component_fixtures::hierarchy;
using component_fixtures::leaf;
using component_fixtures::ReadableComponents;
using record_helpers::RawRecord;
using technology_fixtures::sample_technology;
using test_support::memory;

using Names = std::set<std::string>;
using Pairs = std::set<std::pair<std::string, std::string>>;

class VxfStreamLoading : public ReadableComponents {
protected:
    std::shared_ptr<Technology> technology = sample_technology();

    std::shared_ptr<Technology> named_technology(const std::string& name, const std::string& version) {
        auto t = std::make_shared<Technology>();
        t->name = name;
        t->version = version;
        return t;
    }
};

// A stream holding `objects` written explicitly, in order, opened for reading.
template <typename... Objects>
std::shared_ptr<VxfStream> stream_of(ErrorHandler& errors, const Objects&... objects) {
    auto bytes = memory();
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        (stream.write_object(objects, true, errors), ...);
        stream.close(errors);
    }
    return std::make_shared<VxfStream>(memory_reader(bytes->str()), errors);
}

template <typename K>
std::vector<std::string> names_of(const std::vector<std::shared_ptr<K>>& objects) {
    std::vector<std::string> names;
    for (const auto& object : objects) names.push_back(object->name);
    return names;
}

TEST_F(VxfStreamLoading, ExplicitEntriesOrEveryRecord) {
    ErrorHandler errors;
    auto other = named_technology("Other", "1.0");
    auto stream = stream_of(errors, hierarchy(technology), other);
    ASSERT_EQ(errors.level, 0) << errors.message;

    // Explicit entries in the order written; every record by location, so dependencies first.
    const auto top = stream->load_components(true, errors);
    EXPECT_EQ(names_of(top), std::vector<std::string>{"top"});
    const auto all = stream->load_components(false, errors);
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"leaf", "mid", "top"}));
    EXPECT_EQ(names_of(stream->load_technologies(true, errors)), std::vector<std::string>{"Other"});
    const auto technologies = stream->load_technologies(false, errors);
    EXPECT_EQ(names_of(technologies), (std::vector<std::string>{"Sample", "Other"}));
    ASSERT_EQ(errors.level, 0) << errors.message;

    // Each record is read once: every load hands out the same objects, shared as in the original.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], top[0]);
    EXPECT_EQ(top[0]->references[0]->component, all[1]);
    EXPECT_EQ(all[1]->references[0]->component, all[0]);
    EXPECT_EQ(all[0]->technology, technologies[0]);
    EXPECT_EQ(stream->load_component("mid", errors), std::vector<std::shared_ptr<Component>>{all[1]});

    EXPECT_EQ(stream->component_names(true, errors), Names{"top"});
    EXPECT_EQ(stream->component_names(false, errors), (Names{"leaf", "mid", "top"}));
    EXPECT_EQ(stream->technology_names(true, errors), (Pairs{{"Other", "1.0"}}));
    EXPECT_EQ(stream->technology_names(false, errors), (Pairs{{"Other", "1.0"}, {"Sample", "2.0"}}));
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(VxfStreamLoading, NamesakesAndDependencies) {
    ErrorHandler errors;
    auto first = std::make_shared<Component>("twin", technology);
    auto second = std::make_shared<Component>("twin", technology);
    second->structures[{2, 0}] = {component_fixtures::rectangle(0, 0, 10, 10)};
    auto holder = std::make_shared<Component>("holder", technology);
    holder->references = {component_fixtures::place(leaf(technology, "inner"))};
    auto stream = stream_of(errors, first, holder, second);
    ASSERT_EQ(errors.level, 0) << errors.message;

    // Two explicit components of one name are one name, and a lookup by name returns both.
    EXPECT_EQ(stream->component_names(true, errors), (Names{"holder", "twin"}));
    const auto twins = stream->load_component("twin", errors);
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_NE(twins[0], twins[1]);
    EXPECT_TRUE(twins[0]->structures.empty());
    EXPECT_EQ(twins[1]->structures.size(), 1u);
    // A lookup by name looks at every record, also those written only as dependencies.
    const auto inner = stream->load_component("inner", errors);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], stream->load_component("holder", errors).at(0)->references[0]->component);
    EXPECT_TRUE(stream->load_component("absent", errors).empty());
    EXPECT_TRUE(stream->load_component("Twin", errors).empty());
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(VxfStreamLoading, TechnologiesByNameAndVersion) {
    ErrorHandler errors;
    auto a1 = named_technology("A", "1");
    auto a2 = named_technology("A", "2");
    auto b1 = named_technology("B", "1");
    auto a1_again = named_technology("A", "1");
    auto user = std::make_shared<Component>("user", technology);
    auto stream = stream_of(errors, a1, a2, user, b1, a1_again);
    ASSERT_EQ(errors.level, 0) << errors.message;

    EXPECT_EQ(stream->technology_names(true, errors), (Pairs{{"A", "1"}, {"A", "2"}, {"B", "1"}}));
    struct Case {
        std::string name;
        std::string version;
        std::size_t found;
    };
    const std::vector<Case> cases = {
        {"A", "1", 2}, {"A", "2", 1}, {"B", "1", 1}, {"B", "2", 0}, {"a", "1", 0}, {"A", "", 0},
        // Written only as the component's dependency.
        {"Sample", "2.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.version);
        const auto found = stream->load_technology(c.name, c.version, errors);
        ASSERT_EQ(found.size(), c.found);
        for (const auto& t : found) EXPECT_TRUE(t->name == c.name && t->version == c.version);
    }
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(VxfStreamLoading, FirstFailingComponentEmptiesTheResult) {
    ErrorHandler written;
    auto good = std::make_shared<Component>("good", technology);
    // A component record whose technology location is 0.
    auto bad = std::make_shared<RawRecord>(StoreType::Component, 1, record_helpers::varint(3) + "bad" + '\0');
    auto stream = stream_of(written, good, bad);
    ASSERT_EQ(written.level, 0) << written.message;
    const uint64_t good_location = stream->explicit_list().at(0).first;

    ErrorHandler errors;
    EXPECT_TRUE(stream->load_components(true, errors).empty());
    EXPECT_EQ(errors.message, "Technology required, but no location provided. Invalid vxf file.");
    // The component read before the failure stays loaded.
    ErrorHandler later;
    EXPECT_NE(stream->read_object<Component>(good_location, true, "Component", later), nullptr);
    EXPECT_EQ(later.level, 0) << later.message;

    ErrorHandler names;
    EXPECT_TRUE(stream->component_names(true, names).empty());
    EXPECT_EQ(names.level, ErrorHandler::error_level);
}

TEST_F(VxfStreamLoading, StreamsBeingWrittenLoadNothing) {
    auto bytes = memory();
    ErrorHandler errors;
    VxfStream stream(bytes, VxfStream::write_mode, errors);
    stream.write_object(std::make_shared<Component>("c", technology), true, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    const std::string component = "VxfStream in write mode: cannot load component from it.";
    const std::string technology_message = "VxfStream in write mode: cannot load technology from it.";
    struct Case {
        const char* label;
        std::function<bool(ErrorHandler&)> load;  // true when the result is empty
        std::string message;
    };
    const std::vector<Case> cases = {
        {"explicit components", [&](ErrorHandler& e) { return stream.load_components(true, e).empty(); }, component},
        {"all components", [&](ErrorHandler& e) { return stream.load_components(false, e).empty(); }, component},
        {"component by name", [&](ErrorHandler& e) { return stream.load_component("c", e).empty(); }, component},
        {"component names", [&](ErrorHandler& e) { return stream.component_names(true, e).empty(); }, component},
        {"explicit technologies", [&](ErrorHandler& e) { return stream.load_technologies(true, e).empty(); },
         technology_message},
        {"technology by name", [&](ErrorHandler& e) { return stream.load_technology("Sample", "2.0", e).empty(); },
         technology_message},
        {"technology names", [&](ErrorHandler& e) { return stream.technology_names(false, e).empty(); },
         technology_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ErrorHandler load_errors;
        EXPECT_TRUE(c.load(load_errors));
        EXPECT_EQ(load_errors.message, c.message);
    }
    stream.close(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST_F(VxfStreamLoading, EmptyStreamLoadsNothingWithoutMessage) {
    ErrorHandler errors;
    auto stream = stream_of(errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    for (bool only_explicit : {true, false}) {
        EXPECT_TRUE(stream->load_components(only_explicit, errors).empty());
        EXPECT_TRUE(stream->load_technologies(only_explicit, errors).empty());
        EXPECT_TRUE(stream->component_names(only_explicit, errors).empty());
        EXPECT_TRUE(stream->technology_names(only_explicit, errors).empty());
    }
    EXPECT_TRUE(stream->load_component("c", errors).empty());
    EXPECT_TRUE(stream->load_technology("Sample", "2.0", errors).empty());
    EXPECT_EQ(errors.level, 0) << errors.message;
}

}  // namespace
}  // namespace tessel::test_vxf_stream_loading
