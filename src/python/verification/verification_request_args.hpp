// Converters of the verification functions' arguments into a request, and the choice of engine.
#pragma once

#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include "verification/verification_records.hpp"

namespace veltrix {

// A str naming an engine, "klayout" or "calibre" exactly. TypeError "'engine' must be a str or
// None." for any other kind; ValueError with the parser's message for any other name.
bool parse_engine_argument(PyObject* object, tessel::VerificationEngine& engine);

// The engine of one call from `engine` (None or a str) and, when it is None, the setting
// "default_drc_lvs_engine", with its executable from the engine's executable setting or the
// search. A Calibre results load needs no Calibre: `executable` is then left as it is. Settings are
// read on every call, so a change made meanwhile counts. False with a Python exception set.
bool select_verification_engine(PyObject* engine, tessel::VerificationCheck check, bool load_only,
                                tessel::VerificationEngine& engine_out, std::string& executable);

// The executable of one named engine: its configured setting when that names a file, else the
// search. False with RuntimeError (the finder's message) or the settings reader's error.
bool find_engine_executable(tessel::VerificationEngine engine, std::string& executable);

// None adds nothing; otherwise `object` must be a dict (or subclass) with str keys, else TypeError
// "'<name>' must be a dict with str keys."; each value is taken as str(value). Pairs keep the
// dictionary's order.
bool string_dict_to_pairs(PyObject* object, const char* name, std::vector<std::pair<std::string, std::string>>& pairs);

// Calibre's extra command-line arguments: None adds nothing; str, bytes, dict and anything that is
// not a sequence raise TypeError; str() of each item otherwise.
bool calibre_arguments(PyObject* object, std::vector<std::string>& arguments);

// None gives 0 (no limit); otherwise a float that must be greater than 0 (ValueError "'timeout'
// must be positive.", which a NaN gets too).
bool timeout_argument(PyObject* object, double& timeout);

// The reading option of the check: for LVS ("load_shapes", "1" or "0") by the truth of `value`;
// for DRC nothing for None, else ("max_results", n) for a positive 64-bit integer n.
bool add_result_limit_variable(tessel::VerificationCheck check, PyObject* value,
                               std::vector<std::pair<std::string, std::string>>& options);

}  // namespace veltrix
