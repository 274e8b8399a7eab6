// Packed optical ports of the gf_45spclo_npe convention, in the single-carrier and per-channel forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "verilog_a/verilog_a_builder.hpp"
#include "verilog_a/verilog_a_ports.hpp"

namespace tessel {

namespace {

constexpr const char* port_names_collide = "Port names collide after Verilog-A sanitization.";

// The field of one packed entry: "E(P[index])".
std::string field(std::string_view identifier, std::string_view index) {
    // The index is text, so it may be a plain number such as "3" or an expression over the channel
    // loop such as "2*(1 + modes*channel)".
    std::string text = "E(";
    text.append(identifier).append("[").append(index).append("])");
    return text;
}

// An incident wave read from its packed entry, "E(P[index])/(S)".
std::string incident_field(std::string_view identifier, std::string_view index,
                           std::string_view scale) {
    std::string text = field(identifier, index);
    // The division undoes the multiplication in outgoing_field. With a field impedance of 4 the
    // scale is 2: a field of 6 is read as a wave of 3, and an outgoing wave of 3 is imposed as a
    // field of 6. Both directions must use the same scale.
    text.append("/(").append(scale).append(")");
    return text;
}

// The statement imposing an outgoing wave on its packed entry, "E(P[index]) <+ (S)*(b)".
std::string outgoing_field(std::string_view identifier, std::string_view index,
                           std::string_view scale, std::string_view wave) {
    std::string text = field(identifier, index);
    // The wave may be a whole expression; without its parentheses the scale of a sum would
    // multiply the first term only.
    text.append(" <+ (").append(scale).append(")*(").append(wave).append(")");
    return text;
}

// Per-channel entry indices: the carrier-major position q of a mode, written over the module's
// `channel`, `modes` and `arr_size` (the outgoing half starts at arr_size).
std::string channel_position(int64_t mode, bool outgoing) {
    // With 2 channels, arr_size is 4. TM (mode 1) of channel 1 is at 1 + 2*1 = 3 incoming and at 3
    // + 4 = 7 outgoing. Modes other than 0 and 1 would run into the next channel's places;
    // check_physical_port rules them out.
    std::string text = std::to_string(mode) + " + modes*channel";
    if (outgoing) text += " + arr_size";
    return text;
}
// The parentheses make the factor 2 apply to the whole sum and not just to the mode. Position 7
// gives entry 14 here and 15 from imag_entry, so the two parts of a wave lie side by side.
std::string real_entry(std::string_view position) { return "2*(" + std::string(position) + ")"; }
std::string imag_entry(std::string_view position) {
    return "2*(" + std::string(position) + ") + 1";
}

// Output i belongs to port i; a count that differs would pair waves with the wrong ports.
bool outputs_match(const std::vector<VerilogAPort>& ports,
                   const std::vector<VerilogASignal>& outputs, ErrorHandler& errors) {
    // The callers index ports and outputs with the same i, so this check also keeps them within
    // the outputs.
    if (outputs.size() == ports.size()) return true;
    errors.error("Time-stepper port metadata does not match its emitted outputs.");
    return false;
}

bool has_mode(const VerilogAPhysicalPort& port, int64_t mode) {
    return std::find(port.modes.begin(), port.modes.end(), mode) != port.modes.end();
}

}  // namespace

// Collects the optical ports that share a name into one physical port, since all modes of a name
// live in one packed array. Groups keep the order in which their names first appear, and that
// order becomes the order of the terminals. Electrical ports are left out.
std::vector<VerilogAPhysicalPort> group_physical_ports(const std::vector<VerilogAPort>& ports) {
    std::vector<VerilogAPhysicalPort> groups;
    for (const VerilogAPort& port : ports) {
        if (!port.optical) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const VerilogAPhysicalPort& g) { return g.name == port.name; });
        if (group == groups.end()) {
            groups.push_back({port.name, {}});
            // push_back may move the elements and invalidate `group`, so the iterator is taken
            // anew before it is used below.
            group = groups.end() - 1;
        }
        group->modes.push_back(port.mode);
    }
    // The check in check_physical_port compares each mode with its index, so TM listed before TE
    // is accepted only because of this sort.
    for (VerilogAPhysicalPort& group : groups) std::sort(group.modes.begin(), group.modes.end());
    return groups;
}

