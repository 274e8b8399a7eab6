// Copies and destruction of router results, and the names of their move counters.
#include "routing/router_result.hpp"

#include "layout/reference.hpp"

namespace tessel {

const std::array<const char*, move_kind_count> candidate_count_keys = {
    "candidate_straight", "candidate_long_straight", "candidate_bend90",
    "candidate_bend45",   "candidate_crossing",      "candidate_s_bend"};
const std::array<const char*, move_kind_count> accepted_count_keys = {
    "accepted_straight", "accepted_long_straight", "accepted_bend90",
    "accepted_bend45",   "accepted_crossing",      "accepted_s_bend"};

// Out of line so that the header needs no complete Reference.
OpticalRouterResult::OpticalRouterResult() = default;
OpticalRouterResult::OpticalRouterResult(const OpticalRouterResult&) = default;
OpticalRouterResult::OpticalRouterResult(OpticalRouterResult&&) noexcept = default;
OpticalRouterResult& OpticalRouterResult::operator=(const OpticalRouterResult&) = default;
OpticalRouterResult& OpticalRouterResult::operator=(OpticalRouterResult&&) noexcept = default;
OpticalRouterResult::~OpticalRouterResult() = default;

}  // namespace tessel
