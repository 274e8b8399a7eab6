// The S-bend provider of an auto-routing call: the S-bend length chosen for a lateral offset, and
// the provider that asks the caller's S-bend factory for that length.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "routing/optical_router.hpp"

namespace tessel {

class Component;

// Makes the S-bend component of a length and a lateral offset (database units) for the route's
// specification; null when it cannot. The caller's factory caches its results.
using SBendOfLength = std::function<std::shared_ptr<Component>(int64_t length, int64_t offset)>;

// Length of the S bend for a lateral offset with bend radius r and layout grid G (database
// units): 2r when |offset| >= 2r, else sqrt((4r - |offset|) × |offset|) rounded up to a multiple of
// G. Empty when the length does not fit the int64 range or G is not positive.
std::optional<int64_t> s_bend_length(int64_t offset, int64_t radius, int64_t grid);

// The provider asks `factory` for (s_bend_length(offset), offset); it answers null when the length
// cannot be had or the factory fails.
SBendProvider make_s_bend_provider(int64_t radius, int64_t grid, SBendOfLength factory);

}  // namespace tessel
