// The medium part of the stored forms of every solid.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/error_handler.hpp"

namespace tessel {

class Medium;
class Store;
class Structure3D;
class VxfStream;

// The medium part of every solid's stored forms. A solid without a medium (only transient meshes
// have none) is reported when written, since no reader could load it back; its record stays
// complete (location 0, JSON null).
uint64_t write_solid_medium(VxfStream& stream, const Structure3D& solid, ErrorHandler& errors);
nlohmann::json solid_medium_to_json(Store& store, const Structure3D& solid, ErrorHandler& errors);
// Reads a medium location at the input position and loads the medium as a required object named
// "Medium"; empty after a reported error (or a failure the medium's implementation keeps).
std::shared_ptr<Medium> read_solid_medium(VxfStream& stream, ErrorHandler& errors);

}  // namespace tessel
