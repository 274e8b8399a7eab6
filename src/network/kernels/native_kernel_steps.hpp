// The step functions of the kernel library, declared for the table and for their tests.
#pragma once

#include <complex>
#include <cstdint>

namespace tessel::kernels {

#define TESSEL_KERNEL(name)                                                                              \
    int64_t name(const std::complex<double>* in, std::complex<double>* out, int64_t time_index,           \
                 int64_t update, int64_t shutdown, void* context, double* s, std::complex<double>* c)
TESSEL_KERNEL(differential_step);
TESSEL_KERNEL(integral_step);
TESSEL_KERNEL(expression_step);
TESSEL_KERNEL(cw_laser_step);
TESSEL_KERNEL(optical_noise_step);
TESSEL_KERNEL(optical_amplifier_step);
TESSEL_KERNEL(electrical_amplifier_step);
TESSEL_KERNEL(phase_mod_step);
TESSEL_KERNEL(amplitude_mod_step);
TESSEL_KERNEL(mzm_step);
TESSEL_KERNEL(terminated_mod_step);
TESSEL_KERNEL(photodiode_step);
TESSEL_KERNEL(avalanche_photodiode_step);
TESSEL_KERNEL(filter_step);
TESSEL_KERNEL(analytic_waveguide_step);
TESSEL_KERNEL(polarization_mode_dispersion_step);
TESSEL_KERNEL(ring_step);
TESSEL_KERNEL(semiconductor_amplifier_step);
TESSEL_KERNEL(electro_absorption_mod_step);
TESSEL_KERNEL(optical_pulse_step);
TESSEL_KERNEL(waveform_step);
TESSEL_KERNEL(dm_laser_step);
#undef TESSEL_KERNEL

}  // namespace tessel::kernels
