// Writers of the configuration record that travels with saved designs.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

struct ErrorHandler;
class Store;
class VxfStream;

// The configuration block of a vxf trailer: grid and tolerance (signed varints), mesh refinement
// (double), then the locations of the default technology and of the two native dictionaries,
// whose records are written into the stream first. Always true.
bool write_vxf_config(std::string& out, VxfStream& stream, ErrorHandler& errors);
// The "config" value of a store document; false (out unchanged) when a dictionary cannot be
// converted.
bool config_to_json(nlohmann::json& out, Store& store, ErrorHandler& errors);

}  // namespace tessel
