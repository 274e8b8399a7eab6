// The viewer's packet requests (pick has a file of its own). Their arguments are read and checked
// in full under the interpreter lock; the packets are then written with the lock released.
#include <cstdint>
#include <vector>

#include "core/error_handler.hpp"
#include "python/frame/errors.hpp"
#include "python/viewport/viewport_request_args.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/packets/assets_packet.hpp"
#include "viewport/packets/query_packet.hpp"
#include "viewport/packets/raster_packet.hpp"

namespace veltrix {

namespace {

// A packet as a new bytes object; MemoryError when it is longer than a Python size.
PyObject* packet_bytes(const std::vector<uint8_t>& packet) {
    if (packet.size() > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(packet.data()), Py_ssize_t(packet.size()));
}

}  // namespace

PyObject* viewport_scene_assets(PyObject* self, PyObject* args, PyObject* kwargs) {
    uint64_t generation = 0;
    if (!parse_assets_arguments(args, kwargs, generation)) return nullptr;
    const tessel::ViewportScene& scene = scene_of(self);
    tessel::ErrorHandler errors;
    std::vector<uint8_t> packet;
    try {
        without_interpreter_lock([&] { packet = tessel::write_assets_packet(scene, generation, errors); });
    } catch (...) {
        set_viewport_error("Unable to build viewport assets.");
        return nullptr;
    }
    if (propagate_errors(errors)) return nullptr;
    return packet_bytes(packet);
}

PyObject* viewport_scene_query(PyObject* self, PyObject* args, PyObject* kwargs) {
    ViewportQueryArguments arguments;
    if (!parse_query_arguments(args, kwargs, arguments)) return nullptr;
    const tessel::ViewportScene& scene = scene_of(self);
    tessel::ErrorHandler errors;
    tessel::QueryPacketParts parts;
    try {
        const ViewportQueryArguments& a = arguments;
        without_interpreter_lock([&] {
            tessel::build_query_packet(scene, a.generation, a.max_instances, a.max_depth, a.hidden_layers, a.x0, a.y0,
                                       a.x1, a.y1, a.viewport_width, a.viewport_height, a.min_cell_pixels,
                                       a.filters, parts, errors);
        });
    } catch (...) {
        set_viewport_error("Unable to query viewport scene.");
        return nullptr;
    }
    if (propagate_errors(errors)) return nullptr;
    // A packet runs to tens of megabytes: its pieces go straight into the new bytes object, which
    // nothing else can see yet, so the copy and the release of the pieces need no lock.
    const uint64_t size = parts.size();
    if (size > static_cast<uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    PyObject* packet = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (packet == nullptr) return nullptr;
    char* bytes = PyBytes_AS_STRING(packet);
    without_interpreter_lock([&] {
        parts.copy_to({reinterpret_cast<uint8_t*>(bytes), std::size_t(size)});
        parts = {};
    });
    return packet;
}

PyObject* viewport_scene_raster(PyObject* self, PyObject* args, PyObject* kwargs) {
    tessel::RasterRequest request;
    if (!parse_raster_arguments(args, kwargs, request)) return nullptr;
    const tessel::ViewportScene& scene = scene_of(self);
    tessel::ErrorHandler errors;
    std::vector<uint8_t> packet;
    try {
        // The DPR range and ordered bounds are the packet writer's to check: its messages name them.
        without_interpreter_lock([&] { packet = tessel::write_raster_packet(scene, request, errors); });
    } catch (...) {
        set_viewport_error("Unable to rasterize viewport scene.");
        return nullptr;
    }
    if (propagate_errors(errors)) return nullptr;
    return packet_bytes(packet);
}

}  // namespace veltrix
