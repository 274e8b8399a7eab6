// `_route_auto`'s progress callback writes its line to the process's standard output (file
// descriptor 1, not Python's sys.stdout), and nothing for a run shorter than a second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "python/routing/route_progress.hpp"

namespace veltrix::test_route_progress {
namespace {

// Sends file descriptor 1 to a temporary file while it lives.
class CapturedStdout {
public:
    CapturedStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int file = mkstemp(path_);
        dup2(file, 1);
        close(file);
    }
    ~CapturedStdout() {
        restore();
        unlink(path_);
    }
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    char path_[32] = "/tmp/veltrix-progress-XXXXXX";
    int saved_ = -1;
};

TEST(RouteProgress, ShortRunWritesNothing) {
    CapturedStdout captured;
    auto callback = route_progress_callback();
    callback({1, 1, 2, 1, false});
    callback({1, 2, 2, 0, true});
    EXPECT_EQ(captured.text(), "");
}

TEST(RouteProgress, LineGoesToTheProcessStandardOutput) {
    CapturedStdout captured;
    auto callback = route_progress_callback();
    std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    // A copy of the callback shares the line's state.
    auto copy = callback;
    copy({3, 87, 120, 33, false});
    callback({3, 120, 120, 0, true});
    EXPECT_EQ(captured.text(),
              "\rRouting: round 3,  87/120 nets ( 33 remaining) \\"
              "\rRouting: round 3, 120/120 nets (  0 remaining)  \n");
}

}  // namespace
}  // namespace veltrix::test_route_progress
