// Lumped circuit models: an MNA stamp of the component and a port map that turns two of its
// terminals into each port; the S matrix follows by modified nodal analysis.
#pragma once

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "network/terminal_matrix.hpp"

namespace tessel {

class SMatrix;

struct PortMapEntry {
    std::string signal_terminal;
    std::string reference_terminal;  // `ground_terminal_name()` for a port referenced to ground
    std::complex<double> impedance;  // ohms; the conversion needs a positive real part
    friend bool operator==(const PortMapEntry&, const PortMapEntry&) = default;
};

using PortMap = std::map<std::string, PortMapEntry>;

// The one-byte name 0xFF.
const std::string& ground_terminal_name();
inline bool is_ground_terminal_name(const std::string& name) { return name == ground_terminal_name(); }

// Abstract: implementations give the MNA stamp; the S matrix is computed here.
class LumpedModel : public Model {
public:
    LumpedModel() : Model(StoreType::Model) {}
    ~LumpedModel() override;

    std::string name() const override { return "LumpedModel"; }
    // The MNA stamp converted at the port map's impedances, with the component's planar ports.
    std::shared_ptr<SMatrix> s_matrix(Component* component, const std::vector<double>& frequencies,
                                      bool show_progress, ModelArguments* kwargs, ErrorHandler& errors) override;
    std::shared_ptr<TimeStepper> default_time_stepper() const override { return nullptr; }
    bool has_port_map() const override { return true; }
    // The MNA stamp of the component at the frequencies; null after reporting.
    virtual std::shared_ptr<MNAMatrix> mna_matrix(Component* component, const std::vector<double>& frequencies,
                                                  bool show_progress, ModelArguments* kwargs,
                                                  ErrorHandler& errors) = 0;

    PortMap port_map;
};

// The S matrix (ports "<name>@0") of an MNA stamp terminated by the port map; null after reporting.
std::shared_ptr<SMatrix> mna_to_s_matrix(const std::shared_ptr<MNAMatrix>& mna, const PortMap& port_map,
                                         ErrorHandler& errors);

}  // namespace tessel
