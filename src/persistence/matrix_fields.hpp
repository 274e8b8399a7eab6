// The frequency and element lists that S matrices and terminal matrices share in their vxf records
// and JSON objects. Include only in records files.
#pragma once

#include <complex>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

class VxfStream;
struct ErrorHandler;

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

// Stored keys name the modes of ports without objects, and listing a port's modes makes one name
// per index up to the largest: an index from a damaged file could ask for billions. The first S
// matrix element key naming a mode of 65536 or more, described for a message; empty when none does.
std::string excessive_stored_mode(const MatrixElements& elements);

}  // namespace tessel
