// One design-rule check with Calibre: the request's checks, the prepared copy of the rule deck, the
// batch run, what Calibre's output says, and the read-back of its ASCII results database.
#pragma once

#include <cstddef>

#include "verification/verification_records.hpp"

namespace tessel {

struct ErrorHandler;

// Runs Calibre ("-drc") on a prepared copy of the request's rule deck in `work_dir`, reads its
// results database into `result.data` and copies it to `request.results_file` when one is given.
// `result.output` and `result.exit_code` are Calibre's whenever it ran. The user's deck and its
// includes are only read. False after one error in `errors` (or a runner failure it reported).
bool run_calibre_drc(const VerificationRequest& request, const WorkDir& work_dir, const ProcessRunner& runner,
                     VerificationResult& result, ErrorHandler& errors);

// True when Calibre's output holds no licence refusal and no error line and its exit code is 0;
// otherwise one error explaining which (a refusal hides error lines, error lines hide the exit
// code). `added_lines` are the lines the deck copy put above the deck's own, which shift the line
// numbers Calibre reports.
bool classify_calibre_output(const ProcessOutput& output, bool deck_encrypted, std::size_t added_lines,
                             ErrorHandler& errors);

}  // namespace tessel