// Expects sorted modes. {0} and {0, 1} pass; an empty list, {1}, the duplicate {0, 0} and {0, 1,
// 2} fail. On success `identifier` holds the sanitised name and `used` has gained it, so one set
// has to be passed for all ports of a module.
bool check_physical_port(std::string_view name, const std::vector<int64_t>& modes,
                         std::unordered_set<std::string>& used, std::string& identifier,
                         ErrorHandler& errors) {
    // The packed array has room for TE and TM only, at fixed places.
    bool consecutive = !modes.empty() && modes.size() <= 2;
    for (size_t i = 0; consecutive && i < modes.size(); ++i) {
        consecutive = modes[i] == static_cast<int64_t>(i);
    }
    if (!consecutive) {
        errors.error("GF optical port " + quote(name) +
                     " must contain consecutive modes starting at 0, with at most TE and TM.");
        return false;
    }
    identifier = sanitize_identifier(name);
    // Grouping has already merged equal names, so a repeat here means that two different names
    // sanitise to the same identifier.
    if (!used.insert(identifier).second) {
        errors.error("Physical port names collide after Verilog-A sanitization.");
        return false;
    }
    return true;
}

// Expects an empty layout, because it only appends. Terminals come out as the packed arrays, then
// the electrical ports, then gnd, while the inputs follow the order of `ports`, which the emitter
// and contribute_gf_outputs rely on.
bool layout_gf_ports(double field_impedance, const std::vector<VerilogAPort>& ports,
                     VerilogABuilder& builder, VerilogAPortLayout& layout, ErrorHandler& errors) {
    layout.physical_ports = group_physical_ports(ports);
    std::unordered_set<std::string> used;
    for (const VerilogAPhysicalPort& physical : layout.physical_ports) {
        std::string identifier;
        if (!check_physical_port(physical.name, physical.modes, used, identifier, errors)) {
            return false;
        }
        layout.physical_names[physical.name] = identifier;
        layout.terminals.push_back(identifier);
        builder.reserve(identifier);
    }
    // The eight entries are the real and imaginary parts of TE and TM, incident in 0 to 3 and
    // outgoing in 4 to 7. Each array gets one direction and one discipline declaration.
    for (const char* keyword : {"inout", "optical"}) {
        for (const std::string& terminal : layout.terminals) {
            layout.declarations.push_back(std::string(keyword) + " [0:7] " + terminal);
        }
    }

    std::vector<std::string> electrical;
    for (const VerilogAPort& port : ports) {
        if (port.optical) continue;
        std::string identifier = verilog_a_port_identifier(port);
        // The set already holds the packed arrays, so an electrical port cannot take the name of
        // an optical one either.
        if (!used.insert(identifier).second) {
            errors.error(port_names_collide);
            return false;
        }
        builder.reserve(identifier);
        electrical.push_back(std::move(identifier));
    }
    if (!electrical.empty()) {
        // The shared ground joins the terminal list here, so a physical port whose name
        // sanitises to gnd would be one terminal listed twice.
        if (used.count("gnd") != 0) {
            errors.error(port_names_collide);
            return false;
        }
        // Added once, after all electrical ports, so that it is the last terminal. A module with
        // optical ports only has no ground terminal.
        electrical.push_back("gnd");
        layout.terminals.insert(layout.terminals.end(), electrical.begin(), electrical.end());
        const std::string list = join(electrical, ", ");
        layout.declarations.push_back("inout " + list);
        layout.declarations.push_back("electrical " + list);
        builder.reserve("gnd");
    }

    const std::string scale = verilog_a_number(std::sqrt(field_impedance), errors);
    for (const VerilogAPort& port : ports) {
        if (!port.optical) {
            // An electrical port has no reference impedance of its own to fall back on here:
            // without one the number text reports the missing value.
            const double z = port.impedance ? *port.impedance : std::nan("");
            const std::string impedance = verilog_a_number(z, errors);
            // The incident wave takes both the impedance and twice its root: 50 ohm gives 50 and
            // 2*sqrt(50), about 14.14. The outgoing side in contribute_gf_outputs uses the plain
            // root, about 7.07.
            const std::string twice_root = verilog_a_number(2.0 * std::sqrt(z), errors);
            layout.inputs.push_back(
                {incident_power_wave(verilog_a_port_identifier(port), impedance, twice_root), ""});
            continue;
        }
        const std::string& identifier = layout.physical_names[port.name];
        // TE reads entries 0 and 1, TM reads 2 and 3. The wave is conjugated on the way in and, in
        // contribute_gf_outputs, again on the way out; changing only one of the two would leave
        // the module with mixed sign conventions.
        layout.inputs.push_back(conjugate(
            {incident_field(identifier, std::to_string(2 * port.mode), scale),
             incident_field(identifier, std::to_string(2 * port.mode + 1), scale)}));
    }
    return !errors.has_error();
}

