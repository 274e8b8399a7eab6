// The piecewise-linear body of an interpolator's Verilog-A analog function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

struct ErrorHandler;

// Appends to `lines` a binary search over the intervals `first` ... `last` (interval i runs from
// x[i] to x[i + 1]) that assigns `function_name` the linear interpolation of `values` on the
// input "value"; a value exactly at a sample takes the upper interval. The outer intervals extend
// beyond the samples. Preconditions: first <= last and last + 1 < x.size() == values.size(). The
// depth of the recursion is the base-2 logarithm of the number of intervals.
void linear_segments(std::string_view function_name, const std::vector<double>& x,
                     const std::vector<double>& values, std::size_t first, std::size_t last,
                     const std::string& indent, std::vector<std::string>& lines, ErrorHandler& errors);

}  // namespace tessel
