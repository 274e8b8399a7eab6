// The step functions of the kernel library, each beside the layout of its float64 state array,
// declared for the table, the kernel files and their tests.
//
// A layout is the enum `Slot` in a namespace named after the kernel: one enumerator per slot in
// slot order, so that its value is the index, ended by `size` (the length of a fixed layout) or by
// the first variable-length block, whose lengths the slots before it hold. A step brings its
// enumerators in with `using enum`, so that a local of the same name in the function's own block
// fails to compile instead of hiding a slot; the state checks of the table name them qualified.
// Binding steppers write the slots by number: the order is fixed.
#pragma once

#include <complex>
#include <cstdint>

namespace tessel::kernels {

#define TESSEL_KERNEL(name)                                                                              \
    int64_t name(const std::complex<double>* in, std::complex<double>* out, int64_t time_index,           \
                 int64_t update, int64_t shutdown, void* context, double* s, std::complex<double>* c)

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
TESSEL_KERNEL(expression_step);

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
TESSEL_KERNEL(photodiode_step);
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

TESSEL_KERNEL(analytic_waveguide_step);
TESSEL_KERNEL(polarization_mode_dispersion_step);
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
TESSEL_KERNEL(optical_pulse_step);
TESSEL_KERNEL(waveform_step);
TESSEL_KERNEL(dm_laser_step);
#undef TESSEL_KERNEL

}  // namespace tessel::kernels
