// The module identifier of a time-stepper port, derived from its key.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace tessel {

namespace {

// True when `key` (without its "#" suffix) reads exactly as the port's name, "@" and its mode.
bool key_names_port(std::string_view key, const VerilogAPort& port) {
    const size_t at = key.rfind('@');
    if (at == std::string_view::npos) return false;
    const std::string_view digits = key.substr(at + 1);
    if (!is_decimal_digits(digits) || key.substr(0, at) != port.name) return false;
    int64_t mode = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mode);
    return error == std::errc() && end == digits.data() + digits.size() && mode == port.mode;
}

}  // namespace

std::string verilog_a_port_identifier(const VerilogAPort& port) {
    std::string_view key = port.key;
    const size_t hash = key.rfind('#');
    if (hash != std::string_view::npos && is_decimal_digits(key.substr(hash + 1))) {
        key = key.substr(0, hash);
    }
    // The whole key, "#" suffix included, keeps ports of one name and mode apart.
    if (key_names_port(key, port)) return sanitize_identifier(port.key);
    return sanitize_identifier(port.name + "@" + std::to_string(port.mode));
}

}  // namespace tessel
