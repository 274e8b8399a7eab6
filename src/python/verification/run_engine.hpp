// Running or reading back one engine for a verification call, with its progress lines, and the
// conversion of a finished result into the package's result objects.
#pragma once

#include <Python.h>

#include "verification/verification_records.hpp"

namespace veltrix {

// The phase's name in the progress line: "KLayout DRC", "KLayout LVS" or "Calibre DRC", with
// " results" when an earlier database is only read back.
const char* run_engine_label(tessel::VerificationEngine engine, tessel::VerificationCheck check, bool load_only);

// Runs the engine on the request (or reads back `request.results_file` when `load_only`) inside
// `work_dir`, every process through the package's process runner. With `show_progress`,
// "Starting…\r" comes first and "\r<label> finished in <s> s\n" (or just "\n" after a failure)
// last. False after an error collected in `errors` or with a Python exception pending.
bool run_engine(tessel::VerificationEngine engine, bool load_only, const tessel::VerificationRequest& request,
                const tessel::WorkDir& work_dir, bool show_progress, tessel::VerificationResult& result,
                tessel::ErrorHandler& errors);

// `veltrix.verification.DRCResults._from_dump(data, output, exit_code)` (LVSResults for LVS), the
// output decoded with undecodable bytes replaced. A new reference, or null with the error set.
PyObject* verification_results_to_python(tessel::VerificationCheck check, const tessel::VerificationResult& result);

}  // namespace veltrix
