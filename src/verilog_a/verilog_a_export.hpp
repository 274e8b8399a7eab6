// Options of a Verilog-A export of a time stepper and their check.
#pragma once

#include <optional>
#include <string>

namespace tessel {

struct ErrorHandler;

// Filled by the binding from `write_verilog_a`'s arguments and the resolved output path, then
// completed by `check_verilog_a_options`.
struct VerilogAOptions {
    std::string backend = "openvaf";                  // "openvaf" or "spectre"
    std::string port_convention = "travelling_wave";  // or "gf_45spclo_npe"
    std::optional<std::string> module_name;  // filled from `stem` by the check when absent
    std::string stem;    // file name of the resolved path without its last suffix
    std::string suffix;  // last suffix with its dot; empty when there is none
    double z0 = 50.0;    // travelling-wave reference impedance, ohm
    std::optional<double> field_impedance;  // packed optical field scaling; 1.0 there when absent
};

// Validates the options in a fixed order and completes them in place (module name, field
// impedance). False after the first failing check was reported into `errors`.
bool check_verilog_a_options(VerilogAOptions& options, ErrorHandler& errors);

}  // namespace tessel
