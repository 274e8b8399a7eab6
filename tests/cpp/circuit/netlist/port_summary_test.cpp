// The cached port connectivity summary: one shared summary per key, eviction, clears and
// competing stores during the computation, keys that cannot be formed, and errors that are
// never cached.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "../../layout/component_member_fixtures.hpp"
#include "../circuit_fixtures.hpp"
#include "circuit/netlist/netlist_caches.hpp"
#include "circuit/netlist/port_summary.hpp"
#include "core/error_handler.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "layout/terminal.hpp"

namespace tessel::test_port_summary {
namespace {

using circuit_fixtures::add_reference;
using circuit_fixtures::add_terminal;
using circuit_fixtures::box;
using circuit_fixtures::component;
using circuit_fixtures::Placing;

using SummaryPointer = std::shared_ptr<const PortConnectivitySummary>;

// Empties the port-summary cache around a test and leaves it at its start-up capacity.
struct CacheGuard {
    explicit CacheGuard(int64_t capacity = 64) {
        port_summary_cache.clear();
        port_summary_cache.set_capacity(capacity);
    }
    ~CacheGuard() {
        port_summary_cache.clear();
        port_summary_cache.set_capacity(64);
    }
};

// A rectangle that runs an action once, the first time any of its copies is made into a polygon:
// the matching does that while it places the terminals of an instance, so the action happens
// between the cache look-up and the store.
class HookedRectangle : public Rectangle {
public:
    HookedRectangle(const Box2i& area, std::shared_ptr<std::function<void()>> action)
        : Rectangle(area), action_(std::move(action)) {}
    std::shared_ptr<Structure> copy() const override { return std::make_shared<HookedRectangle>(*this); }
    Polygon to_polygon(ErrorHandler& errors) const override {
        if (*action_) std::exchange(*action_, nullptr)();
        return Rectangle::to_polygon(errors);
    }

private:
    std::shared_ptr<std::function<void()>> action_;
};

// A component placing one cell whose port "A" stays open.
struct Design {
    std::shared_ptr<Component> top = component("Top");
    Netlist netlist;

    explicit Design(std::shared_ptr<Component> cell = nullptr, const Placing& placing = {}) {
        if (!cell) {
            cell = component("Cell");
            cell->ports["A"] = component_fixtures::optical_port();
        }
        add_reference(*top, cell, placing);
        InstanceMap map;
        netlist.instances = top->expand_instances(map);
    }
    SummaryPointer summary(const std::string& key, bool key_valid = true, bool* key_failed = nullptr) {
        ErrorHandler errors;
        return summary(errors, key, key_valid, key_failed);
    }
    SummaryPointer summary(ErrorHandler& errors, const std::string& key, bool key_valid = true,
                           bool* key_failed = nullptr) {
        return get_port_connectivity_summary(*top, netlist, errors, key_failed, key, key_valid);
    }
};

// A design whose cell's terminal runs `action` once during the matching.
Design hooked_design(std::function<void()> action) {
    auto cell = component("Hooked");
    cell->terminals["T"] = std::make_shared<Terminal>(
        Layer{1, 0},
        std::make_shared<HookedRectangle>(box(0, 0, 1000, 1000),
                                          std::make_shared<std::function<void()>>(std::move(action))));
    return Design(cell);
}

TEST(PortSummary, RepeatedCallsShareOneSummary) {
    CacheGuard guard;
    Design design;
    bool key_failed = false;
    const SummaryPointer first = design.summary("key", true, &key_failed);
    const SummaryPointer second = design.summary("key", true, &key_failed);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(key_failed);
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_EQ(first->unconnected_ports, (std::set<InstancePort>{InstancePort{0, "A", 1}}));
}

TEST(PortSummary, CapacityOneKeepsOnlyTheNewestKey) {
    CacheGuard guard(1);
    Design design;
    const SummaryPointer first = design.summary("first");
    const SummaryPointer second = design.summary("second");
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_EQ(port_summary_cache.find("second"), second);
    // The first key was evicted, so it is computed again into a new summary.
    const SummaryPointer again = design.summary("first");
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->unconnected_ports, first->unconnected_ports);
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_FALSE(port_summary_cache.find("second"));
}

TEST(PortSummary, NonPositiveCapacityNeverEvicts) {
    for (const int64_t capacity : {int64_t{0}, int64_t{-3}}) {
        CacheGuard guard(capacity);
        Design design;
        const SummaryPointer kept[] = {design.summary("a"), design.summary("b"), design.summary("c")};
        EXPECT_EQ(port_summary_cache.size(), 3u) << capacity;
        EXPECT_EQ(design.summary("a"), kept[0]) << capacity;
        EXPECT_EQ(design.summary("b"), kept[1]) << capacity;
        EXPECT_EQ(design.summary("c"), kept[2]) << capacity;
    }
}

TEST(PortSummary, ClearDuringTheComputationLeavesItUncached) {
    CacheGuard guard;
    Design design = hooked_design([] { clear_netlist_caches(); });
    const SummaryPointer summary = design.summary("key");
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->reference_terminals.size(), 1u);
    EXPECT_EQ(summary->reference_terminals[0].terminal.terminal_name, "T");
    EXPECT_EQ(port_summary_cache.size(), 0u);
    // Without a clear the next computation is stored.
    const SummaryPointer stored = design.summary("key");
    EXPECT_NE(stored, summary);
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_EQ(port_summary_cache.find("key"), stored);
}

