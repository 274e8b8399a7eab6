// Operations shared by the element maps of S matrices and terminal matrices: their text forms and
// their symmetrisation.
#pragma once

#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

class BaseType;

// (input, output) port-mode names of an S matrix, or (row, column) terminal names of a terminal
// matrix, to one value per frequency.
using NetworkElements = std::map<std::pair<std::string, std::string>, std::vector<std::complex<double>>>;

// "[f0, f1, ...]" in the default number format.
void append_number_list(std::string& out, const std::vector<double>& numbers);
// "{('a', 'b'): [v0, ...], ...}" in map order, names unescaped, complex values as 1+2j.
void append_element_map(std::string& out, const NetworkElements& elements);
// "'name': " and the object's repr text, or "None" for a null object.
void append_named_repr(std::string& out, const std::string& name, const BaseType* object);

// Makes the map reciprocal in place: a missing (b, a) becomes a copy of (a, b), a pair present both
// ways becomes the mean of the two at every frequency; diagonal entries stay. Elements that do not
// hold `frequency_count` values are left alone and neither fill nor take part in a mean.
void force_symmetric(NetworkElements& elements, std::size_t frequency_count);

}  // namespace tessel
