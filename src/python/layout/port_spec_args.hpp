// Converters of the port specification's compound arguments: path profiles (one tuple, or a
// sequence or dictionary of them), the impedance of an electrical specification and the polarization.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "layout/polarization.hpp"
#include "layout/port_spec.hpp"

namespace tessel {
class Interpolator;
}

namespace veltrix {

// One (width, offset, layer) tuple; `name` names the entry in messages. Widths round half up,
// offsets to the nearest unit; layer names resolve in the default technology. False with the
// error pending.
bool parse_path_profile(PyObject* entry, const char* name, tessel::PathProfile& out);

// A dictionary of named profiles (stored under their keys) or an iterable of profiles (stored under
// the unnamed keys of their positions). None or a missing value gives no profiles, or TypeError
// "'path_profiles' cannot be 'None'." when `allow_none` is false. `out` is filled only on success.
bool parse_path_profiles(PyObject* value, bool allow_none, tessel::ProfileMap& out);

// The stored impedance for `num_modes` modes: None gives none; an Interpolator is deep-copied and
// its single value series repeated once per mode (any other count must equal `num_modes`); any
// other value is read as a complex constant. The result is always a private interpolator.
bool parse_port_impedance(PyObject* value, uint32_t num_modes, std::shared_ptr<tessel::Interpolator>& out);

// The impedance resized to `num_modes` series: a copy whose series are cut to the first ones or
// extended with copies of the last.
std::shared_ptr<tessel::Interpolator> resized_impedance(const tessel::Interpolator& impedance, uint32_t num_modes);

// "" and "None": no selection; "TE"/"te", "TM"/"tm". ValueError "Argument 'polarization' must be
// 'TE', 'TM', or None." otherwise. (None itself is no selection; callers test it first.)
bool parse_polarization(std::string_view text, tessel::Polarization& out);

}  // namespace veltrix
