// The configuration record of a saved design read back, from the configuration block of a vxf
// stream or the "config" value of a JSON store document, and optionally made the global
// configuration.
#pragma once

#include <Python.h>

#include <cstdint>

#include "python/frame/py_ref.hpp"

namespace tessel {
class AbstractVxfStream;
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

// Both readers decode every field first and, with `set_config`, apply them only when all of them
// succeeded: a damaged record leaves the configuration as it was. Stored values outside the ranges
// of the `config` setters (core/global_config.hpp) are corrected as they are read (grid below 4
// becomes 4, tolerance of 0 or below 500, mesh refinement of 0 or below, or NaN, 20.0). The result is
// a dict of the values read (lengths in user units); null with the reason in `errors` or a Python
// error pending.

// All six keys. The dictionaries must be dicts; a default technology that cannot be read fails the
// whole record.
PyRef read_vxf_config(tessel::VxfStream& stream, bool set_config, tessel::ErrorHandler& errors);

// The grid and tolerance of a stream of the older format versions (length units), the only
// configuration such files hold: the keys "grid" and "tolerance".
PyRef legacy_vxf_config(int64_t grid, int64_t tolerance, bool set_config, tessel::ErrorHandler& errors);

// The configuration of a stream opened for reading, of either format: `read_vxf_config` of a
// current-version stream, `legacy_vxf_config` of a legacy stream's grid and tolerance.
PyRef opened_vxf_config(tessel::AbstractVxfStream& stream, bool set_config, tessel::ErrorHandler& errors);

// Only the keys of the members present ("default_technology" only when not null). A "config" that
// is not a JSON object gives an empty dict and applies nothing. Members of the wrong JSON type fail
// with the JSON library's message.
PyRef config_from_json(tessel::Store& store, bool set_config, tessel::ErrorHandler& errors);

}  // namespace veltrix
