// The lateral curves of a path outline sampled section by section on the kernel's threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

struct ErrorHandler;
class PathSection;
struct SectionSamples;

// The walk of `Path::offset_curve` over `sections` for a lateral curve (fw ≠ 0): the meeting points
// of neighbouring sections and the sampling of every curved section are worked out on the kernel's
// threads, and the walk then takes them in its own order. It appends the same points to
// `polyline`, makes the same reports in the same order and returns the same answer as the walk on
// one thread; `last` receives the index of the section the curve ends in. `samples` holds one
// record per section, not kept (`kept` false). Nothing, with `polyline` and `errors` as they were,
// when the walk belongs on the calling thread: one thread, few curved sections, a section or
// profile whose evaluation writes into itself (formulas), an error reported before, or a curve
// that comes near the point limit of one curve.
std::optional<bool> sample_lateral_curve_on_threads(const std::vector<std::shared_ptr<PathSection>>& sections,
                                                    std::vector<SectionSamples>& samples,
                                                    std::vector<Vector2i>& polyline, double fw, double fo,
                                                    std::size_t& last, ErrorHandler& errors);

}  // namespace tessel
