// Python forms of what S, terminal and pole-residue matrices share: their wavelengths, element maps
// keyed by pairs of names, and the two port maps of the matrices keyed by port-mode names.
#pragma once

#include <Python.h>

#include <complex>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessel {
class Port;
class Port3D;
}  // namespace tessel

namespace veltrix {

using NamePair = std::pair<std::string, std::string>;

// Wavelengths in micrometres of frequencies in hertz, as a new float64 array.
PyObject* wavelength_array(const std::vector<double>& frequencies);
// A new (str, str) tuple.
PyObject* name_pair_object(const NamePair& names);
// {(a, b): complex128 array} in key order.
PyObject* elements_dict(const std::map<NamePair, std::vector<std::complex<double>>>& elements);

using PlanarPorts = std::map<std::string, std::shared_ptr<tessel::Port>>;
using Ports3D = std::map<std::string, std::shared_ptr<tessel::Port3D>>;

// (input, output): a sequence of exactly two str; any other value raises TypeError "Keys in
// 'elements' must be sequences of 2 strings: input, output.".
bool parse_element_key(PyObject* key, NamePair& out);
// A dict of port names to ports: Port to the planar map; GaussianPort, FiberPort and None to the 3D
// map, sharing the given port objects. A name already in a map keeps its first entry.
bool parse_port_maps(PyObject* ports, PlanarPorts& planar, Ports3D& ports_3d);
// True when either map has the port name.
bool has_port(const PlanarPorts& planar, const Ports3D& ports_3d, const std::string& name);
// {name: Port | FiberPort | GaussianPort | None}: the planar map, then the 3D map, each in name order.
PyObject* ports_dict(const PlanarPorts& planar, const Ports3D& ports_3d);

}  // namespace veltrix
