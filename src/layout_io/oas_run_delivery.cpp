// The OASIS reader's delivery of polygon runs on a thread of its own.
#include "layout_io/oas_run_delivery.hpp"

#include <system_error>
#include <utility>

#include "core/global_config.hpp"

namespace tessel::layout::oas {

OasRunDelivery::OasRunDelivery(detail::EventSink& sink, GridSettings grid) : sink_(sink), grid_(grid) {}

OasRunDelivery::~OasRunDelivery() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Set under the lock, so `serve` takes no further run to the receiver. One already there
        // is let finish, and the rest are only counted as served, which ends the wait below.
        halted_ = true;
        changed_.wait(lock, [this] { return served_ == started_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool OasRunDelivery::start(const PolygonRun& run) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The slot is filled before `started_` grows, both under the lock, so `serve` never wakes
        // to an empty slot. With a depth of 2, run 2 reuses slot 0, which is why run 0 must be
        // finished first.
        slots_[started_ % depth] = Slot{&run, 0, nullptr};
        ++started_;
    }
    changed_.notify_all();
    return true;
}

std::size_t OasRunDelivery::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // At least one run must be under way: with none, nothing would end this wait.
    changed_.wait(lock, [this] { return served_ > finished_; });
    Slot& slot = slots_[finished_ % depth];
    // Counted before the rethrow, so that a failed run is no longer under way when its exception
    // reaches the caller.
    ++finished_;
    slot.run = nullptr;
    if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
    return slot.taken;
}

void OasRunDelivery::discard() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread passes over what is left without calling the receiver.
    changed_.wait(lock, [this] { return served_ == started_; });
    for (Slot& slot : slots_) slot = Slot{};
    finished_ = started_;
    // Cleared only once the thread has caught up; earlier, it would deliver a run meant to be
    // dropped.
    halted_ = false;
}

void OasRunDelivery::serve() {
    const ScopedGridSettings scoped(grid_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return served_ < started_ || stopping_; });
        // Reached only when stopping, and only after every started run has been served or passed
        // over.
        if (served_ == started_) return;
        Slot& slot = slots_[served_ % depth];
        if (!halted_) {
            const PolygonRun& run = *slot.run;
            // The receiver runs without the lock, so the caller can start another run meanwhile.
            // The slot stays put, as `served_` has not passed it yet.
            lock.unlock();
            std::size_t taken = 0;
            std::exception_ptr failure;
            try {
                taken = sink_.add_polygon_run(run);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            slot.taken = taken;
            slot.failure = failure;
            // Set under the same lock as the `served_` step below, so the next run cannot slip
            // through in between.
            if (failure || taken < run.items.size()) halted_ = true;
        }
        ++served_;
        changed_.notify_all();
    }
}

}  // namespace tessel::layout::oas
