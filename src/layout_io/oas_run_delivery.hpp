// Polygon runs handed to a receiver on a thread of its own, so that the OASIS reader goes on
// decoding the records after a run while the receiver makes the run's shapes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "core/grid.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel::layout::oas {

// Up to `depth` runs under way, delivered one after the other in the order they were started: a
// run started while another is under way waits for it, so that the thread goes from one run to the
// next without waiting for the caller. `start` hands a run over, `finish` waits for the oldest. The
// receiver is called on the delivery's thread only while a run is under way, and the caller calls
// nothing of the receiver's (nor touches what the receiver writes to, its error collector included)
// in that time. Once the receiver refuses a run (takes fewer items than it has) or throws, the runs
// started after it are never delivered: the caller calls `discard` for them. The thread is started
// with the first run and lives until the delivery is destroyed; it snaps to `grid`, the settings in
// force where the delivery was made.
class OasRunDelivery {
public:
    static constexpr std::size_t depth = 2;

    OasRunDelivery(detail::EventSink& sink, GridSettings grid);
    // Waits for the run being delivered (its result is lost), drops the others, and ends the thread.
    ~OasRunDelivery();
    OasRunDelivery(const OasRunDelivery&) = delete;
    OasRunDelivery& operator=(const OasRunDelivery&) = delete;

    // Starts `add_polygon_run(run)` after the runs under way, of which there must be fewer than
    // `depth`; `run` must stay as it is until it is finished or discarded. False, with nothing
    // started, when no thread can be had.
    bool start(const PolygonRun& run);
    // The runs started and neither finished nor discarded: the caller's view.
    std::size_t under_way() const { return started_ - finished_; }
    bool busy() const { return under_way() != 0; }
    // Waits for the oldest run under way: the items the receiver took. Rethrows what the receiver
    // threw.
    std::size_t finish();
    // After a refused or failed run: forgets the runs under way, none of which is delivered.
    void discard();

private:
    struct Slot {
        const PolygonRun* run = nullptr;
        std::size_t taken = 0;
        std::exception_ptr failure;
    };
    void serve();

    detail::EventSink& sink_;
    GridSettings grid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Runs by sequence number: `started_` handed over, `served_` delivered (or passed over after a
    // refusal), `finished_` taken back by the caller; run `s` sits in `slots_[s % depth]`.
    Slot slots_[depth];
    uint64_t started_ = 0;
    uint64_t served_ = 0;
    uint64_t finished_ = 0;  // the caller's alone
    bool halted_ = false;    // a run was refused or threw: the later ones are passed over
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessel::layout::oas
