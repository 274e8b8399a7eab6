// Ports and number texts shared by the tests of the port conventions and the module writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace tessel::testing_ports {

using Ports = std::vector<VerilogAPort>;

inline VerilogAPort optical(const std::string& name, int64_t mode) {
    return {name + "@" + std::to_string(mode), name, mode, true, std::nullopt};
}
inline VerilogAPort electrical(const std::string& name, std::optional<double> impedance = std::nullopt) {
    return {name + "@0", name, 0, false, impedance};
}

// The text the builder writes for `value`.
inline std::string number(double value) {
    ErrorHandler errors;
    return verilog_a_number(value, errors);
}

}  // namespace tessel::testing_ports
