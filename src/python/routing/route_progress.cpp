// Writing `_route_auto`'s progress line to the process's own standard output.
#include "python/routing/route_progress.hpp"

#include <Python.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "python/frame/errors.hpp"
#include "routing/routing_progress_line.hpp"

namespace veltrix {

namespace {

void sleep_10_ms() {
    timespec left{0, 10'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

tessel::BatchRouterProgressCallback route_progress_callback() {
    // Shared so that copies of the callback keep one deadline and one set of widths.
    auto line = std::make_shared<tessel::RoutingProgressLine>(tessel::RoutingProgressLine::Clock::now());
    return [line](const tessel::BatchRouterProgress& progress) {
        auto text = line->report(progress, tessel::RoutingProgressLine::Clock::now());
        if (!text) return;
        // Python's sys.stdout is bypassed on purpose: the line must not depend on Python objects.
        without_interpreter_lock([&] {
            std::fwrite(text->data(), 1, text->size(), stdout);
            std::fflush(stdout);
            sleep_10_ms();
        });
    };
}

}  // namespace veltrix
