// Converters of layer arguments: a (layer, datatype) pair of non-negative integers, or a layer name
// looked up in a technology.
#pragma once

#include <Python.h>

#include <cstddef>
#include <set>

#include "core/layer.hpp"

namespace tessel {
class Technology;
}

namespace veltrix {

// The layer of an argument without raising errors of its own: true with `out` set for a layer name
// of `technology` (which may be null: then no name is known) or a pair of integers from 0 to
// 4294967295. False otherwise; the error of a failed item conversion may be left pending for the
// caller to replace.
bool try_parse_layer(PyObject* object, const tessel::Technology* technology, tessel::Layer& out);

// The two items of a sequence as layer and datatype numbers: Python ints (bool included) from 0 to
// 4294967295. False with the item's conversion error pending and `failed_item` set to its index.
bool layer_from_pair(PyObject* pair, tessel::Layer& out, std::size_t& failed_item);

// A layer argument: a str is looked up in the technology's layers (ValueError "Layer name not
// found in technology."); a sequence of length 2 gives its items as unsigned 32-bit integers
// (RuntimeError "Error converting '<name>[i]' to positive integer."); anything else raises TypeError
// "'<name>' must be a sequence of 2 non-negative integers or layer name.". None or a missing
// argument: "'<name>' cannot be 'None'." when required. (0, 0) on failure, with the error pending.
tessel::Layer parse_layer(PyObject* object, const tessel::Technology& technology, const char* name, bool required);

// `parse_layer` with the technology of a Python Technology object (borrowed, may be null). Without
// one, a layer name is looked up in the configured default technology, which is made (with its
// warning) when none is set; a pair never touches it.
tessel::Layer parse_layer_default_technology(PyObject* object, PyObject* technology, const char* name,
                                             bool required);

// Every item of an iterable read by `parse_layer` (required) into `out`; TypeError "Argument
// '<name>' must be an iterable of layers." for anything else. True when no Python error is pending.
bool parse_layer_set(PyObject* object, const tessel::Technology& technology, const char* name,
                     std::set<tessel::Layer>& out);

}  // namespace veltrix
