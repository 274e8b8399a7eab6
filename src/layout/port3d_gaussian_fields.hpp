// The fields of a 3D port's Gaussian beam: its polarization vectors, the amplitudes of unit power
// and the beam sampled at points and frequencies.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class GaussianMode;
class Port3D;

// The electric polarization (unit when the reference is): the port's polarization reference turned
// about the input vector by the mode's polarization angle (Rodrigues' rotation).
Vector3d gaussian_electric_polarization(const Port3D& port, const GaussianMode& mode);

struct GaussianBeamFields {
    // amplitudes[point * frequencies + frequency]: the beam's complex amplitude, 1 at the waist centre.
    std::vector<std::complex<double>> amplitudes;
    // Per frequency, the electric and magnetic amplitudes of unit power for a waist radius in user
    // units (µm).
    std::vector<double> electric_norm;
    std::vector<double> magnetic_norm;
    Vector3d electric_polarization{};
    // input vector × electric polarization
    Vector3d magnetic_polarization{};
};

// The beam of `mode` launched at `port` at `count` points and at each frequency (hertz, > 0) in a
// medium of the relative permittivity given for it (> 0, one per frequency). Coordinates in grid
// units, one list per axis holding either `count` values or one value shared by every point.
GaussianBeamFields gaussian_beam_fields(const Port3D& port, const GaussianMode& mode,
                                        const std::array<std::vector<double>, 3>& coordinates, std::size_t count,
                                        const std::vector<double>& frequencies,
                                        const std::vector<double>& permittivities);

}  // namespace tessel
