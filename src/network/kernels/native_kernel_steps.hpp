// The step functions of the kernel library, each beside the layout of its float64 state array,
// declared for the table, the kernel files and their tests.
//
// A layout is the enum `Slot` in a namespace named after the kernel: one enumerator per slot in
// slot order, so that its value is the index, ended by `size` (the length of a fixed layout) or by
// the first variable-length block, whose lengths the slots before it hold. The steps and the state
// checks of the table bring a kernel's enumerators in with `using enum` (a local of the same name in
// the same block then fails to compile instead of hiding a slot) or name one qualified. Binding
// steppers write the slots by number: the order is fixed. Slots named `drawn` and `started` are the
// first-call flags, `generator` and `generator_counter` the slot pair of the noise generator.
#pragma once

#include <complex>
#include <cstdint>

namespace tessel {
class Expression;
}

namespace tessel::kernels {

// Every step reads its values from `s` and `c` and writes them there, in place; what decides how
// far it reads or writes (counts, modes, flags, map entries: the slots the state check reads as
// such) it reads from `fixed`, which is `s` itself when the kernel is called through its table entry,
// and a checked copy of `s` up to the last slot its check reads when it is called for a prepared run
// (`PreparedKernel`), so that a rewrite of the arrays during the run changes values, never an
// address. A slot read from `fixed` is one the kernel's check reads. Positions a kernel
// advances itself are read from `s` and kept inside their rings.
#define TESSEL_KERNEL(name)                                                                              \
    int64_t name(const double* fixed, const std::complex<double>* in, std::complex<double>* out,             \
                 int64_t time_index, int64_t update, int64_t shutdown, void* context, double* s,          \
                 std::complex<double>* c)

// "differential": the input minus the input one or two samples earlier.
namespace differential {
enum Slot : int64_t {
    gain,
    mode,           // above 1: the difference over two samples
    delayed_input,  // the input the output subtracts
    last_input,     // over two samples: the input one sample back
    size
};
}  // namespace differential
TESSEL_KERNEL(differential_step);

// "integral": a clamped running sum with an optional reset input.
namespace integral {
enum Slot : int64_t {
    gain,             // per sample
    reset_value,
    lower_limit,
    upper_limit,
    reset_threshold,  // the change of the reset input that makes an edge
    edge_mode,        // used truncated: 0 falling edges, 1 rising edges, other both
    reset_enabled,
    accumulated,
    previous_reset_input,
    size
};
}  // namespace integral
TESSEL_KERNEL(integral_step);

// "expression": the state is the parameter buffer of the expression, one slot per parameter.
// Through its table entry it evaluates the expression in place, as one caller at a time may; a
// prepared run evaluates it with `values` of its own (`Expression::evaluation_values`), so that
// runs and calls sharing the expression do not see each other's values.
TESSEL_KERNEL(expression_step);
int64_t expression_values_step(const Expression& expression, double* values, const std::complex<double>* in,
                               std::complex<double>* out, double* s);

// "cw_laser": a continuous-wave laser with intensity and phase noise and a phase sweep.
namespace cw_laser {
enum Slot : int64_t {
    mean_power,
    intensity_noise,
    phase_increment,  // per sample
    unused,           // not read
    sweep_amplitude,  // 0: no sweep
    sweep_period,     // samples
    sweep_shape,      // 0 sawtooth, other triangle
    phase_noise,
    phase,
    sweep_count,      // samples swept
    drawn,
    generator,
    generator_counter,
    size
};
}  // namespace cw_laser
TESSEL_KERNEL(cw_laser_step);

// "optical_noise": a reflection plus complex Gaussian noise.
namespace optical_noise {
enum Slot : int64_t {
    amplitude,
    drawn,  // flag: the first noise sample is drawn
    generator,
    generator_counter,
    size
};
}  // namespace optical_noise
TESSEL_KERNEL(optical_noise_step);

// "optical_amplifier": a field gain plus complex Gaussian noise.
namespace optical_amplifier {
enum Slot : int64_t {
    field_gain,
    noise_amplitude,
    drawn,
    generator,
    generator_counter,
    size
};
}  // namespace optical_amplifier
TESSEL_KERNEL(optical_amplifier_step);

// "electrical_amplifier": a one-pole bandwidth, compression, a cubic term and a soft limit.
namespace electrical_amplifier {
enum Slot : int64_t {
    input_reflection,
    output_reflection,
    filter_pole,
    filter_input_weight,
    compression,
    cubic,
    output_limit,  // a soft limit when positive
    noise_amplitude,
    filter_state,
    noise_sample,  // the noise of the current sample
    drawn,
    generator,
    generator_counter,
    size
};
}  // namespace electrical_amplifier
TESSEL_KERNEL(electrical_amplifier_step);

// "phase_mod": a drive-dependent phase and loss, with an optional optical latency line.
namespace phase_mod {
enum Slot : int64_t {
    drive_scale,
    smoothing,       // of the drive: the weight of the previous smoothed value
    phase_offset,
    attenuation,     // nepers
    phase_linear,    // phase coefficients of v, v^2 and v^3
    phase_quadratic,
    phase_cubic,
    loss_constant,   // base-10 loss exponent coefficients of 1, v and v^2
    loss_linear,
    loss_quadratic,
    latency_length,  // samples; the line's pairs are in the cstate
    smoothed_drive,
    latency_position,
    size
};
}  // namespace phase_mod
TESSEL_KERNEL(phase_mod_step);

// "amplitude_mod": a drive-dependent amplitude, clamped, with chirp.
namespace amplitude_mod {
enum Slot : int64_t {
    drive_scale,
    smoothing,
    amplitude_constant,  // amplitude coefficients of 1, v, v^2 and v^3
    amplitude_linear,
    amplitude_quadratic,
    amplitude_cubic,
    loss_constant,       // base-10 loss exponent coefficients of 1, v and v^2
    loss_linear,
    loss_quadratic,
    max_amplitude,
    min_amplitude,
    chirp,
    smoothed_drive,
    size
};
}  // namespace amplitude_mod
TESSEL_KERNEL(amplitude_mod_step);

// "mzm": a push-pull Mach-Zehnder modulator with one or two drives.
namespace mzm {
enum Slot : int64_t {
    drive_scale,
    smoothing,
    bias_phase,     // of arm 1
    phase_linear,   // phase coefficients of u, u^2 and u^3
    phase_quadratic,
    phase_cubic,
    loss_constant,  // base-10 loss exponent coefficients of 1, u and u^2
    loss_linear,
    loss_quadratic,
    arm_weight_1,
    arm_weight_2,
    dual_drive,     // flag: arm 2 has its own drive
    smoothed_drive_1,
    smoothed_drive_2,
    size
};
}  // namespace mzm
TESSEL_KERNEL(mzm_step);

// "terminated_mod": a travelling-wave modulator whose drive response is a finite impulse response.
namespace terminated_mod {
enum Slot : int64_t {
    drive_scale,
    static_phase,
    attenuation,      // nepers
    phase_per_response,
    drive_quadratic,  // drive coefficients of v^2 and v^3
    drive_cubic,
    field_transmission,
    latency_length,
    latency_position,
    response_length,  // n, at least 1
    response_taps,    // n taps, then the drive history (n - 1 values, newest first)
};
}  // namespace terminated_mod
TESSEL_KERNEL(terminated_mod_step);

// "photodiode": responsivity, saturation, shot and thermal noise (optionally coloured), a first- or
// second-order bandwidth and a transimpedance with a soft limit.
namespace photodiode {
enum Slot : int64_t {
    output_divisor,
    responsivity,
    transimpedance,
    output_limit,        // a soft limit when positive
    saturation_power,    // no saturation unless positive
    saturation_exponent,
    dark_current,
    thermal_noise,
    averaging,           // the weight of a new power in the averaged power
    noise_bandwidth,     // divides the noise variance
    shot_charge,
    filter_order,        // 1 or 2; any other: no bandwidth filter
    filter_b0,           // first order: the pole; second order: b0 of a transposed direct form II
    filter_b1,
    filter_b2,
    filter_a1,
    filter_a2,
    filter_memory_1,
    filter_memory_2,
    averaged_power,
    averaging_started,   // flag
    noise_value,         // the noise of the current sample
    coloured_tap_count,  // m; 0 or less: white noise
    drawn,
    generator,
    generator_counter,
    coloured_taps,       // m taps, then the m - 1 earlier draws, newest first
};
}  // namespace photodiode
TESSEL_KERNEL(photodiode_step);

// "avalanche_photodiode": multiplication gain with excess noise, saturation and a one-pole bandwidth.
namespace avalanche_photodiode {
enum Slot : int64_t {
    output_divisor,
    output_gain,
    surface_dark_current,
    bulk_dark_current,
    thermal_noise,
    saturation_current,   // no saturation unless positive
    saturation_exponent,
    responsivity,
    multiplication,       // M
    excess_noise_factor,  // F
    bandwidth_factor,
    noise_bandwidth,      // divides the noise variance
    charge_factor,
    filter_state,
    noise_value,          // the noise of the current sample
    drawn,
    generator,
    generator_counter,
    size
};
}  // namespace avalanche_photodiode
TESSEL_KERNEL(avalanche_photodiode_step);

// "filter": a tunable one-pole low-pass (mode 0), a recursive digital filter (mode 1) or a
// time-domain model (any other mode). The slots of the other modes are unused.
namespace filter {
enum Slot : int64_t {
    mode,
    output_gain,
    tuning_scale,        // mode 0
    time_step,           // mode 0
    low_pass_state,      // mode 0
    table_length,        // mode 0: n of the cutoff table
    extrapolate,         // mode 0: flag, else the table is clamped
    feed_forward_count,  // mode 1: nb
    feedback_count,      // mode 1: na
    map_length,          // other modes: n keys mapped
    // Mode 0: the table grid and cutoff values (n each). Mode 1: nb feed-forward and na feedback
    // taps, then the input history (nb - 1 values) and the output history (na values), newest
    // first. Other modes: the input map and the output map (n key positions each).
    mode_data,
};
}  // namespace filter
TESSEL_KERNEL(filter_step);

// "analytic_waveguide": a multimode waveguide cut into sections, each with a power-dependent
// propagation constant, two slow states and an optional dispersion filter.
namespace analytic_waveguide {
enum Slot : int64_t {
    field_factor,             // per section
    length_factor,            // per section
    base_propagation_real,
    base_propagation_imag,
    relaxation_1,             // of the slow states; 0 or less: the state stays
    relaxation_2,
    section_count,            // N
    mode_count,               // M per end
    tap_count,                // L of the dispersion filters
    history_position,
    thermal_index,            // flag: slow state 1 enters through table T4
    largest_nonlinear_phase,  // per section, seen so far
    // N values each: the dispersion slot of each section (negative: none), the backward power of
    // each section at the previous sample, the forward and the backward power of each section; then
    // the table blocks T1 to T4 (n, flags, n grid points, n first and n second values each).
    section_data,
};
}  // namespace analytic_waveguide
TESSEL_KERNEL(analytic_waveguide_step);

// "polarization_mode_dispersion": a two-polarization impulse response of Jones matrices.
namespace polarization_mode_dispersion {
enum Slot : int64_t {
    tap_count,  // at least 1
    history_position,
    size
};
}  // namespace polarization_mode_dispersion
TESSEL_KERNEL(polarization_mode_dispersion_step);

// "ring": an all-pass or add-drop ring resonator with a sampled cavity, an electrical drive and
// carrier and thermal nonlinearity.
namespace ring {
enum Slot : int64_t {
    drive_scale,
    drive_smoothing,
    smoothed_drive,
    drive_enabled,
    add_drop_flag,
    cavity_length,          // W samples
    coupler_1_position,     // in the cavity
    coupler_2_position,
    cavity_phase,           // per sample
    cavity_attenuation,     // per sample, nepers
    phase_linear,           // drive coefficients of v and v^2 of the three cavity terms
    attenuation_linear,
    phase_quadratic,
    attenuation_quadratic,
    cavity_log_amplitude,   // log-10, per sample
    log_amplitude_linear,
    log_amplitude_quadratic,
    nonlinear_enabled,
    nonlinear_phase_scale,  // multiplies the nonlinear phase terms
    intensity_per_power,    // X = the mean cavity power times it
    kerr_phase,             // phase per X
    carrier_phase,          // phase per carrier density
    thermal_phase,          // phase per temperature rise
    two_photon_absorption,  // with its scale: the loss per X and the carrier generation
    two_photon_scale,
    carrier_absorption,     // loss per carrier density
    nonlinear_loss_scale,   // multiplies the nonlinear log-amplitude terms
    carrier_density,
    temperature_rise,
    photon_energy,          // divides the two-photon carrier generation
    time_step,
    thermal_enabled,
    linear_absorption,      // with its scale: the heating share of the linear loss
    linear_absorption_scale,
    absorbed_heating,       // heating per absorbed power
    drive_heating,          // heating per squared drive
    thermal_time_constant,
    heat_capacity,          // divides the heating
    lifetime_count,         // Y; 0: the carrier density stays
    lifetime_grid,          // Y carrier densities, then Y carrier lifetimes
};
}  // namespace ring
TESSEL_KERNEL(ring_step);

// "semiconductor_amplifier": a gain that saturates with the input power (`saturate_gain`), with
// linewidth enhancement and spontaneous-emission noise.
namespace semiconductor_amplifier {
enum Slot : int64_t {
    unsaturated_gain,      // h0, integrated
    linewidth_enhancement,
    saturation_power,
    iteration_count,       // of the saturation relaxation
    saturation_factor,
    relaxation,            // the relaxation weight of one iteration
    spontaneous_emission,  // noise when positive
    noise_scale,
    integrated_gain,       // h
    drawn,
    generator,
    generator_counter,
    size
};
}  // namespace semiconductor_amplifier
TESSEL_KERNEL(semiconductor_amplifier_step);

// "electro_absorption_mod": absorption read off a table of the smoothed voltage, with the
// photocurrent it makes.
namespace electro_absorption_mod {
enum Slot : int64_t {
    field_transmission,
    chirp,
    bias,             // voltage
    smoothing,        // beta
    responsivity,     // of the photocurrent
    drive_scale,      // also the photocurrent's scale
    latency_length,
    latency_position,
    smoothed_voltage,
    lowest_voltage,   // of the smoothed voltages seen
    highest_voltage,
    table_length,     // m, at least 1
    absorption_grid,  // m voltages, then m absorption values
};
}  // namespace electro_absorption_mod
TESSEL_KERNEL(electro_absorption_mod_step);

// "optical_pulse": a train of super-Gaussian pulses on a period grid, with an on-off pattern, a
// phase sequence, timing jitter and phase and amplitude noise.
namespace optical_pulse {
enum Slot : int64_t {
    time_step,
    nominal_period,
    pulse_offset,           // a pulse is centred at its grid time plus half of it
    inverse_width,
    amplitude,
    order,                  // of the super-Gaussian
    chirp,
    frequency_offset,
    amplitude_noise,
    phase_noise,
    timing_jitter,
    pattern_mode,           // 0 every period; 7, 15, other: PRBS
    phase_sequence_length,  // at least 1
    pulse_slot_count,       // at least 1
    started,                // flag
    grid_time,
    next_start,             // NaN until the first period is placed
    phase_position,         // used truncated
    slot_position,          // used truncated
    pattern_register,
    generator,
    generator_counter,
    phase_sequence,         // the phases, then the slots: (centre, phase) pairs, a NaN centre is free
};
}  // namespace optical_pulse
TESSEL_KERNEL(optical_pulse_step);

// "waveform": an electrical pattern generator that starts one shaped waveform per period.
namespace waveform {
enum Slot : int64_t {
    time_step,
    nominal_period,
    amplitude,
    output_offset,
    stop_time,            // no waveform starts at or after it
    shape,                // 0 sine, 1 triangle, 2 trapezoid, 3 raised-cosine edges, other super-Gaussian
    duty_cycle,           // triangle
    rise,                 // trapezoid and raised-cosine edges
    fall,
    high_end,
    duration,             // periods a waveform lasts; the super-Gaussian is centred on its half
    gaussian_inverse_width,
    gaussian_order,
    amplitude_noise,      // added to the offset
    period_jitter,
    pattern_mode,         // as "optical_pulse" when there is no explicit pattern
    pattern_length,       // L; 0: no explicit pattern
    waveform_slot_count,  // at least 1
    started,              // flag
    grid_time,
    next_start,           // NaN until the first period is placed
    current_period,
    slot_position,        // used truncated
    pattern_register,     // or, with an explicit pattern, its position and last bit
    output_value,
    generator,
    generator_counter,
    pattern,              // L values, then the slots: (start, age in periods) pairs, a NaN start is free
};
}  // namespace waveform
TESSEL_KERNEL(waveform_step);

// "dm_laser": a directly modulated laser, its single-mode rate equations integrated by fourth-order
// Runge-Kutta sub-steps, with thermal terms and noise.
namespace dm_laser {
enum Slot : int64_t {
    drive_scale,            // divides the drive into the current
    time_step,
    output_coupling,        // power per unit photon density
    carrier_lifetime,
    confinement_factor,
    gain_compression,
    linewidth_enhancement,
    photon_lifetime,
    spontaneous_emission,
    charge_volume_product,
    transparency_density,
    gain_coefficient,
    thermal_coefficient,    // 0 disables every thermal term
    // The temperature terms of the transparency density, the gain and the current efficiency, each
    // used when positive.
    transparency_temperature,
    gain_temperature,
    efficiency_temperature,
    diode_voltage,
    series_resistance,
    thermal_smoothing,
    thermal_frequency,      // 0: no thermal phase
    thermal_frequency_scale,
    amplitude_noise,
    phase_noise,
    substep_count,
    photon_density,
    carrier_density,
    optical_phase,
    temperature_rise,
    thermal_phase,
    amplitude_noise_value,  // the noises of the current sample
    phase_noise_value,
    drawn,
    thermal_aliasing,       // flag: the thermal frequency shift aliased at this time step
    generator,
    generator_counter,
    size
};
}  // namespace dm_laser
TESSEL_KERNEL(dm_laser_step);
#undef TESSEL_KERNEL

}  // namespace tessel::kernels
