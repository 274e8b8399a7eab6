// Results served while the change count stands still: the same shared result until a change is
// announced, then one equal to a cold extraction; and the parts of a tree that the count cannot
// vouch for (port-map flags, objects keyed by their stored form, the grid) are read on every call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "circuit/netlist/cached_netlist.hpp"
#include "circuit/netlist/hierarchy_key.hpp"
#include "circuit/netlist/net_extraction.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/watched_results.hpp"
#include "../circuit_fixtures.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/mutation_epoch.hpp"
#include "layout/path.hpp"
#include "layout/reference.hpp"

namespace tessel::test_watched_results {
namespace {

using namespace circuit_fixtures;

const Layer metal{1, 0};

using WatchedResultsTest = circuit_fixtures::NetlistCacheTest;

// A model whose port-map flag a test turns without announcing it, as Python code changing a
// model's keyword arguments does.
class SwitchedPortMapModel : public test_support::ModelDouble {
public:
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<SwitchedPortMapModel>(); }
    bool has_port_map() const override { return maps_ports; }
    bool maps_ports = false;
};

std::shared_ptr<Component> placed_wires() { return circuit_fixtures::placed_wires(metal); }

std::shared_ptr<const ExtractionResult> extraction(const std::shared_ptr<Component>& top) {
    ErrorHandler errors;
    bool key_failed = false;
    auto result = watched_extraction(top, ConnectivityOptions{}, errors, &key_failed);
    EXPECT_FALSE(key_failed);
    EXPECT_FALSE(errors.has_error());
    return result;
}

std::shared_ptr<const CachedNetlist> netlist(const std::shared_ptr<Component>& top) {
    ErrorHandler errors;
    bool key_failed = false, shared = false;
    auto result = watched_netlist(top, errors, true, true, ConnectivityOptions{}, &key_failed, &shared);
    EXPECT_FALSE(key_failed);
    EXPECT_TRUE(shared);
    return result;
}

std::vector<Net> cold_nets(const Component& top) {
    ExtractionResult result;
    ErrorHandler errors;
    extract_nets(result, top, ConnectivityOptions{}, errors, false);
    return result.nets;
}

TEST_F(WatchedResultsTest, AnnouncedChangesGiveResultsEqualToColdOnes) {
    auto top = placed_wires();
    const auto first = extraction(top);
    const auto first_netlist = netlist(top);
    ASSERT_TRUE(first && first_netlist);
    EXPECT_EQ(extraction(top), first);
    EXPECT_EQ(netlist(top), first_netlist);

    // The wires joined: the edit is announced as every entry point of the module announces its own.
    add_rectangle(*top, metal, box(900, 0, 2100, 100));
    note_mutation();
    const auto joined = extraction(top);
    EXPECT_NE(joined, first);
    EXPECT_EQ(joined->nets, cold_nets(*top));
    EXPECT_NE(joined->nets, first->nets);
    const auto joined_netlist = netlist(top);
    EXPECT_NE(joined_netlist, first_netlist);

    // Served again without a walk of the tree, the first edit's results too: a change nobody
    // announces is not seen, which is why every entry point announces its own.
    top->references[1]->origin = Vector2i{{5000, 0}};
    EXPECT_EQ(extraction(top), joined);
    EXPECT_EQ(netlist(top), joined_netlist);
    note_mutation();
    EXPECT_EQ(extraction(top)->nets, cold_nets(*top));
    EXPECT_NE(extraction(top)->nets, joined->nets);
}

TEST_F(WatchedResultsTest, PartsTheCountCannotVouchForAreReadOnEveryCall) {
    auto top = placed_wires();
    auto model = std::make_shared<SwitchedPortMapModel>();
    top->references[0]->component->add_model(model, false, true);
    auto path = std::make_shared<Path>(Vector2i{{0, 500}}, 100, 0);
    const auto first = extraction(top);
    ASSERT_TRUE(first);

    // A port-map flag turned behind the count's back.
    model->maps_ports = true;
    const auto flagged = extraction(top);
    EXPECT_NE(flagged, first);
    EXPECT_EQ(extraction(top), flagged);

    // A grid changed without a call.
    const int64_t grid = global_config.grid;
    global_config.grid = grid * 2;
    const auto regridded = extraction(top);
    global_config.grid = grid;
    EXPECT_NE(regridded, flagged);

    // A tree holding an object keyed by its stored form is keyed again on every call.
    top->structures[metal].push_back(path);
    note_mutation();
    const auto with_path = extraction(top);
    ErrorHandler errors;
    path->segment_to(Vector2i{{1500, 500}}, false, false, 0, 0, 0, nullptr, nullptr, errors);
    ASSERT_FALSE(errors.has_error());
    const auto extended = extraction(top);
    EXPECT_NE(extended, with_path);
    EXPECT_EQ(extended->nets, cold_nets(*top));
}

TEST_F(WatchedResultsTest, AnotherComponentOrAClearIsNeverServed) {
    auto top = placed_wires();
    const auto first = extraction(top);
    auto twin = placed_wires();
    EXPECT_NE(extraction(twin), first);
    clear_netlist_caches();
    EXPECT_NE(extraction(top), first);
}

// The caches' keys of a tree with default options: the port summary's and the extraction's.
NetlistKeys keys_of(const Component& top) {
    NetlistKeys keys;
    EXPECT_TRUE(hierarchy_cache_keys(top, keys.summary, keys.extraction));
    append_connectivity_option_key(keys.extraction, ConnectivityOptions{});
    return keys;
}

TEST_F(WatchedResultsTest, ServedResultsAreRecentlyUsedAsHitsWouldBe) {
    // a, b, a again (served from the watch, nothing announced in between), then c: with room for
    // two, the caches drop b, the least recently used, whatever the watch served.
    set_netlist_cache_capacity(2);
    auto a = placed_wires(), b = placed_wires(), c = placed_wires();
    using Served = std::function<std::shared_ptr<const void>(const std::shared_ptr<Component>&)>;
    const Served by_netlist = [](const std::shared_ptr<Component>& top) { return netlist(top); };
    const Served by_extraction = [](const std::shared_ptr<Component>& top) { return extraction(top); };
    for (const Served& served : {by_netlist, by_extraction}) {
        clear_netlist_caches();
        const auto first = served(a);
        served(b);
        EXPECT_EQ(served(a), first);
        served(c);
        EXPECT_EQ(netlist_cache_sizes().first, 2u);
        EXPECT_TRUE(connectivity_cache.find(keys_of(*a).extraction));
        EXPECT_FALSE(connectivity_cache.find(keys_of(*b).extraction));
        EXPECT_TRUE(connectivity_cache.find(keys_of(*c).extraction));
    }
    clear_netlist_caches();
    netlist(a);
    netlist(b);
    netlist(a);
    netlist(c);
    EXPECT_EQ(netlist_cache_sizes(), std::make_pair(uint64_t(2), uint64_t(2)));
    EXPECT_TRUE(port_summary_cache.find(keys_of(*a).summary));
    EXPECT_FALSE(port_summary_cache.find(keys_of(*b).summary));
    set_netlist_cache_capacity(64);
}

TEST(TreeKeyWitness, ListsEachComponentOnceAndNotesStoredForms) {
    auto top = placed_wires();
    auto wire = top->references[0]->component;
    add_port_map_model(*wire);
    TreeKeyWitness witness;
    std::string plain, structured;
    ASSERT_TRUE(hierarchy_cache_keys(*top, plain, structured, &witness));
    EXPECT_TRUE(witness.formed);
    EXPECT_FALSE(witness.stored_forms);
    const std::vector<std::pair<const Component*, bool>> expected{{top.get(), false}, {wire.get(), true}};
    EXPECT_EQ(witness.port_map_flags, expected);

    // A port's specification is keyed by its stored form, and so is a path.
    wire->ports["p"] = port_with_profiles(Vector2i{{0, 50}}, 180, {});
    TreeKeyWitness with_port;
    std::string key;
    ASSERT_TRUE(hierarchy_cache_key(*top, key, true, &with_port));
    EXPECT_TRUE(with_port.stored_forms);
    wire->ports.clear();
    wire->structures[metal].push_back(std::make_shared<Path>(Vector2i{{0, 500}}, 100, 0));
    TreeKeyWitness with_path;
    key.clear();
    ASSERT_TRUE(hierarchy_cache_key(*top, key, true, &with_path));
    EXPECT_TRUE(with_path.stored_forms);
}

}  // namespace
}  // namespace tessel::test_watched_results
