// Conversions between S matrices and Y and Z matrices at per-name reference impedances, and the
// inversion between Y and Z.
#pragma once

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/s_matrix.hpp"
#include "network/terminal_matrix.hpp"

namespace tessel {

struct ErrorHandler;

// Reference impedance (ohms) per terminal or port name.
using ImpedanceMap = std::map<std::string, std::complex<double>>;

// The port names of port-mode names, each once, in order of first appearance.
std::vector<std::string> unique_port_names(const std::vector<std::string>& names);
// One impedance per name, in list order; false after reporting a missing or non-positive one.
bool reference_impedances(const std::vector<std::string>& names, const ImpedanceMap& impedances,
                          std::vector<std::complex<double>>& out, ErrorHandler& errors);

// Each returns a new matrix, or null after reporting. Dense entry (a, b) of a Y or Z matrix is the
// element keyed (a, b); of an S matrix the element keyed (input b, output a).
std::shared_ptr<SMatrix> z_to_s_matrix(const std::shared_ptr<ZMatrix>& z, const ImpedanceMap& impedances,
                                       ErrorHandler& errors);
std::shared_ptr<SMatrix> y_to_s_matrix(const std::shared_ptr<YMatrix>& y, const ImpedanceMap& impedances,
                                       ErrorHandler& errors);
std::shared_ptr<YMatrix> s_to_y_matrix(const std::shared_ptr<SMatrix>& s, const ImpedanceMap& impedances,
                                       ErrorHandler& errors);
std::shared_ptr<ZMatrix> s_to_z_matrix(const std::shared_ptr<SMatrix>& s, const ImpedanceMap& impedances,
                                       ErrorHandler& errors);

std::shared_ptr<ZMatrix> y_to_z_matrix(const YMatrix& y, ErrorHandler& errors);
std::shared_ptr<YMatrix> z_to_y_matrix(const ZMatrix& z, ErrorHandler& errors);

}  // namespace tessel
