// The frequency and element lists that S matrices and terminal matrices share in their vxf records
// and JSON objects, and the port lists of S and pole-residue matrices. Include only in records files.
#pragma once

#include <complex>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

class Store;
class VxfStream;
struct ErrorHandler;
class Port;
class Port3D;
class PoleResidueMatrix;

// Element keys are (first name, second name) pairs; every element holds one value per frequency.
using MatrixElements = std::map<std::pair<std::string, std::string>, std::vector<std::complex<double>>>;

// vxf: F, the F frequencies, E, then per element its two names and F (real, imaginary) pairs.
void write_matrix_fields(std::ostream& out, const std::vector<double>& frequencies, const MatrixElements& elements);
// False, with an "invalid or corrupted" error, when a count exceeds the bytes left or the data ends
// early. A key stored twice keeps its last values.
bool read_matrix_fields(VxfStream& stream, std::vector<double>& frequencies, MatrixElements& elements,
                        ErrorHandler& errors);

// JSON: the array of frequencies, and the array of [[first, second], [[re, im], ...] or null].
nlohmann::json frequencies_to_json(const std::vector<double>& frequencies);
nlohmann::json elements_to_json(const MatrixElements& elements);
// Members "frequencies" and "elements" of a matrix object. An element whose value count differs
// from the number of frequencies raises JsonDataError ("element ('a', 'b') has n values for F
// frequencies"); the JSON library's exceptions pass.
void matrix_fields_from_json(const nlohmann::json& value, std::vector<double>& frequencies,
                             MatrixElements& elements);

using PlanarPortMap = std::map<std::string, std::shared_ptr<Port>>;
using Port3DMap = std::map<std::string, std::shared_ptr<Port3D>>;

// vxf: a count, then per port its name and the location of its record (written first when the
// stream has not stored it yet), 0 for a name without port object.
void write_port_entries(VxfStream& stream, std::ostream& out, const PlanarPortMap& ports, ErrorHandler& errors);
void write_port_entries(VxfStream& stream, std::ostream& out, const Port3DMap& ports, ErrorHandler& errors);
// A port that cannot be loaded leaves its entry null; the object reader has reported why, naming
// it `name`. A name stored twice keeps its first port when `keep_first`, else its last. False, with
// an "invalid or corrupted" error, when the list itself is damaged.
bool read_port_entries(VxfStream& stream, PlanarPortMap& ports, const char* name, bool keep_first,
                       ErrorHandler& errors);
bool read_port_entries(VxfStream& stream, Port3DMap& ports, const char* name, bool keep_first, ErrorHandler& errors);

// JSON: [name, port object] entries, the planar ports first, then the 3D ports, each in name order;
// a planar port without object is [name, null] and a 3D one [name, null, "ports_3d"], so that it
// reads back among the 3D ports.
nlohmann::json ports_to_json(Store& store, const PlanarPortMap& ports, const Port3DMap& ports_3d,
                             ErrorHandler& errors);
// Member "ports": an object of type 20 is a planar port, any other a 3D port; a name given twice
// keeps its last entry. A port that does not load is reported and left null; the JSON library's
// exceptions pass as JsonDataError.
void ports_from_json(const nlohmann::json& value, Store& store, PlanarPortMap& ports, Port3DMap& ports_3d,
                     ErrorHandler& errors);

// Stored keys name the modes of ports without objects, and listing a port's modes makes one name
// per index up to the largest: an index from a damaged file could ask for billions. The first S
// matrix element key naming a mode of 65536 or more, described for a message; empty when none does.
std::string excessive_stored_mode(const MatrixElements& elements);

// Pole-residue delays are seconds of a pure delay, finite and not negative as the constructor takes
// them (a negative one would be evaluated as a time advance). The first stored delay that is not,
// described for a message; empty when all are.
std::string unusable_stored_delay(const std::map<std::pair<std::string, std::string>, double>& delays);

// Pole-residue keys and port names become Python texts (the repr, `residues`, `delays`, `ports`),
// and no constructor takes a name that is not UTF-8: one from a damaged file would fail far from
// it. The first such name, described for a message ("element key that is not UTF-8"); empty when
// every name decodes.
std::string undecodable_stored_name(const PoleResidueMatrix& matrix);

}  // namespace tessel
