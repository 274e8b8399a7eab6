// A user's KLayout DRC or LVS runset run on a layout, and the load of a database an earlier run
// wrote; both read the database back through the system's results macros.
#pragma once

#include <filesystem>

#include "verification/verification_records.hpp"

namespace tessel {

struct ErrorHandler;

// Checks the runset, the inputs and the runset variables, runs KLayout in batch mode on the runset
// with the file variables (and the request's runset variables) as -rd assignments, reads its
// database into `result.data` and copies the database to `request.results_file` when one is given.
// `result.output` and `result.exit_code` are those of the run whenever KLayout ran. False after one
// error in `errors` (or a runner failure the runner reported).
bool run_klayout_check(const VerificationRequest& request, const std::filesystem::path& work_dir,
                       const ProcessRunner& runner, VerificationResult& result, ErrorHandler& errors);

// Reads the database named by `request.results_file` into `result.data` (output empty, exit code 0).
bool load_klayout_results(const VerificationRequest& request, const std::filesystem::path& work_dir,
                          const ProcessRunner& runner, VerificationResult& result, ErrorHandler& errors);

}  // namespace tessel
