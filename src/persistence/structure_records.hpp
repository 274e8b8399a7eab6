// Stored forms of planar structures of any kind: the dispatch to each kind's vxf and JSON
// readers and writers.
#pragma once

#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/error_handler.hpp"

namespace tessel {

class Store;
class Structure;
class VxfStream;

// Writes the structure's own record (header and payload) by its structure kind; a kind without a
// row writes nothing.
void write_structure_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& structure,
                         ErrorHandler& errors);
// Reads the record at the input position by the store type in its first byte; another type reports
// "Expected structure type, found '<name>'." and leaves the position unchanged. Empty on failure.
std::shared_ptr<Structure> read_structure_vxf(VxfStream& stream, ErrorHandler& errors);
// The kind's JSON object; null for a kind without a row.
nlohmann::json structure_to_json(Store& store, const std::shared_ptr<Structure>& structure, ErrorHandler& errors);
// By the integer "type" of the object. The JSON library's exceptions (not an object, no "type", a
// "type" that is not a number) pass to the caller.
std::shared_ptr<Structure> structure_from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors);

}  // namespace tessel
