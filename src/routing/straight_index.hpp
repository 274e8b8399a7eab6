// The modal index of straight sections along x and along y, by which path-length matching turns a
// deficit of objective length into geometric length.
#pragma once

namespace tessel {

struct StraightIndex {
    double x = 1.0;
    double y = 1.0;
};

}  // namespace tessel
