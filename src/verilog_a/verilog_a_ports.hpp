// Module ports of a Verilog-A export: port identifiers, the travelling-wave convention and the packed optical ports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

struct ErrorHandler;

// One external port of the exported time stepper, in the order the package's `_ports` gives.
struct VerilogAPort {
    std::string key;   // the time-stepper key, normally name "@" mode, maybe "#" and digits after
    std::string name;  // the physical port name
    int64_t mode = 0;
    bool optical = false;                 // classification "optical"; otherwise electrical
    std::optional<double> impedance;      // ohm; absent when the stepper gives None
};

// One physical optical port of the packed convention: every optical port of one name, with its
// mode numbers sorted ascending.
struct VerilogAPhysicalPort {
    std::string name;
    std::vector<int64_t> modes;
};

// What a port convention lays out before the emission, read by the module writer.
struct VerilogAPortLayout {
    std::vector<std::string> terminals;      // the module port list, in order
    std::vector<std::string> declarations;   // printed before the builder's own, no semicolons
    std::vector<VerilogASignal> inputs;      // one per port, in port order, for the emitter
    std::vector<VerilogAPhysicalPort> physical_ports;   // packed convention only
    std::map<std::string, std::string> physical_names;  // packed only: physical name -> identifier
};

// The signals handed to and taken from the emitter are the complex conjugates of the port waves:
// inputs are conjugated once built, outputs are conjugated before they are contributed.

// Module identifier of a port: the sanitised key when it reads exactly as the port's name, "@" and
// its mode (maybe with a "#" and digits after), else the sanitised name, "@" and mode. It always
// ends in a digit, so it never equals "gnd" nor gains a "_re" or "_im" ending by itself.
std::string verilog_a_port_identifier(const VerilogAPort& port);

// Electrical power waves of one terminal against gnd, written with the number texts of the
// reference impedance Z, its square root and twice its square root. Both conventions use them.
// The incident wave (V(t, gnd) + Z*I(t, gnd))/(2*sqrt(Z)).
std::string incident_power_wave(std::string_view terminal, std::string_view impedance,
                                std::string_view twice_root);
// The statement that imposes the outgoing wave b: I(t, gnd) <+ (V(t, gnd) - 2*sqrt(Z)*b)/Z.
std::string outgoing_power_wave(std::string_view terminal, std::string_view root,
                                std::string_view impedance, std::string_view wave);

// Travelling-wave convention: every port becomes electrical terminals against "gnd" (one for an
// electrical port, "_re" and "_im" for an optical one) whose power waves with the reference
// impedance (the port's own, else `z0`) carry the port's waves. Fills the layout's terminals,
// declarations and inputs and reserves the terminal names in the builder. False once the
// collector holds an error (colliding terminal names, a non-finite impedance text).
bool layout_travelling_wave_ports(double z0, const std::vector<VerilogAPort>& ports,
                                  VerilogABuilder& builder, VerilogAPortLayout& layout,
                                  ErrorHandler& errors);
// Adds the current contributions that impose `outputs` (one per port, in port order; electrical
// ones real, optical ones complex). False once the collector holds an error.
bool contribute_travelling_wave_outputs(double z0, const std::vector<VerilogAPort>& ports,
                                        const std::vector<VerilogASignal>& outputs,
                                        VerilogABuilder& builder, ErrorHandler& errors);

// Packed optical ports (the "gf_45spclo_npe" convention): each physical optical port is one array
// terminal of optical nodes holding, per carrier channel and mode, the incident and outgoing waves
// as fields scaled by sqrt(field_impedance). Electrical ports exist only in the single-carrier
// form, as in the travelling-wave convention but with their own impedance only.

// The optical ports grouped by name, in order of first appearance, modes sorted.
std::vector<VerilogAPhysicalPort> group_physical_ports(const std::vector<VerilogAPort>& ports);

// A physical port must hold mode 0, or modes 0 and 1; its sanitised name must not be in `used`.
// On success the name is added to `used` and written to `identifier`.
bool check_physical_port(std::string_view name, const std::vector<int64_t>& modes,
                         std::unordered_set<std::string>& used, std::string& identifier,
                         ErrorHandler& errors);

// Single-carrier form: arrays of 8 entries, electrical ports with their gnd. False once the
// collector holds an error.
bool layout_gf_ports(double field_impedance, const std::vector<VerilogAPort>& ports,
                     VerilogABuilder& builder, VerilogAPortLayout& layout, ErrorHandler& errors);

// Per-channel form over the simulator's carrier list, for the loop builder of "channel" over
// "channels". Status 0: laid out; 1: not applicable, because a port is electrical (nothing was
// changed); 2: failed, with the error in the collector.
int32_t layout_gf_channel_ports(double field_impedance, const std::vector<VerilogAPort>& ports,
                                VerilogABuilder& builder, VerilogAPortLayout& layout,
                                ErrorHandler& errors);

// The contributions of the single-carrier form, with the zero outgoing TM entries of every
// TE-only physical port. False once the collector holds an error.
bool contribute_gf_outputs(double field_impedance, const std::vector<VerilogAPort>& ports,
                           const std::vector<VerilogASignal>& outputs, VerilogABuilder& builder,
                           const std::vector<VerilogAPhysicalPort>& physical_ports,
                           ErrorHandler& errors);

// The contributions of the per-channel form, repeated per channel by the loop builder's analog
// block. False once the collector holds an error.
bool contribute_gf_channel_outputs(double field_impedance, const std::vector<VerilogAPort>& ports,
                                   const std::vector<VerilogASignal>& outputs,
                                   VerilogABuilder& builder, const VerilogAPortLayout& layout,
                                   ErrorHandler& errors);

}  // namespace tessel
