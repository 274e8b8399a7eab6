// Reports of a job split into parts, each filling a collector of its own (tasks on the kernel's
// threads), gathered into one collector.
#pragma once

#include "core/error_handler.hpp"

namespace tessel {

// Repeats the reports of `part` into `target`: its warnings in order, then its error. Parts of one
// job passed on in part order leave `target` as one collector filled by the whole job would,
// provided no part reads its collector to decide what it does (a part's warnings after its own
// error were dropped there and would have been dropped in one collector too).
void pass_on_reports(const ErrorHandler& part, ErrorHandler& target);

}  // namespace tessel
