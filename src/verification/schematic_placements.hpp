// Placements of the instances of a schematic the system wrote, attached to the schematic side of
// an LVS results document.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tessel {

// Copies the placements recorded by the SPICE writer (`schematic_data`: subcircuit name -> list of
// placements or null, indexed by netlist instance) into `document`'s "schematic" circuits: circuit
// names are matched without regard to ASCII case, and a subcircuit whose name is a decimal instance
// index with a recorded placement gets a copy of it as its "placement". Anything else, including a
// circuit without a text name, is left as it is; nothing is reported.
void schematic_to_json(nlohmann::json& document, const nlohmann::json& schematic_data);

}  // namespace tessel
