// Guards that put the global configuration, or its grid and tolerance, back when they go.
#pragma once

#include <cstdint>

#include "core/global_config.hpp"

namespace tessel::test_support {

// Puts the whole configuration back when it goes, so a test may change the grid, the SVG flags or
// the prototypes.
class ConfigGuard {
public:
    ConfigGuard() : saved_(global_config) {}
    ~ConfigGuard() { global_config = saved_; }
    ConfigGuard(const ConfigGuard&) = delete;
    ConfigGuard& operator=(const ConfigGuard&) = delete;

private:
    GlobalConfig saved_;
};

// Puts the snapping grid and the tolerance back when it goes; given both, it sets them for the
// test meanwhile.
class GridGuard {
public:
    GridGuard() : grid_(global_config.grid), tolerance_(global_config.tolerance) {}
    GridGuard(int64_t grid, int64_t tolerance) : GridGuard() {
        global_config.grid = grid;
        global_config.tolerance = tolerance;
    }
    ~GridGuard() {
        global_config.grid = grid_;
        global_config.tolerance = tolerance_;
    }
    GridGuard(const GridGuard&) = delete;
    GridGuard& operator=(const GridGuard&) = delete;

private:
    int64_t grid_;
    int64_t tolerance_;
};

}  // namespace tessel::test_support
