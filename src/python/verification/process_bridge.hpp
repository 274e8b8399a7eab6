// The process runner that the verification core is handed: every outside program it starts is run
// by the package's Python function `veltrix.verification._run_process`, with the lock held.
#pragma once

#include <string>
#include <vector>

#include "verification/verification_records.hpp"

namespace veltrix {

// Calls `_run_process(arguments, label, working_directory, timeout, show_progress)`: the arguments
// and the directory decoded with the file-system encoding (an empty directory as None), a timeout
// not above 0 as None. Its result must be a tuple (int, str). On any failure the Python exception
// stays pending, "'<program>' could not be run." is collected (unless an error is there already)
// and the result is false. Needs the interpreter lock.
bool run_process_bridge(const std::vector<std::string>& arguments, const std::string& label,
                        const std::string& working_directory, double timeout, bool show_progress,
                        tessel::ProcessOutput& output, tessel::ErrorHandler& errors);

// A runner over `run_process_bridge` carrying `show_progress`.
tessel::ProcessRunner python_process_runner(bool show_progress);

}  // namespace veltrix
