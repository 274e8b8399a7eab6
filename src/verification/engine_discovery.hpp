// Finding the KLayout and Calibre executables and refusing a KLayout too old for the batch macros.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "verification/verification_records.hpp"

namespace tessel {

struct ErrorHandler;

// The pieces of PATH between colons, in order and unchanged (relative pieces stay relative); empty
// pieces are skipped. Unset or empty PATH gives none.
std::vector<std::filesystem::path> path_directories();

// Where KLayout installs itself when it is not on PATH: /usr/bin, /usr/local/bin, /snap/bin,
// /opt/klayout and, when HOME is set and non-empty, HOME/.local/bin.
std::vector<std::filesystem::path> klayout_install_locations();

// `configured` is the 'klayout_executable' setting, empty when it is None. A configured path is
// returned as given when it names a regular file and is an error otherwise, without a search. Else
// the first executable "klayout" on PATH, else the first install location that is a regular file.
// Empty, with the error collected, when none is found.
std::string find_klayout(const std::string& configured, ErrorHandler& errors);

// As `find_klayout` for "calibre", searching PATH, then CALIBRE_HOME/bin and MGC_HOME/bin.
std::string find_calibre(const std::string& configured, ErrorHandler& errors);

// Runs `executable -b -v` through `runner` (label "KLayout version", `timeout` in seconds, not
// positive for none) and reads "KLayout <major>.<minor>[.<patch>]" from the first "KLayout " of
// its output. `version` gets "major.minor.patch" whenever it was read, also when it is older than
// 0.29.12, which is an error. A run the runner could not start keeps the runner's own report.
bool check_klayout_version(const std::string& executable, const ProcessRunner& runner, std::string& version,
                           ErrorHandler& errors, double timeout);

}  // namespace tessel
