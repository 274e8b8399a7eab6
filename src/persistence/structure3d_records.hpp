// Stored forms of solids of any kind: the dispatch to each kind's vxf and JSON readers and writers.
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

// Writes the solid's own record (header and payload) by its kind; a kind without a row writes
// nothing.
void write_structure3d_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& structure,
                           ErrorHandler& errors);
// Reads the record at the input position by the store type in its first byte (16, 17 or 18);
// another type reports "Expected 3D structure type, found '<name>'." and leaves the position
// unchanged. Empty on failure.
std::shared_ptr<Structure3D> read_structure3d_vxf(VxfStream& stream, ErrorHandler& errors);
// The kind's JSON object; null for a kind without a row.
nlohmann::json structure3d_to_json(Store& store, const std::shared_ptr<Structure3D>& structure, ErrorHandler& errors);
// By the integer "type" of the object; another type reports the message above. The JSON library's
// exceptions (not an object, no "type", a "type" that is not a number) pass to the caller.
std::shared_ptr<Structure3D> structure3d_from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);

// The medium part of every solid's stored forms. A solid without a medium (only transient meshes
// have none) is reported when written, since no reader could load it back; its record stays
// complete (location 0, JSON null).
uint64_t write_solid_medium(VxfStream& stream, const Structure3D& solid, ErrorHandler& errors);
nlohmann::json solid_medium_to_json(Store& store, const Structure3D& solid, ErrorHandler& errors);
// Reads a medium location at the input position and loads the medium as a required object named
// "Medium"; empty after a reported error (or a failure the medium's implementation keeps).
std::shared_ptr<Medium> read_solid_medium(VxfStream& stream, ErrorHandler& errors);

}  // namespace tessel
