// Extraction through the connectivity cache (hits, replayed warnings, keys of the options, failed
// keys and extraction errors) and `extract_connectivity`: its warnings, their order, and members
// resolved to references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../layout/port_fixtures.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/reference.hpp"

namespace tessel::test_cached_extraction {
namespace {

using namespace circuit_fixtures;

// Small hand-built components go through `cached_extract_nets` and `extract_connectivity`, and the
// tests compare the returned results, the texts left in an `ErrorHandler` and the number of
// entries in the connectivity cache. A repeated pointer means the stored result was found; a
// different pointer with equal nets means the component was extracted again. The caches are shared
// by the whole process, so the fixture empties them around each test and the entry counts start
// from zero. The later tests check the layer around the cache, which adds warnings of its own to
// the stored ones and turns reference ordinals into references.
const Layer metal{1, 0};
const Layer via{2, 0};
const Layer poly{3, 0};

// The expected texts are compared whole, so a change in the wording or punctuation of a message
// must be made here too.
const std::string no_conductive_layers =
    "Electrical connectivity extraction found no conductive layers. Declare them in 'LayerSpec.conductive' or pass "
    "'conductive_layers' explicitly.";
// Extraction itself raises this one, so it is stored with the result and has to be replayed on a
// hit.
const std::string bridge_warning =
    "Terminal probe 'bridge' touches multiple disconnected conductor islands and will be ignored.";
// This text depends on the names used below: the component must be called "top" and the terminal
// "lone". It comes from `extract_connectivity`; the result of `cached_extract_nets` does not carry
// it.
const std::string lone_dangling = "Terminal 'lone' from component 'top' is dangling: it forms a net with no other terminal.";

// Every test starts and ends with empty caches of the default capacity.
class CachedExtraction : public testing::Test {
protected:
    // Both steps are needed because the cache outlives a test: a smaller capacity left behind
    // could drop entries that a test expects to find, and leftover entries would upset the exact
    // counts.
    void SetUp() override {
        connectivity_cache.set_capacity(64);
        clear_netlist_caches();
    }
    void TearDown() override { clear_netlist_caches(); }
};

// Two separate wires on metal: "a1" and "a2" share the lower one, "bridge" touches both (the
// extraction warns and drops it), "lone" sits over nothing.
std::shared_ptr<Component> two_wires(std::shared_ptr<Technology> t = technology({{metal, true}})) {
    auto top = component("top", std::move(t));
    add_rectangle(*top, metal, box(0, 0, 1000, 100));
    add_rectangle(*top, metal, box(0, 300, 1000, 400));
    add_terminal(*top, "a1", metal, box(0, 0, 100, 100));
    add_terminal(*top, "a2", metal, box(900, 0, 1000, 100));
    // It spans y from 0 to 400, so it crosses the gap between the lower wire (0 to 100) and the
    // upper one (300 to 400) without joining them.
    add_terminal(*top, "bridge", metal, box(400, 0, 500, 400));
    add_terminal(*top, "lone", metal, box(5000, 5000, 5100, 5100));
    return top;
}

// The ordinal -1 marks a terminal of the component itself; members that come from a reference
// carry its position in `references` instead.
NetMember own(const std::string& terminal) { return NetMember{-1, terminal, 0, ""}; }

TEST_F(CachedExtraction, SecondCallIsAHitThatReplaysTheSameWarnings) {
    auto top = two_wires();
    const ConnectivityOptions options;
    ErrorHandler first;
    bool key_failed = false;
    auto result = cached_extract_nets(*top, options, first, true, &key_failed);
    ASSERT_TRUE(result);
    EXPECT_FALSE(key_failed);
    EXPECT_EQ(first.level, ErrorHandler::warning_level);
    EXPECT_EQ(first.warnings, std::vector<std::string>{bridge_warning});
    // The warnings are kept in the result as well as raised, since a later hit has no extraction
    // to raise them.
    EXPECT_EQ(result->warnings, first.warnings);
    // The upper wire gives no net: "bridge" was its one terminal and has been dropped. "lone"
    // touches no conductor but still forms a net of one member.
    EXPECT_EQ(result->nets, (std::vector<Net>{{own("a1"), own("a2")}, {own("lone")}}));
    EXPECT_TRUE(result->net_conductors.empty());
    EXPECT_EQ(netlist_cache_sizes().first, 1u);

    ErrorHandler second;
    // The comparison is between shared pointers, so it passes for the very object stored by the
    // first call and not for an equal copy.
    EXPECT_EQ(cached_extract_nets(*top, options, second, true, &key_failed), result);
    EXPECT_EQ(second.warnings, first.warnings);
    EXPECT_EQ(netlist_cache_sizes().first, 1u);

    // Without replay the caller hears nothing; a caller already holding an error hears nothing either.
    ErrorHandler quiet;
    EXPECT_EQ(cached_extract_nets(*top, options, quiet, false, nullptr), result);
    EXPECT_EQ(quiet.level, ErrorHandler::none);
    ErrorHandler failed;
    failed.error("earlier");
    // An error already held silences the replay but does not stop the lookup: the stored result is
    // still returned.
    EXPECT_EQ(cached_extract_nets(*top, options, failed, true, nullptr), result);
    EXPECT_TRUE(failed.warnings.empty());
    EXPECT_EQ(failed.message, "earlier");
    EXPECT_FALSE(key_failed);
}

// A caller that formed the key already (a netlist keys both analyses in one walk) must meet the
// entries of callers that let it be formed, both ways round.
TEST_F(CachedExtraction, AKeyFormedByTheCallerFindsTheSameEntry) {
    auto top = two_wires();
    const ConnectivityOptions options = options_with_layers({metal});
    std::string key;
    ASSERT_TRUE(hierarchy_cache_key(*top, key, true));
    // The order is part of the key: first the bytes of the hierarchy, then those of the options.
    // The reverse order would give another key and miss the entries formed inside
    // `cached_extract_nets`.
    append_connectivity_option_key(key, options);

    ErrorHandler first;
    auto stored = cached_extract_nets(key, *top, options, first, true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(first.warnings, std::vector<std::string>{bridge_warning});
    ErrorHandler second;
    bool key_failed = false;
    EXPECT_EQ(cached_extract_nets(*top, options, second, true, &key_failed), stored);
    EXPECT_EQ(second.warnings, first.warnings);
    EXPECT_EQ(netlist_cache_sizes().first, 1u);

    // Without this the second direction would find the entry stored above and prove nothing about
    // an entry whose key was formed by the call itself.
    clear_netlist_caches();
    auto formed = cached_extract_nets(*top, options, second, false, &key_failed);
    ErrorHandler quiet;
    EXPECT_EQ(cached_extract_nets(key, *top, options, quiet, false), formed);
    EXPECT_EQ(quiet.level, ErrorHandler::none);
    EXPECT_FALSE(key_failed);
}

TEST_F(CachedExtraction, ExtractionErrorsAreCopiedAndNothingIsCached) {
    auto top = two_wires();
    ConnectivityOptions options = options_with_layers({metal});
    options.device_layers = SortedLayerSet{metal};  // a layer both conducts and marks devices
    ErrorHandler direct;
    ExtractionResult scratch;
    // Extracting directly supplies the expected error text, so the checks below follow the
    // extraction's own wording without spelling it out.
    extract_nets(scratch, *top, options, direct, false);
    ASSERT_TRUE(direct.has_error());

    ErrorHandler errors;
    EXPECT_EQ(cached_extract_nets(*top, options, errors, true, nullptr), nullptr);
    EXPECT_EQ(errors.message, direct.message);
    EXPECT_TRUE(errors.warnings.empty());
    // A failed extraction leaves no entry, so a later call with the same options extracts and
    // fails again instead of finding an empty result.
    EXPECT_EQ(netlist_cache_sizes().first, 0u);
    // The first error wins.
    ErrorHandler held;
    held.error("earlier");
    EXPECT_EQ(cached_extract_nets(*top, options, held, true, nullptr), nullptr);
    EXPECT_EQ(held.message, "earlier");
    // A reference cycle fails the key and then the extraction.
    auto a = component("A", technology({{metal, true}}));
    // The component now owns a reference to itself, so walking the hierarchy never reaches a leaf.
    add_reference(*a, a);
    bool key_failed = false;
    ErrorHandler cyclic;
    EXPECT_EQ(cached_extract_nets(*a, ConnectivityOptions{}, cyclic, true, &key_failed), nullptr);
    EXPECT_TRUE(key_failed);
    EXPECT_TRUE(cyclic.has_error());
    // The component holds itself through its reference; without breaking that loop its use count
    // would never fall to zero and it would outlive the test.
    a->references.clear();
}

TEST_F(CachedExtraction, WithoutAKeyEveryCallExtractsAgain) {
    auto top = two_wires();
    // A 3D port whose stored form cannot be written leaves the tree without a key.
    auto mode = std::make_shared<FiberMode>(
        std::vector<FiberMode::Entry>{{hierarchy_fixtures::rectangle(0, 0, 100, 100),
                                       std::make_shared<test_support::NamedMedium>("")}},
        Vector2i{{1000, 1000}}, Vector2i{{-1000, 1000}}, 1.45, 1, 0, Polarization::te);
    top->ports3d["fiber"] = std::make_shared<Port3D>(Vector3i{{0, 0, 0}}, Vector3d{{0, 0, 1}}, mode);
    std::string key;
    // This is the precondition for the rest: if the tree could be keyed, the calls below would
    // share one entry and the test would no longer cover the path without a key.
    ASSERT_FALSE(hierarchy_cache_key(*top, key, true));

    bool key_failed = false;
    ErrorHandler first;
    auto one = cached_extract_nets(*top, ConnectivityOptions{}, first, true, &key_failed);
    ASSERT_TRUE(one);
    EXPECT_TRUE(key_failed);
    EXPECT_FALSE(first.has_error());  // the key's own failure is never reported
    EXPECT_EQ(first.warnings, std::vector<std::string>{bridge_warning});
    ErrorHandler second;
    auto two = cached_extract_nets(*top, ConnectivityOptions{}, second, true, nullptr);
    ASSERT_TRUE(two);
    // Two objects with equal nets show that the second call did the work again.
    EXPECT_NE(one, two);
    EXPECT_EQ(two->nets, one->nets);
    EXPECT_EQ(second.warnings, first.warnings);
    EXPECT_EQ(netlist_cache_sizes().first, 0u);

    // The flag is never reset by a call that keys.
    auto keyable = two_wires();
    // `key_failed` is still true from the first keyless call. Since a successful key leaves it
    // alone, a caller can pass one flag through several calls and learn whether any of them failed
    // to key.
    cached_extract_nets(*keyable, ConnectivityOptions{}, second, true, &key_failed);
    EXPECT_TRUE(key_failed);
    // The one entry belongs to `keyable`; the two calls on `top` added none.
    EXPECT_EQ(netlist_cache_sizes().first, 1u);
}

TEST_F(CachedExtraction, EveryOptionFieldEntersTheKey) {
    auto top = two_wires(technology({{metal, true}, {via, true}, {{9, 0}, false, true}}, {{metal, via}}));
    // Neither component is placed in `top`, so naming them in the options cannot change its nets.
    // Their cases must get entries of their own all the same, because the key looks at the options
    // and not at their effect.
    auto boxed = component("boxed");
    auto conductive = component("conductive");
    struct Case {
        const char* name;
        std::function<void(ConnectivityOptions&)> set;
    };
    // The "present and empty" cases set an optional to an empty set, which differs from leaving it
    // unset as "defaults" does: unset falls back to the technology, empty is an explicit choice. A
    // key that wrote just the number of layers would give 0 for both and mix them up.
    const Case cases[] = {
        {"defaults", [](ConnectivityOptions&) {}},
        {"conductive layers present and empty", [](ConnectivityOptions& o) { o.conductive_layers.emplace(); }},
        {"conductive layers", [](ConnectivityOptions& o) { o.conductive_layers = SortedLayerSet{metal}; }},
        {"connected layers present and empty", [](ConnectivityOptions& o) { o.connected_layers.emplace(); }},
        {"connected layers", [](ConnectivityOptions& o) { o.connected_layers = LayerPairSet{{metal, poly}}; }},
        {"device layers present and empty", [](ConnectivityOptions& o) { o.device_layers.emplace(); }},
        {"device layers", [](ConnectivityOptions& o) { o.device_layers = SortedLayerSet{poly}; }},
        {"excluded layers", [](ConnectivityOptions& o) { o.excluded_layers = {via}; }},
        {"excluded connections", [](ConnectivityOptions& o) { o.excluded_layer_connections = {{metal, via}}; }},
        {"no abutment", [](ConnectivityOptions& o) { o.connect_by_abutment = false; }},
        {"black box", [&](ConnectivityOptions& o) { o.black_boxes = {boxed}; }},
        {"conductive component", [&](ConnectivityOptions& o) { o.conductive_components = {conductive}; }},
        {"black box and conductive component swapped",
         [&](ConnectivityOptions& o) {
             o.black_boxes = {conductive};
             o.conductive_components = {boxed};
         }},
    };
    std::vector<std::shared_ptr<const ExtractionResult>> results;
    for (const Case& c : cases) {
        ConnectivityOptions options;
        c.set(options);
        ErrorHandler errors;
        results.push_back(cached_extract_nets(*top, options, errors, false, nullptr));
        ASSERT_TRUE(results.back()) << c.name << ": " << errors.message;
        // The count must grow by one with each case. If the third option set produced the key of
        // an earlier one, the cache would still hold two entries while `results` holds three.
        EXPECT_EQ(netlist_cache_sizes().first, results.size()) << c.name;
    }
    // Asked again, each option set finds its own entry.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ConnectivityOptions options;
        cases[i].set(options);
        ErrorHandler errors;
        // A second pass with freshly built options shows that the key depends on their contents,
        // and that no later case has overwritten an earlier entry. The cache must be able to hold
        // the entries of all cases at once.
        EXPECT_EQ(cached_extract_nets(*top, options, errors, false, nullptr), results[i]) << cases[i].name;
    }
    EXPECT_EQ(netlist_cache_sizes().first, std::size(cases));
}

TEST_F(CachedExtraction, ComponentSetsEnterTheKeyWhateverTheirOrder) {
    auto top = two_wires();
    std::vector<std::shared_ptr<Component>> boxes;
    for (int i = 0; i < 16; ++i) boxes.push_back(component("box" + std::to_string(i)));
    ConnectivityOptions forward;
    ConnectivityOptions backward;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The same 16 components go into both option objects, in ascending order for one and
        // descending for the other. The two sets of each object are filled in opposite directions.
        forward.black_boxes.insert(boxes[i]);
        backward.black_boxes.insert(boxes[boxes.size() - 1 - i]);
        forward.conductive_components.insert(boxes[boxes.size() - 1 - i]);
        backward.conductive_components.insert(boxes[i]);
    }
    // Vectors record the order in which each set iterates; comparing the sets themselves would
    // ignore it.
    const std::vector<std::shared_ptr<Component>> order_forward(forward.black_boxes.begin(), forward.black_boxes.end());
    const std::vector<std::shared_ptr<Component>> order_backward(backward.black_boxes.begin(), backward.black_boxes.end());
    ASSERT_NE(order_forward, order_backward);  // the sets really iterate differently
    ErrorHandler errors;
    auto result = cached_extract_nets(*top, forward, errors, false, nullptr);
    ASSERT_TRUE(result);
    // Finding the same entry shows that the key does not follow iteration order. If it did, equal
    // options could miss each other's results and fill the cache with duplicates.
    EXPECT_EQ(cached_extract_nets(*top, backward, errors, false, nullptr), result);
    EXPECT_EQ(netlist_cache_sizes().first, 1u);
}

// The bytes the options add after the hierarchy key, spelt out field by field.
struct OptionBytes {
    // The methods append to this string and return the object, so a chain of calls reads in the
    // order of the bytes in the key.
    std::string s;
    OptionBytes& flag(bool v) {
        s.push_back(v ? 1 : 0);
        return *this;
    }
    OptionBytes& u64(uint64_t v) {
        // The key's own append functions write numbers and layers, so the test fixes the order of
        // the fields and leaves the encoding of each value to them.
        append_key_u64(s, v);
        return *this;
    }
    OptionBytes& layer(const Layer& l) {
        append_key_layer(s, l);
        return *this;
    }
};

// Components enter the option bytes by address and not by content, widened to 64 bits whatever the
// size of a pointer.
uint64_t address(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

TEST_F(CachedExtraction, StoredResultsAreFoundUnderTheHierarchyKeyAndTheOptionBytes) {
    auto top = two_wires();
    auto boxed = component("boxed");
    auto c1 = component("c1");
    auto c2 = component("c2");
    ConnectivityOptions options;
    // The layers are given as via, metal on purpose: the set sorts them, and the expected bytes
    // below list metal first.
    options.conductive_layers = SortedLayerSet{via, metal};
    options.connected_layers = LayerPairSet{{metal, via}};
    options.device_layers = SortedLayerSet{{9, 0}};
    options.excluded_layers = {{4, 0}};
    options.excluded_layer_connections = {{metal, {4, 0}}};
    options.connect_by_abutment = false;
    options.black_boxes = {boxed};
    options.conductive_components = {c1, c2};

    std::string key;
    ASSERT_TRUE(hierarchy_cache_key(*top, key, true));
    OptionBytes bytes;
    // The three optional fields each start with a presence byte, then a count, then their layers.
    // Here that is 1, 2, metal, via; an unset field is told from an empty one by the presence
    // byte.
    bytes.flag(true).u64(2).layer(metal).layer(via);
    // The count is of pairs, not layers: one pair, followed by its two layers.
    bytes.flag(true).u64(1).layer(metal).layer(via);
    bytes.flag(true).u64(1).layer({9, 0});
    // The excluded sets are not optional, so they start with the count and have no presence byte.
    bytes.u64(1).layer({4, 0});
    bytes.u64(1).layer(metal).layer({4, 0});
    bytes.flag(false);
    bytes.u64(1).u64(address(boxed.get()));
    // The addresses are written in ascending order. Which of `c1` and `c2` lies lower in memory
    // varies from run to run, hence the minimum and maximum.
    bytes.u64(2).u64(std::min(address(c1.get()), address(c2.get()))).u64(std::max(address(c1.get()), address(c2.get())));
    key += bytes.s;

    // A result stored under that key, with an ordinal past the references, is what the call finds.
    auto stored = std::make_shared<ExtractionResult>();
    // `top` has no references, so ordinal 5 points at nothing. An extraction of `top` could not
    // give this member, which makes the stored result easy to tell from a computed one.
    stored->nets = {{own("a1"), NetMember{5, "x", 0, ""}}};
    stored->warnings = {"stored warning"};
    connectivity_cache.insert(key, stored, connectivity_cache.current_generation());
    ErrorHandler direct;
    // This is the real check of the bytes: with one byte wrong in `key`, the lookup would miss and
    // return a freshly extracted result. The bad ordinal passes here because ordinals are not
    // resolved at this level.
    EXPECT_EQ(cached_extract_nets(*top, options, direct, true, nullptr), stored);
    EXPECT_EQ(direct.warnings, stored->warnings);

    ErrorHandler errors;
    // Resolving members checks each ordinal against `references`. One that does not fit fails the
    // whole call: no nets come back, not even partly, though the stored warnings have been
    // replayed by then.
    EXPECT_TRUE(extract_connectivity(*top, options, errors, nullptr).empty());
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Cached connectivity contains an invalid root reference ordinal.");
    EXPECT_EQ(errors.warnings, stored->warnings);
}

TEST_F(CachedExtraction, DeclaredLayerWarnings) {
    struct Case {
        const char* name;
        std::vector<LayerFlags> layers;
        std::vector<LayerPair> pairs;
        // Kept apart from `layers` because a component without a technology and one whose
        // technology declares nothing are separate cases.
        bool has_technology;
        std::function<void(ConnectivityOptions&)> set;
        std::vector<std::string> expected;
    };
    const std::string both_undeclared =
        "Connected layer pairs use undeclared conductive layers (1, 0), (2, 0), which extraction treats as conductive. "
        "Declare them in 'LayerSpec.conductive'.";
    const std::string via_undeclared =
        "Connected layer pairs use undeclared conductive layer (2, 0), which extraction treats as conductive. Declare "
        "them in 'LayerSpec.conductive'.";
    const std::string poly_undeclared =
        "Connected layer pairs use undeclared conductive layer (3, 0), which extraction treats as conductive. Declare "
        "them in 'LayerSpec.conductive'.";
    auto none = [](ConnectivityOptions&) {};
    // A layer named in a connected pair counts as conductive even when undeclared, so "pair of
    // undeclared layers" gets the warning about the pair and not the one about having no
    // conductive layers. Where the options give their own pairs, the technology's are not looked
    // at: the expected text names (3, 0) and leaves out (2, 0).
    const Case cases[] = {
        {"no technology", {}, {}, false, none, {no_conductive_layers}},
        {"no technology, explicit layers", {}, {}, false,
         [](ConnectivityOptions& o) { o.conductive_layers = SortedLayerSet{metal}; }, {}},
        {"no technology, explicit empty layers", {}, {}, false,
         [](ConnectivityOptions& o) { o.conductive_layers.emplace(); }, {}},
        {"nothing declared", {{metal}, {via}}, {}, true, none, {no_conductive_layers}},
        {"pair of undeclared layers", {{metal}, {via}}, {{metal, via}}, true, none, {both_undeclared}},
        {"one undeclared", {{metal, true}, {via}}, {{metal, via}}, true, none, {via_undeclared}},
        {"all declared", {{metal, true}, {via, true}}, {{metal, via}}, true, none, {}},
        {"pairs of the options replace the technology's", {{metal, true}, {via}}, {{metal, via}}, true,
         [](ConnectivityOptions& o) { o.connected_layers = LayerPairSet{{metal, poly}}; }, {poly_undeclared}},
        {"explicit layers silence the check", {{metal}, {via}}, {{metal, via}}, true,
         [](ConnectivityOptions& o) { o.conductive_layers.emplace(); }, {}},
    };
    for (const Case& c : cases) {
        auto top = component("top", c.has_technology ? technology(c.layers, c.pairs) : nullptr);
        ConnectivityOptions options;
        c.set(options);
        // Raised on every call, cached or not.
        for (int call = 0; call < 2; ++call) {
            ErrorHandler errors;
            // The components hold no shapes or terminals, so there are no nets and no other
            // warnings to mix with those of the layers.
            EXPECT_TRUE(extract_connectivity(*top, options, errors, nullptr).empty()) << c.name;
            EXPECT_EQ(errors.warnings, c.expected) << c.name << " call " << call;
        }
    }
}

TEST_F(CachedExtraction, TerminalsOnLayersThatDoNotConduct) {
    auto leaf = component("leaf");
    add_terminal(*leaf, "gate", poly, box(0, 0, 100, 100));
    // A terminal without a structure has no place to touch anything, so it must not be named
    // although its layer does not conduct either. No expected text mentions it.
    leaf->terminals["shapeless"] = std::make_shared<Terminal>(poly);
    const std::string own_off = "'off' from component 'top' on layer (3, 0)";
    const std::string leaf_gate = "'gate' from reference to 'leaf' on layer (3, 0)";
    struct Case {
        const char* name;
        bool own_terminal;
        int references;
        std::string expected;
    };
    // A reference is named once however many elements its lattice has: three columns give one
    // 'gate'. Two references to the same component give two, after the component's own terminals.
    // A single terminal has a sentence of its own, more than one share a list.
    const Case cases[] = {
        {"own", true, 0,
         "Terminal 'off' from component 'top' is on layer (3, 0), which is not conductive in this extraction, so it is "
         "not reported."},
        {"one reference of a lattice", false, 1,
         "Terminal 'gate' from reference to 'leaf' is on layer (3, 0), which is not conductive in this extraction, so "
         "it is not reported."},
        {"own and two references", true, 2,
         "These terminals are not reported because their layers are not conductive in this extraction: " + own_off +
             ", " + leaf_gate + ", " + leaf_gate + "."},
    };
    for (const Case& c : cases) {
        auto top = component("top");
        if (c.own_terminal) add_terminal(*top, "off", poly, box(0, 0, 100, 100));
        // An empty slot and a reference without a component both have to be stepped over while the
        // references are searched for terminals.
        top->references.push_back(nullptr);
        add_reference(*top, nullptr);
        for (int i = 0; i < c.references; ++i) add_reference(*top, leaf, {.columns = 3, .spacing = {{1000, 0}}});
        ErrorHandler errors;
        extract_connectivity(*top, options_with_layers({metal}), errors, nullptr);
        EXPECT_EQ(errors.warnings, std::vector<std::string>{c.expected}) << c.name;
        // Nothing conducts at all: nothing to name.
        ErrorHandler silent;
        // The layer set is present but empty, so every terminal is off the conductive layers; a
        // list of them all would say nothing, and no warning is raised.
        extract_connectivity(*top, options_with_layers({}), silent, nullptr);
        EXPECT_TRUE(silent.warnings.empty()) << c.name;
    }
}

// A port on metal whose named profile gives it the terminal "sig".
std::shared_ptr<Port> metal_port(int64_t x, int64_t y) {
    auto spec = std::make_shared<PortSpec>("Metal", 200, std::array<int64_t, 2>{-100000, 100000}, 0, 1, 0,
                                           Polarization::none, 1.0,
                                           ProfileMap{{"sig", port_fixtures::profile(200, 0, metal.layer)}});
    return std::make_shared<Port>(Vector2i{{x, y}}, 0.0, 0, spec, true, false);
}

TEST_F(CachedExtraction, DanglingTerminals) {
    // Metal is declared conductive, so the layer checks stay quiet and the warnings compared below
    // are about dangling terminals alone.
    auto t = technology({{metal, true}});
    struct Case {
        const char* name;
        std::function<void(Component&)> build;
        std::vector<std::string> expected;
    };
    // What counts is how many terminals a net has, not whether it has a conductor: "lone" is
    // reported both over nothing and alone on a wire. A net whose one terminal belongs to a port
    // is never reported, with or without a wire under it.
    const Case cases[] = {
        {"one plain terminal over nothing",
         [](Component& c) { add_terminal(c, "lone", metal, box(0, 0, 100, 100)); }, {lone_dangling}},
        {"two plain terminals over nothing",
         [](Component& c) {
             add_terminal(c, "lone", metal, box(0, 0, 100, 100));
             add_terminal(c, "solo", metal, box(500, 500, 600, 600));
         },
         {"These terminals are dangling, each forming a net with no other terminal: 'lone' from component 'top', "
          "'solo' from component 'top'."}},
        {"a plain terminal alone on its wire",
         [](Component& c) {
             add_rectangle(c, metal, box(0, 0, 1000, 100));
             add_terminal(c, "lone", metal, box(0, 0, 100, 100));
         },
         {lone_dangling}},
        {"a port's terminal alone on its wire",
         [](Component& c) {
             add_rectangle(c, metal, box(-500, -500, 500, 500));
             c.ports["P"] = metal_port(0, 0);
         },
         {}},
        {"a port's terminal over nothing", [](Component& c) { c.ports["P"] = metal_port(0, 0); }, {}},
        {"two terminals on one wire",
         [](Component& c) {
             add_rectangle(c, metal, box(0, 0, 1000, 100));
             add_terminal(c, "a", metal, box(0, 0, 100, 100));
             add_terminal(c, "b", metal, box(900, 0, 1000, 100));
         },
         {}},
    };
    for (const Case& c : cases) {
        auto top = component("top", t);
        c.build(*top);
        ErrorHandler errors;
        extract_connectivity(*top, ConnectivityOptions{}, errors, nullptr);
        EXPECT_EQ(errors.warnings, c.expected) << c.name;
    }
}

TEST_F(CachedExtraction, WarningsComeInTheirOrderOnEveryCall) {
    // The component is arranged to raise one warning of each kind: via is paired but undeclared,
    // "off" lies on poly, "bridge" touches two wires and "lone" touches none.
    auto top = two_wires(technology({{metal, true}, {via}}, {{metal, via}}));
    add_terminal(*top, "off", poly, box(0, 0, 100, 100));
    // The order is fixed: undeclared layers, terminals on layers that do not conduct, the
    // extraction's own warnings, then dangling terminals. The third group is replayed from the
    // stored result on the second call, and must still land between the others.
    const std::vector<std::string> expected = {
        "Connected layer pairs use undeclared conductive layer (2, 0), which extraction treats as conductive. Declare "
        "them in 'LayerSpec.conductive'.",
        "Terminal 'off' from component 'top' is on layer (3, 0), which is not conductive in this extraction, so it is "
        "not reported.",
        bridge_warning,
        lone_dangling,
    };
    std::vector<std::vector<VirtualNetMember>> first_nets;
    for (int call = 0; call < 2; ++call) {
        ErrorHandler errors;
        auto nets = extract_connectivity(*top, ConnectivityOptions{}, errors, nullptr);
        EXPECT_EQ(errors.warnings, expected) << "call " << call;
        EXPECT_EQ(netlist_cache_sizes().first, 1u);
        if (call == 0) first_nets = nets;
        EXPECT_EQ(nets, first_nets);
    }
    // One net joins "a1" and "a2", the other is "lone" by itself. "off" and "bridge" appear in
    // neither.
    ASSERT_EQ(first_nets.size(), 2u);
    // A null reference marks a terminal of the component itself, as the ordinal -1 does in the
    // stored nets.
    EXPECT_EQ(first_nets[1], (std::vector<VirtualNetMember>{{nullptr, "lone", 0, ""}}));
}

TEST_F(CachedExtraction, MembersResolveToTheComponentsReferences) {
    auto leaf = component("leaf");
    add_terminal(*leaf, "pin", metal, box(0, 0, 100, 100));
    leaf->ports["P"] = metal_port(50, 50);
    auto top = component("top", technology({{metal, true}}));
    top->references.push_back(nullptr);  // positions count every slot
    add_reference(*top, leaf, {.columns = 2, .spacing = {{1000, 0}}});
    // The wire runs to x = 1100 to reach the second element of the lattice: its pin lies at 1000
    // to 1100 and its port at 1050. All five terminals therefore share one net.
    add_rectangle(*top, metal, box(0, 0, 1100, 100));
    add_terminal(*top, "out", metal, box(500, 0, 600, 100));

    ErrorHandler errors;
    bool key_failed = false;
    const auto nets = extract_connectivity(*top, ConnectivityOptions{}, errors, &key_failed);
    EXPECT_FALSE(key_failed);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // The reference has index 1 because the null slot before it is counted. Had ordinals skipped
    // empty slots, they would resolve to the wrong entry here.
    const std::shared_ptr<Reference>& placed = top->references[1];
    // The component's own terminal comes first, then the elements of the lattice in turn, with the
    // plain terminal ahead of the port's within each. The third value is the element's index, the
    // last the port's name.
    const std::vector<std::vector<VirtualNetMember>> expected = {{
        {nullptr, "out", 0, ""},
        {placed, "pin", 0, ""},
        {placed, "sig", 0, "P"},
        {placed, "pin", 1, ""},
        {placed, "sig", 1, "P"},
    }};
    EXPECT_EQ(nets, expected);
    // The same reference objects come back from the cache.
    ErrorHandler again;
    // The cache keeps ordinals, which each call resolves through the `references` of the component
    // it was given, so a hit yields the objects `top` holds now.
    EXPECT_EQ(extract_connectivity(*top, ConnectivityOptions{}, again, nullptr), expected);
    EXPECT_EQ(again.warnings, errors.warnings);
}

}  // namespace
}  // namespace tessel::test_cached_extraction
