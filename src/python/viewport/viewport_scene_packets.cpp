// The viewer's packet requests. Their arguments are read and checked in full; the packet
// writers are not part of this build, so a request that passes its checks raises
// NotImplementedError instead of answering.
#include "python/viewport/viewport_request_args.hpp"
#include "python/viewport/viewport_scene_type.hpp"

namespace veltrix {

namespace {

PyObject* packets_unavailable() {
    PyErr_SetString(PyExc_NotImplementedError, "Viewport packets are not available in this build yet.");
    return nullptr;
}

}  // namespace

PyObject* viewport_scene_assets(PyObject*, PyObject* args, PyObject* kwargs) {
    uint64_t generation = 0;
    if (!parse_assets_arguments(args, kwargs, generation)) return nullptr;
    return packets_unavailable();
}

PyObject* viewport_scene_query(PyObject*, PyObject* args, PyObject* kwargs) {
    ViewportQueryArguments arguments;
    if (!parse_query_arguments(args, kwargs, arguments)) return nullptr;
    return packets_unavailable();
}

PyObject* viewport_scene_raster(PyObject*, PyObject* args, PyObject* kwargs) {
    ViewportRasterArguments arguments;
    if (!parse_raster_arguments(args, kwargs, arguments)) return nullptr;
    return packets_unavailable();
}

}  // namespace veltrix