// Returns 0 when laid out, 1 when an electrical port rules this form out, and 2 after an error.
// The 1 comes before anything is reserved or appended, and it reports no error, because the caller
// still has the single-carrier form to try.
int32_t layout_gf_channel_ports(double field_impedance, const std::vector<VerilogAPort>& ports,
                                VerilogABuilder& builder, VerilogAPortLayout& layout,
                                ErrorHandler& errors) {
    if (std::any_of(ports.begin(), ports.end(), [](const VerilogAPort& p) { return !p.optical; })) {
        return 1;
    }
    // Reserved before the ports get their names, so that unique() below can steer a port called
    // "modes", for example, away from the parameter.
    for (const char* name : {"channels", "modes", "arr_size", "ch_freq", "fitted_frequency_min",
                             "fitted_frequency_max", "check_channel"}) {
        builder.reserve(name);
    }
    layout.physical_ports = group_physical_ports(ports);
    std::unordered_set<std::string> used;
    for (const VerilogAPhysicalPort& physical : layout.physical_ports) {
        std::string identifier;
        if (!check_physical_port(physical.name, physical.modes, used, identifier, errors)) {
            return 2;
        }
        // The module's own names (the loop variable, the channel parameters, the carrier
        // variables) are already in the builder; a port never takes one of them.
        identifier = builder.unique(identifier);
        // unique() may have changed the identifier, so this map is the only reliable way from a
        // port to its array. contribute_gf_channel_outputs looks names up here and does not
        // sanitise them again.
        layout.physical_names[physical.name] = identifier;
        layout.terminals.push_back(std::move(identifier));
    }
    // These come before the port declarations because the array bounds below use `channels` and
    // `modes`, and each line may use only names declared above it.
    layout.declarations.insert(layout.declarations.end(),
                               {"parameter integer channels=$cds_get_ch_freq_size() from [1:128]",
                                "localparam integer modes=2",
                                "localparam integer arr_size=channels*modes",
                                "parameter real ch_freq[0:channels-1]=$cds_get_ch_freq()"});
    for (const char* keyword : {"inout", "optical"}) {
        for (const std::string& terminal : layout.terminals) {
            // Each channel has 2 modes, 2 directions and 2 parts, so 3 channels give 4*3*2 = 24
            // entries, declared as [0:23].
            layout.declarations.push_back(std::string(keyword) + " [0:4*channels*modes-1] " +
                                          terminal);
        }
    }

    const std::string scale = verilog_a_number(std::sqrt(field_impedance), errors);
    for (const VerilogAPort& port : ports) {
        const std::string& identifier = layout.physical_names[port.name];
        const std::string position = channel_position(port.mode, false);
        // The index keeps `channel` as a name, so one input text serves all channels once it
        // stands inside the analog loop.
        layout.inputs.push_back(
            conjugate({incident_field(identifier, real_entry(position), scale),
                       incident_field(identifier, imag_entry(position), scale)}));
    }
    return errors.has_error() ? 2 : 0;
}

