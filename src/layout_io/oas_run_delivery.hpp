// Polygon runs handed to a receiver on a thread of its own, so that the OASIS reader goes on
// decoding the records after a run while the receiver makes the run's shapes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "core/grid.hpp"
#include "layout_io/reader_events.hpp"

namespace tessel::layout::oas {

// One run at a time: `start` hands a run over, `finish` waits for it. The receiver is called on
// the delivery's thread only between the two, and the caller calls nothing of the receiver's (nor
// touches what the receiver writes to, its error collector included) in that time. The thread is
// started with the first run and lives until the delivery is destroyed; it snaps to `grid`, the
// settings in force where the delivery was made.
class OasRunDelivery {
public:
    OasRunDelivery(detail::EventSink& sink, GridSettings grid);
    // Waits for a run still being delivered (its result is lost) and ends the thread.
    ~OasRunDelivery();
    OasRunDelivery(const OasRunDelivery&) = delete;
    OasRunDelivery& operator=(const OasRunDelivery&) = delete;

    // Starts `add_polygon_run(run)`; `run` must stay as it is until `finish`. None may be under way.
    // False, with nothing started, when no thread can be had.
    bool start(const PolygonRun& run);
    bool busy() const { return busy_; }
    // Waits for the run under way: the items the receiver took. Rethrows what the receiver threw.
    std::size_t finish();

private:
    void serve();

    detail::EventSink& sink_;
    GridSettings grid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const PolygonRun* run_ = nullptr;  // the run to deliver, until the thread takes it
    bool done_ = false;
    bool stopping_ = false;
    std::size_t taken_ = 0;
    std::exception_ptr failure_;
    bool busy_ = false;  // the caller's view: a run was started and not finished
    std::thread thread_;
};

}  // namespace tessel::layout::oas
