// Runs queued on the OASIS reader's delivery thread reach the receiver in the order they were
// started, and none queued behind a refused or failed run reaches it at all.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/global_config.hpp"
#include "layout_io/oas_run_delivery.hpp"
#include "recording_sink.hpp"

namespace tessel::layout::oas::test_oas_run_delivery {
namespace {

// Takes every item of a run, refuses the run whose cell is `refused_cell` at its second item, and
// throws on the one whose cell is `throwing_cell`. Runs are told apart by their cell.
class RunLog : public test_support::RecordingSink {
public:
    std::size_t refused_cell = SIZE_MAX;
    std::size_t throwing_cell = SIZE_MAX;

    std::size_t add_polygon_run(const PolygonRun& run) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        cells_.push_back(run.cell);
        if (run.cell == throwing_cell) throw std::runtime_error("receiver failed");
        return run.cell == refused_cell ? 1 : run.items.size();
    }
    std::vector<std::size_t> cells() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return cells_;
    }

private:
    std::mutex mutex_;
    std::vector<std::size_t> cells_;
};

std::vector<PolygonRun> numbered_runs(std::size_t count) {
    std::vector<PolygonRun> runs(count);
    for (std::size_t i = 0; i < count; ++i) {
        runs[i].cell = i;
        runs[i].items.resize(3);
    }
    return runs;
}

TEST(OasRunDelivery, QueuedRunsArriveInOrder) {
    RunLog sink;
    const std::vector<PolygonRun> runs = numbered_runs(7);
    OasRunDelivery delivery(sink, grid_settings());
    // Two under way at a time, as the reader keeps them: each start after the first finishes the
    // oldest once the next is queued behind it.
    ASSERT_TRUE(delivery.start(runs[0]));
    for (std::size_t i = 1; i < runs.size(); ++i) {
        ASSERT_TRUE(delivery.start(runs[i]));
        EXPECT_EQ(delivery.under_way(), 2u);
        EXPECT_EQ(delivery.finish(), 3u);
    }
    EXPECT_EQ(delivery.finish(), 3u);
    EXPECT_FALSE(delivery.busy());
    EXPECT_EQ(sink.cells(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(OasRunDelivery, NothingQueuedBehindARefusalOrFailureArrives) {
    struct Stop {
        bool refused;  // else the receiver throws
        std::size_t at;
    };
    for (const Stop stop : {Stop{true, 0}, Stop{true, 2}, Stop{false, 0}, Stop{false, 2}}) {
        RunLog sink;
        (stop.refused ? sink.refused_cell : sink.throwing_cell) = stop.at;
        const std::vector<PolygonRun> runs = numbered_runs(6);
        OasRunDelivery delivery(sink, grid_settings());
        ASSERT_TRUE(delivery.start(runs[0]));
        std::size_t next = 1;
        bool stopped = false;
        while (!stopped) {
            ASSERT_TRUE(delivery.start(runs[next++]));
            if (stop.refused) {
                stopped = delivery.finish() < 3;
            } else {
                try {
                    delivery.finish();
                } catch (const std::runtime_error&) {
                    stopped = true;
                }
            }
        }
        delivery.discard();
        EXPECT_FALSE(delivery.busy());
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i <= stop.at; ++i) expected.push_back(i);
        EXPECT_EQ(sink.cells(), expected) << (stop.refused ? "refused" : "thrown") << " at " << stop.at;
        // The delivery goes on with runs started after the discard.
        ASSERT_TRUE(delivery.start(runs[5]));
        EXPECT_EQ(delivery.finish(), 3u);
        expected.push_back(5);
        EXPECT_EQ(sink.cells(), expected);
    }
}

}  // namespace
}  // namespace tessel::layout::oas::test_oas_run_delivery
