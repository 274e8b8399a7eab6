// The option check of a Verilog-A export: exact comparisons, finite positive impedances, a ".va" path.
#include <cmath>
#include <limits>
#include <string>

#include "core/error_handler.hpp"
#include "core/text_utils.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_export.hpp"

namespace tessel {
namespace {

// Written as a bound test so that not-a-number fails it as well.
bool is_finite_positive(double value) {
    // The upper bound is what rejects positive infinity.
    return value > 0.0 && value <= std::numeric_limits<double>::max();
}

bool check_z0(const VerilogAOptions& options, ErrorHandler& errors) {
    if (is_finite_positive(options.z0)) return true;
    errors.error("z0 must be a finite positive scalar.");
    return false;
}

}  // namespace

// Stops at the first failing test, so one call reports at most one error. `options` is also an
// output: missing values are filled in on the way, and a default already written stays even if a
// later test fails.
bool check_verilog_a_options(VerilogAOptions& options, ErrorHandler& errors) {
    if (options.backend != "openvaf" && options.backend != "spectre") {
        errors.error("backend must be one of ('openvaf', 'spectre').");
        return false;
    }
    if (options.port_convention == "travelling_wave") {
        if (!check_z0(options, errors)) return false;
        // Even a valid impedance is refused here. Options that had the default filled in by the
        // other convention therefore fail if reused with this one.
        if (options.field_impedance) {
            errors.error("field_impedance is only valid with gf_45spclo_npe.");
            return false;
        }
    } else if (options.port_convention == "gf_45spclo_npe") {
        if (options.backend == "openvaf") {
            errors.error(
                "port_convention='gf_45spclo_npe' is not supported with backend='openvaf'.");
            return false;
        }
        if (!check_z0(options, errors)) return false;
        // Absent means 1.0, written back so that the field holds a value once the check succeeds.
        if (!options.field_impedance) {
            options.field_impedance = 1.0;
        } else if (!is_finite_positive(*options.field_impedance)) {
            errors.error("field_impedance must be a finite positive scalar.");
            return false;
        }
    } else {
        errors.error("port_convention must be one of ('travelling_wave', 'gf_45spclo_npe').");
        return false;
    }
    // Case is ignored, so ".VA" passes as well.
    if (ascii_lower(options.suffix) != ".va") {
        errors.error("Verilog-A output path must use the '.va' extension.");
        return false;
    }
    if (!options.module_name) {
        // A name taken from the file stem is repaired silently, whereas a name the caller gave is
        // refused if sanitizing would change it.
        options.module_name = sanitize_identifier(options.stem);
    } else if (sanitize_identifier(*options.module_name) != *options.module_name) {
        errors.error("module_name must be a valid Verilog-A identifier.");
        return false;
    }
    return true;
}

}  // namespace tessel