TEST(PortSummary, SummaryStoredMeanwhileWins) {
    CacheGuard guard;
    auto stored_first = std::make_shared<const PortConnectivitySummary>();
    Design design = hooked_design([&] {
        port_summary_cache.insert("key", stored_first, port_summary_cache.current_generation());
    });
    EXPECT_EQ(design.summary("key"), stored_first);
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_EQ(port_summary_cache.find("key"), stored_first);
}

TEST(PortSummary, InvalidKeyComputesWithoutTheCache) {
    CacheGuard guard;
    auto sentinel = std::make_shared<const PortConnectivitySummary>();
    port_summary_cache.insert("key", sentinel, port_summary_cache.current_generation());
    Design design;

    bool key_failed = false;
    const SummaryPointer summary = design.summary("key", false, &key_failed);
    EXPECT_TRUE(key_failed);
    ASSERT_TRUE(summary);
    EXPECT_NE(summary, sentinel);
    EXPECT_EQ(summary->unconnected_ports.size(), 1u);
    EXPECT_EQ(port_summary_cache.size(), 1u);
    EXPECT_EQ(port_summary_cache.find("key"), sentinel);

    // The flag is optional, and each call computes anew.
    const SummaryPointer unflagged = design.summary("key", false, nullptr);
    ASSERT_TRUE(unflagged);
    EXPECT_NE(unflagged, summary);
    EXPECT_EQ(port_summary_cache.size(), 1u);
}

TEST(PortSummary, MatchingErrorsAreNotCached) {
    CacheGuard guard;
    auto cell = component("Cell");
    add_terminal(*cell, "T", Layer{1, 0}, box(0, 0, 1000, 1000));
    const double infinite = std::numeric_limits<double>::infinity();
    Design design(cell, Placing{.scaling = infinite});

    ErrorHandler expected;
    cell->terminals["T"]->transformed(Vector2i{{0, 0}}, 0.0, infinite, false, expected);
    ASSERT_TRUE(expected.has_error());

    // Each call computes again and fails again.
    for (int call = 0; call < 2; ++call) {
        ErrorHandler errors;
        EXPECT_FALSE(design.summary(errors, "key")) << call;
        EXPECT_TRUE(errors.has_error()) << call;
        EXPECT_EQ(errors.message, expected.message) << call;
        EXPECT_EQ(port_summary_cache.size(), 0u) << call;
    }

    // An error the caller held already stays.
    ErrorHandler earlier;
    earlier.error("earlier failure");
    EXPECT_FALSE(design.summary(earlier, "key"));
    EXPECT_EQ(earlier.message, "earlier failure");
}

TEST(PortSummary, WarningsStayInTheSummary) {
    CacheGuard guard;
    Design design;
    design.top->ports["P"] = component_fixtures::optical_port(500000, 0);
    ErrorHandler errors;
    const SummaryPointer summary = design.summary(errors, "key");
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->warnings.size(), 1u);
    EXPECT_TRUE(summary->warnings[0].suppressible);
    // The caller's collector hears nothing: every netlist replays the summary's warnings itself.
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(errors.warnings.empty());
}

}  // namespace
}  // namespace tessel::test_port_summary
