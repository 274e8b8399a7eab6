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
        changed_.wait(lock, [this] { return run_ == nullptr; });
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
        run_ = &run;
        done_ = false;
        failure_ = nullptr;
    }
    busy_ = true;
    changed_.notify_all();
    return true;
}

std::size_t OasRunDelivery::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    busy_ = false;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return taken_;
}

void OasRunDelivery::serve() {
    const ScopedGridSettings scoped(grid_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return run_ != nullptr || stopping_; });
        if (stopping_) return;
        const PolygonRun* run = run_;
        lock.unlock();
        std::size_t taken = 0;
        std::exception_ptr failure;
        try {
            taken = sink_.add_polygon_run(*run);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        run_ = nullptr;
        taken_ = taken;
        failure_ = failure;
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace tessel::layout::oas
