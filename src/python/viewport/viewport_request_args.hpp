// The arguments of the viewer's packet and pick requests, read and checked under the interpreter
// lock before any core work.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/layer.hpp"
#include "viewport/packets/raster_request_record.hpp"
#include "viewport/packets/visibility_filters.hpp"

namespace veltrix {

// Each reader leaves a Python error pending and returns false on the first bad argument; a false
// from one of them ends the call.

// A sequence (any iterable but a str, bytes or bytearray) of at most 1024 unsigned integers,
// appended to `out`; `subject` starts the messages ("Hidden cells").
bool parse_id_sequence(PyObject* object, std::vector<uint64_t>& out, const char* subject);
// `hidden_cells` and `hidden_references` (None: nothing hidden) into `out`: at most 1024 paths of
// at most 1024 IDs each, 65536 IDs in all.
bool parse_visibility_filter(PyObject* hidden_cells, PyObject* hidden_references, tessel::VisibilityFilters& out);
// None, or an iterable of (layer, datatype) pairs of uint32 values, at most `limit` of them (the
// raster request's `raster_max_hidden_layers`, which its message names).
inline constexpr std::size_t no_hidden_layer_limit = std::numeric_limits<std::size_t>::max();
bool parse_hidden_layers(PyObject* object, std::vector<tessel::Layer>& out, std::size_t limit);

struct ViewportQueryArguments {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t generation = 0;
    uint64_t max_instances = 200000;
    uint64_t max_depth = 0;
    double viewport_width = 0;
    double viewport_height = 0;
    double min_cell_pixels = 0;
    std::vector<tessel::Layer> hidden_layers;
    tessel::VisibilityFilters filters;
};

struct ViewportPickArguments {
    double x = 0, y = 0;
    uint64_t max_depth = 0;
    std::vector<tessel::Layer> hidden_layers;
    tessel::VisibilityFilters filters;
};

// The three requests' arguments as the methods receive them.
bool parse_assets_arguments(PyObject* args, PyObject* kwargs, uint64_t& generation);
bool parse_query_arguments(PyObject* args, PyObject* kwargs, ViewportQueryArguments& out);
// The raster request goes to the packet writer in the record it is read into.
bool parse_raster_arguments(PyObject* args, PyObject* kwargs, tessel::RasterRequest& out);
bool parse_pick_arguments(PyObject* args, PyObject* kwargs, ViewportPickArguments& out);

}  // namespace veltrix
