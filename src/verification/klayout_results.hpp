// Reading a KLayout DRC or LVS database into a results document by running the system's batch
// macro under KLayout, and the name=value form of KLayout's -rd script variables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "verification/verification_records.hpp"

namespace tessel {

struct ErrorHandler;

// "name=value", nothing quoted: the text travels as one element of an argument vector and KLayout
// splits it at the first "=", so the value may hold any character, "=" included.
std::string variable_assignment(std::string_view name, std::string_view value);

// Writes "dump_drc.py" or "dump_lvs.py" (by `request.check`) into `work_dir`, runs it through
// `runner` on `database` with the request's executable, timeout and reader options, and puts the
// decoded "results.json" into `result.data`. `result.output` and `result.exit_code` (those of the
// check run) are left alone. False, with the reason in `errors`, when the macro cannot be written,
// the runner refuses (it has reported why), the reading run fails or its document cannot be decoded.
bool read_klayout_results(const VerificationRequest& request, const std::filesystem::path& database,
                          const std::filesystem::path& work_dir, const ProcessRunner& runner,
                          VerificationResult& result, ErrorHandler& errors);

}  // namespace tessel
