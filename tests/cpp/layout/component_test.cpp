// Components: text forms, identity, member counts, and the small helpers connectivity extraction
// keys and orders its results with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "component_member_fixtures.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"

namespace tessel::test_component {
namespace {

using component_fixtures::electrical_port;
using component_fixtures::optical_port;
using component_fixtures::port3d;

// A 10 by 10 square with its lower left corner at (x, 0), so steps of 20 in x give squares that do
// not touch.
std::shared_ptr<Rectangle> square(int64_t x) { return std::make_shared<Rectangle>(Box2i{{{x, 0}}, {{x + 10, 10}}}); }

TEST(Component, ConstructionStartsEmpty) {
    // A null technology is accepted, and most tests here build their components that way.
    const Component component("", nullptr);
    EXPECT_EQ(component.name, "");
    EXPECT_EQ(component.trq_id, "");
    EXPECT_EQ(component.store_type, StoreType::Component);
    EXPECT_TRUE(component.references.empty() && component.structures.empty() && component.labels.empty());
    EXPECT_TRUE(component.ports.empty() && component.ports3d.empty() && component.terminals.empty());
    EXPECT_TRUE(component.models.empty() && component.virtual_connections.empty() && component.virtual_nets.empty());
    EXPECT_EQ(component.active_optical_model_name, "");
    EXPECT_EQ(component.active_electrical_model_name, "");
    EXPECT_EQ(component.parametric_data, nullptr);
    // The placeholder is made only for display; the stored name stays empty, as checked above.
    EXPECT_EQ(component.to_string(false), "Unnamed Component");
}

TEST(Component, TextForms) {
    auto technology = std::make_shared<Technology>();
    technology->name = "Tech";
    // The last two fields are the results of to_string(true) and to_string(false). The long form
    // embeds the technology's own long form, or None without one, and shows an empty name as a
    // pair of quotes; the short form ignores the technology and replaces an empty name.
    struct Case {
        std::string name;
        std::shared_ptr<Technology> technology;
        std::string repr, str;
    } cases[] = {
        {"MZI", technology, "Component(name=\"MZI\", technology=" + technology->to_string(true) + ")", "Component \"MZI\""},
        {"", technology, "Component(name=\"\", technology=" + technology->to_string(true) + ")", "Unnamed Component"},
        {"MZI", nullptr, "Component(name=\"MZI\", technology=None)", "Component \"MZI\""},
        // The name goes in as stored, quotes and all.
        {"a\"b", nullptr, "Component(name=\"a\"b\", technology=None)", "Component \"a\"b\""},
    };
    for (const Case& c : cases) {
        const Component component(c.name, c.technology);
        EXPECT_EQ(component.to_string(true), c.repr);
        EXPECT_EQ(component.to_string(false), c.str);
    }
}

// A non-empty trq_id hides the identity text but does not replace it. Clearing it brings back the
// same text as before, so the identity must not be drawn anew along the way.
TEST(Component, IdentifierTextFollowsTrqId) {
    Component component("C", nullptr);
    const std::string drawn = component.id();
    ASSERT_EQ(drawn.size(), 36u);
    EXPECT_EQ(drawn, identity_text(component.identity()));
    component.trq_id = "trq-17";
    EXPECT_EQ(component.id(), "trq-17");
    component.trq_id.clear();
    EXPECT_EQ(component.id(), drawn);
    // Asked twice on purpose: reading the id must not change it.
    EXPECT_EQ(component.id(), drawn);
}

// The argument picks the electrical count when true and the optical count when false.
TEST(Component, CountPortsByClassification) {
    Component component("C", nullptr);
    EXPECT_EQ(component.count_ports(false), 0u);
    EXPECT_EQ(component.count_ports(true), 0u);
    component.ports3d["F0"] = port3d();
    component.ports3d["F1"] = port3d(100);
    component.ports["E"] = electrical_port();
    component.ports["O"] = optical_port();
    // 3D ports count as optical.
    EXPECT_EQ(component.count_ports(false), 3u);
    // Only "E" is electrical. The three optical ones above are "O" and the two 3D ports.
    EXPECT_EQ(component.count_ports(true), 1u);
}

TEST(Component, StructureAndLabelCountsAreOfThisComponentOnly) {
    auto inner = std::make_shared<Component>("inner", nullptr);
    // The referenced component has two structures and a label, so a count that followed references
    // would give 2 and 1 instead of the zeros expected below.
    inner->structures[{1, 0}] = {square(0), square(20)};
    inner->labels[{1, 0}] = {std::make_shared<Label>("x")};
    Component outer("outer", nullptr);
    outer.references.push_back(std::make_shared<Reference>(inner));
    EXPECT_EQ(outer.structure_count(), 0u);
    EXPECT_EQ(outer.label_count(), 0u);
    outer.structures[{1, 0}] = {square(0)};
    outer.structures[{2, 5}] = {square(0), square(20), square(40)};
    // A layer that is present but has no structures adds nothing: 1 + 3 + 0 makes the 4 expected
    // below.
    outer.structures[{3, 0}] = {};
    outer.labels[{7, 0}] = {std::make_shared<Label>("a"), std::make_shared<Label>("b")};
    EXPECT_EQ(outer.structure_count(), 4u);
    EXPECT_EQ(outer.label_count(), 2u);
}

TEST(ConnectivityHelpers, WriteLayer) {
    struct Case {
        Layer layer;
        // The last case is the largest 32-bit value, which must print as unsigned and not as -1.
        std::string text;
    } cases[] = {{{1, 0}, "(1, 0)"}, {{0, 3}, "(0, 3)"}, {{4294967295u, 4294967295u}, "(4294967295, 4294967295)"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        // Text already in the stream shows that the function appends to it.
        out << "L";
        // The same stream must come back, so that calls can be chained.
        EXPECT_EQ(&write_layer(out, c.layer), &out);
        EXPECT_EQ(out.str(), "L" + c.text);
    }
}

// These bytes are compared as cache keys, so the layout has to stay exact: integers take eight
// bytes with the lowest first, and strings are preceded by their length.
TEST(ConnectivityHelpers, CacheKeyBytes) {
    std::string key;
    append_key_u64(key, 0x0102030405060708u);
    EXPECT_EQ(key, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));

    key.clear();
    append_key_string(key, "ab");
    // The length prefix keeps joined strings apart: "ab" then "c" gives other bytes than "a" then
    // "bc".
    EXPECT_EQ(key, std::string("\x02\0\0\0\0\0\0\0ab", 10));
    key.clear();
    // The explicit size is needed here and in the expected values, as a plain literal would end at
    // its first zero byte. The zero must count as content, giving a length of 1.
    append_key_string(key, std::string("\0", 1));
    EXPECT_EQ(key, std::string("\x01\0\0\0\0\0\0\0\0", 9));
    key.clear();
    append_key_string(key, "");
    EXPECT_EQ(key, std::string(8, '\0'));

    // Existing content must stay in front, since keys are built up by repeated appending.
    key = "k";
    append_key_layer(key, {1, 0});
    // Layer and datatype are each widened to eight bytes, so a layer always adds 16.
    EXPECT_EQ(key, "k" + std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    key.clear();
    append_key_layer(key, {0xFFFFFFFFu, 2});
    // Widening fills the upper four bytes with zeros and not with copies of the top bit.
    EXPECT_EQ(key, std::string("\xFF\xFF\xFF\xFF\0\0\0\0\x02\0\0\0\0\0\0\0", 16));
}

TEST(ConnectivityHelpers, NetTerminalOrder) {
    // The largest 64-bit value stands for the boundary, so comparing instance numbers puts it
    // after every real instance.
    constexpr uint64_t boundary = std::numeric_limits<uint64_t>::max();
    // In increasing order: plain terminals by instance (the boundary last) and name, then terminals
    // of ports by instance, terminal name and port name.
    const std::vector<NetTerminalKey> ordered = {
        {0, "a", "", false},         {0, "b", "", false},        {7, "a", "", false},
        {boundary, "a", "", false},  {0, "a", "p", true},        {0, "a", "q", true},
        {0, "b", "a", true},         {3, "a", "a", true},        {boundary, "a", "a", true},
    };
    // Compares each entry with every other and with itself, 81 pairs in all. Besides the order,
    // this shows that no entry is less than itself and that no two are less than each other, which
    // sorting and ordered containers require.
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(net_terminal_less(ordered[i], ordered[j]), i < j) << i << " " << j;
    // The port name of a plain terminal takes no part.
    EXPECT_FALSE(net_terminal_less({0, "a", "x", false}, {0, "a", "y", false}));
    // Neither is less in either direction, so the two keys count as equivalent.
    EXPECT_FALSE(net_terminal_less({0, "a", "y", false}, {0, "a", "x", false}));
}

// Centres compare by x, then y, then z, and a later coordinate matters only when the earlier ones
// are equal. In the last planar case x = 100 against 0 decides, although y = -900 is smaller than
// 900.
TEST(ConnectivityHelpers, PortOrdersByCentre) {
    struct Case {
        Vector2i a, b;
        bool less;
    } planar[] = {
        {{{-100, 500}}, {{0, 0}}, true},
        {{{0, -100}}, {{0, 0}}, true},
        {{{0, 0}}, {{0, 0}}, false},
        {{{100, -900}}, {{0, 900}}, false},
    };
    for (const Case& c : planar) {
        EXPECT_EQ(port_center_less(optical_port(c.a[0], c.a[1]), optical_port(c.b[0], c.b[1])), c.less);
    }
    // In the last case y = 100 against 0 decides, although z is smaller on the left.
    struct Case3 {
        Vector3i a, b;
        bool less;
    } spatial[] = {
        {{{-100, 500, 500}}, {{0, 0, 0}}, true},
        {{{0, -100, 500}}, {{0, 0, 0}}, true},
        {{{0, 0, -100}}, {{0, 0, 0}}, true},
        {{{0, 0, 0}}, {{0, 0, 0}}, false},
        {{{0, 100, -500}}, {{0, 0, 500}}, false},
    };
    for (const Case3& c : spatial) {
        EXPECT_EQ(port3d_center_less(port3d(c.a[0], c.a[1], c.a[2]), port3d(c.b[0], c.b[1], c.b[2])), c.less);
    }
    // Names and kinds take no part: equal centres are equivalent.
    EXPECT_FALSE(port_center_less(electrical_port(), optical_port()));
    EXPECT_FALSE(port_center_less(optical_port(), electrical_port()));
}

// The lookup puts its two layers in increasing order before searching, so (2, 0) with (1, 5) finds
// the stored (1, 5), (2, 0). Whoever fills the set must store each pair smaller layer first.
TEST(ConnectivityHelpers, LayerPairLookupIsUnordered) {
    const std::set<std::pair<Layer, Layer>> pairs = {{{1, 5}, {2, 0}}, {{3, 0}, {3, 0}}, {{4, 1}, {4, 0}}};
    struct Case {
        Layer a, b;
        bool contained;
    } cases[] = {
        {{2, 0}, {1, 5}, true},
        {{1, 5}, {2, 0}, true},
        {{3, 0}, {3, 0}, false},  // a layer is no pair with itself, even when stored so
        {{1, 5}, {2, 1}, false},
        {{4, 0}, {4, 1}, false},  // stored larger first, so never found
    };
    for (const Case& c : cases) EXPECT_EQ(layer_pair_set_contains(pairs, c.a, c.b), c.contained);
}

}  // namespace
}  // namespace tessel::test_component