// Turns output i of the emitter into the statements for port i. `physical_ports` must be the
// groups that layout_gf_ports made from the same ports, as the arrays are named and filled up by
// them.
bool contribute_gf_outputs(double field_impedance, const std::vector<VerilogAPort>& ports,
                           const std::vector<VerilogASignal>& outputs, VerilogABuilder& builder,
                           const std::vector<VerilogAPhysicalPort>& physical_ports,
                           ErrorHandler& errors) {
    if (!outputs_match(ports, outputs, errors)) return false;
    const std::string scale = verilog_a_number(std::sqrt(field_impedance), errors);
    for (size_t i = 0; i < ports.size(); ++i) {
        const VerilogAPort& port = ports[i];
        const VerilogASignal wave = conjugate(outputs[i]);
        if (!port.optical) {
            // An electrical port has one voltage and one current and no place for an imaginary
            // part, so a complex wave is refused here and not cut down to its real part.
            if (wave.is_complex()) {
                errors.error("Electrical output " + quote(port.key) + " must be real.");
                return false;
            }
            const double z = port.impedance ? *port.impedance : std::nan("");
            const std::string root = verilog_a_number(std::sqrt(z), errors);
            const std::string impedance = verilog_a_number(z, errors);
            builder.equation(
                outgoing_power_wave(verilog_a_port_identifier(port), root, impedance, wave.real));
            continue;
        }
        if (!wave.is_complex()) {
            errors.error("Optical output " + quote(port.key) + " must be complex.");
            return false;
        }
        // Gives the declared name again, because layout_gf_ports uses the sanitised name
        // unchanged. The per-channel form cannot do this.
        const std::string identifier = sanitize_identifier(port.name);
        // The outgoing half starts at entry 4: TE goes to 4 and 5, TM to 2*1+4 = 6 and 7.
        builder.equation(
            outgoing_field(identifier, std::to_string(2 * port.mode + 4), scale, wave.real));
        builder.equation(
            outgoing_field(identifier, std::to_string(2 * port.mode + 5), scale, wave.imag));
    }
    // A TE-only port still owns the TM entries of its array; they are driven to zero.
    for (const VerilogAPhysicalPort& physical : physical_ports) {
        if (has_mode(physical, 1)) continue;
        const std::string identifier = sanitize_identifier(physical.name);
        builder.equation(field(identifier, "6") + " <+ 0.0");
        builder.equation(field(identifier, "7") + " <+ 0.0");
    }
    // The number texts above report a bad impedance only through `errors`, so statements may
    // already have been added when this returns false.
    return !errors.has_error();
}

bool contribute_gf_channel_outputs(double field_impedance, const std::vector<VerilogAPort>& ports,
                                   const std::vector<VerilogASignal>& outputs,
                                   VerilogABuilder& builder, const VerilogAPortLayout& layout,
                                   ErrorHandler& errors) {
    if (!outputs_match(ports, outputs, errors)) return false;
    const std::string scale = verilog_a_number(std::sqrt(field_impedance), errors);
    for (size_t i = 0; i < ports.size(); ++i) {
        const VerilogAPort& port = ports[i];
        const VerilogASignal wave = conjugate(outputs[i]);
        if (!wave.is_complex()) {
            errors.error("Optical output " + quote(port.key) + " must be complex.");
            return false;
        }
        // Only optical ports reach the per-channel form; a port without a packed array (an
        // electrical one) cannot be contributed here.
        const auto named = layout.physical_names.find(port.name);
        if (!port.optical || named == layout.physical_names.end()) {
            errors.error("Time-stepper port metadata does not match its emitted outputs.");
            return false;
        }
        // The same position as the incident wave of this mode, moved up by arr_size into the
        // outgoing half.
        const std::string position = channel_position(port.mode, true);
        builder.equation(outgoing_field(named->second, real_entry(position), scale, wave.real));
        builder.equation(outgoing_field(named->second, imag_entry(position), scale, wave.imag));
    }
    // Mode 1 is TM. The text holds no port name, so one position serves all ports that lack this
    // mode.
    const std::string tm_position = channel_position(1, true);
    for (const VerilogAPhysicalPort& physical : layout.physical_ports) {
        if (has_mode(physical, 1)) continue;
        const auto named = layout.physical_names.find(physical.name);
        if (named == layout.physical_names.end()) {
            errors.error("Time-stepper port metadata does not match its emitted outputs.");
            return false;
        }
        // Written inside the analog loop like the waves above, so the unused TM entries are set to
        // zero for every channel and not only for the first.
        builder.equation(field(named->second, real_entry(tm_position)) + " <+ 0.0");
        builder.equation(field(named->second, imag_entry(tm_position)) + " <+ 0.0");
    }
    return !errors.has_error();
}

}  // namespace tessel
