// The scattering matrix of a circuit: complex S parameters over frequencies, keyed by pairs of
// port-mode names ("P0@0"), with the ports it refers to; its copy, text forms, port-mode order,
// phase and delay estimates, symmetrisation and Touchstone files.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

class Port;
class Port3D;
struct ErrorHandler;

// (input port-mode name, output port-mode name), ordered byte-wise by input, then output.
using PortModeKey = std::pair<std::string, std::string>;
using ComplexSequence = std::vector<std::complex<double>>;
// Delay (seconds) per element key.
using DelayMap = std::map<PortModeKey, double>;

// A port name and its mode index, when the text is a port-mode name by the split rule: the last
// '@' that is neither the first nor the last character, followed only by decimal digits whose value
// fits 64 bits. Otherwise the whole text is a port name without mode.
struct PortModeName {
    std::string port;
    std::optional<uint64_t> mode;
};
PortModeName split_port_mode(const std::string& name);

// Store type 27.
class SMatrix : public BaseType {
public:
    SMatrix() : BaseType(StoreType::SMatrix) {}
    SMatrix(const SMatrix& other);  // new identity, properties deep-copied, ports shared
    ~SMatrix() override;

    // A new matrix: elements and frequencies copied, the same port objects.
    static std::shared_ptr<SMatrix> copy(const SMatrix& source);
    // repr: SMatrix(frequencies=[...], elements={('a', 'b'): [...], ...}, ports={...});
    // str: "S matrix with N ports".
    std::string to_string(bool repr) const override;
    // Every port-mode name of the ports (planar, then 3D), sorted byte-wise: the row and column
    // order of every dense form.
    std::vector<std::string> port_mode_names() const;

    // --- analysis (in place or read only; nothing is reported) ---------------------------------
    // Frequencies split into two sides, below and above zero; zero and not-a-number frequencies
    // belong to neither. An element that does not hold one value per frequency is skipped by all
    // of these: left unchanged, and given no delay.
    //
    // Replaces each side's phases by minimum phases of the same amplitudes, keeping the phase at
    // the frequency nearest zero; values at zero frequency stay, and so does a side whose minimum
    // phases are not numbers (a zero amplitude, two equal frequencies).
    void estimate_phase();
    // One delay (seconds) per element, overwriting entries under the same keys: the lossless or the
    // actual estimate. Negative delays become 0; without a band (no frequencies, or all equal) every
    // delay is 0.
    void estimate_delays(bool lossless, DelayMap& delays) const;
    // The actual delay less the part that a minimum-phase system of the same amplitudes explains.
    void estimate_delays_minimum_phase(DelayMap& delays) const;
    // The unwrapped phase change of each side over 2 pi times the band.
    void estimate_delays_actual(DelayMap& delays) const;
    // Completes missing (b, a) from (a, b) and averages pairs that have both; diagonal elements
    // and elements without one value per frequency stay as they are.
    void force_symmetric();

    // --- Touchstone ----------------------------------------------------------------------------
    // A matrix from a Touchstone file whose element keys are the port-mode names of `ports`
    // (name, mode count) in order; null after reporting.
    static std::shared_ptr<SMatrix> load_touchstone(const char* filename,
                                                    const std::vector<std::pair<std::string, uint32_t>>& ports,
                                                    ErrorHandler& errors);

    std::map<PortModeKey, ComplexSequence> elements;
    // A null pointer stands for a port without a port object.
    std::map<std::string, std::shared_ptr<Port>> ports;
    std::map<std::string, std::shared_ptr<Port3D>> ports_3d;
    std::vector<double> frequencies;  // Hz, as given
};

// Minimum phases (radians) of one frequency side (frequencies of one sign by increasing magnitude)
// with the given amplitudes; `phases` gets one value per frequency, all 0 for fewer than two.
void estimate_minimum_phase(const std::vector<double>& frequencies, const std::vector<double>& amplitudes,
                            std::vector<double>& phases);
// The minimum phase at the last frequency less the one at the first; 0 for fewer than two
// frequencies or any amplitude of exactly 0.
double minimum_phase_change(const std::vector<double>& frequencies, const std::vector<double>& amplitudes);

// --- Touchstone files ------------------------------------------------------------------------------
// The reference impedances a Touchstone file gave an S matrix, kept in its properties under this key
// so that copies, stored forms and a written file keep what its values mean: one [port-mode name,
// ohm] array per port-mode. Set only when some reference differs from 50 ohm, the value a file
// without one means.
inline constexpr const char* touchstone_reference_property = "reference_impedance";
// A file without records may name up to this many ports; with more, its size must hold them.
inline constexpr std::size_t touchstone_ports_without_records = 256;

// The dense layout: F records of N x N values, row-major; row = output port-mode, column = input.
// Reads a version 1 or 2 file; false after reporting. `references`, when given, receives the file's
// reference impedances (ohm), one per port in file order, or nothing when the file names none.
bool read_touchstone(const char* filename, std::vector<std::complex<double>>& values,
                     std::vector<double>& frequencies, std::size_t& num_ports, ErrorHandler& errors,
                     std::vector<double>* references = nullptr);
// Writes a version 2.0 file (real/imaginary, Hz), replacing the target atomically; a failed write
// leaves the target as it was. `reference` holds the ports' reference impedances (ohm, one per port)
// when the caller knows them, and they are written; empty, the file names none and readers take
// 50 ohm.
void write_touchstone(const char* filename, const std::vector<std::complex<double>>& values,
                      const std::vector<double>& frequencies, std::size_t num_ports, ErrorHandler& errors,
                      const std::vector<double>& reference = {});
// The matrix in the dense layout of its port-mode names, with the reference impedances of its
// `touchstone_reference_property` when it has them (50 ohm, named by no line, otherwise). Refuses
// what the reader would refuse or read differently: no port-modes, a frequency that is not finite,
// a frequency given twice, more than `touchstone_ports_without_records` ports without frequencies.
void write_touchstone_body(const SMatrix& matrix, const char* filename, ErrorHandler& errors);

}  // namespace tessel
