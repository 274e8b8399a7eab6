// `veltrix.PortSpec` methods: symmetry and derived specifications, and the queries of path
// profiles by layer and as paths.
#include "python/layout/port_spec_type.hpp"

#include <utility>
#include <vector>

#include "layout/path.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/frame/list_from.hpp"
#include "python/layout/media_args.hpp"
#include "python/structures/path_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// The core specification of a `port_spec` argument; TypeError "'port_spec' must be a PortSpec
// instance." for any other object.
std::shared_ptr<tessel::PortSpec> port_spec_argument(PyObject* object) {
    // The type test has to come first, because held_port_spec does none itself and takes the
    // object to be a PortSpec.
    if (!PyObject_TypeCheck(object, port_spec_type())) {
        PyErr_SetString(PyExc_TypeError, "'port_spec' must be a PortSpec instance.");
        return nullptr;
    }
    // The returned pointer shares ownership, so the other core stays alive for the rest of the
    // caller's work, whatever happens to its Python object.
    return held_port_spec(object);
}

}  // namespace

PyObject* port_spec_symmetric(PyObject* self) {
    auto* s = core_of<PortSpecObject>(self);
    return s ? PyBool_FromLong(s->symmetric()) : nullptr;
}

PyObject* port_spec_inverted(PyObject* self) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // A symmetric specification returns the very same Python object with one more reference, not a
    // copy. Setting an attribute on the result then changes `self` as well, while the asymmetric
    // case below gives an independent specification.
    if (s->symmetric()) return Py_NewRef(self);
    return get_port_spec_object(std::make_shared<tessel::PortSpec>(s->inverted()));
}

PyObject* port_spec_profile_matches(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_spec", nullptr};
    PyObject* other_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:profile_matches", const_cast<char**>(keywords), &other_object))
        return nullptr;
    auto other = port_spec_argument(other_object);
    if (!other) return nullptr;
    auto* s = core_of<PortSpecObject>(self);
    return s ? PyBool_FromLong(s->profile_matches(*other)) : nullptr;
}

PyObject* port_spec_combined_with(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"port_spec", "offset", nullptr};
    PyObject* other_object = nullptr;
    double offset = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|d:combined_with", const_cast<char**>(keywords), &other_object,
                                     &offset))
        return nullptr;
    auto other = port_spec_argument(other_object);
    if (!other) return nullptr;
    int64_t offset_units = 0;
    // The shift goes through the same conversion as profile offsets, so it is added in integer
    // units: 0.5 becomes 50000. A failed conversion returns before any specification is built.
    if (!to_integer_length(offset, offset_units)) return nullptr;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    return get_port_spec_object(std::make_shared<tessel::PortSpec>(s->combined_with(*other, offset_units)));
}

PyObject* port_spec_path_profile_for(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"layer", "technology", nullptr};
    PyObject *layer_object = nullptr, *technology = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:path_profile_for", const_cast<char**>(keywords),
                                     &layer_object, &technology))
        return nullptr;
    // An omitted technology and an explicit None both end up as null, which selects the default
    // technology for layer names.
    if (is_none(technology)) {
        technology = nullptr;
    } else if (!PyObject_TypeCheck(technology, technology_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
        return nullptr;
    }
    const tessel::Layer layer = parse_layer_default_technology(layer_object, technology, "layer", true);
    // The layer is returned by value, so a failed lookup shows only as a pending error.
    if (PyErr_Occurred()) return nullptr;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // Parallel lists: position i in both belongs to the same profile, which is why they are filled
    // together.
    std::vector<int64_t> widths, offsets;
    for (const auto& [name, profile] : s->path_profiles) {
        if (profile.layer != layer) continue;
        widths.push_back(profile.width);
        offsets.push_back(profile.offset);
    }
    // The shape of the result depends on the number of matches: None for none, two plain numbers
    // for one, two lists for more. Widths 0.5 and 2 with offsets 0 and 1 on the layer give ([0.5,
    // 2.0], [0.0, 1.0]), in the map's iteration order.
    if (widths.empty()) Py_RETURN_NONE;
    if (widths.size() == 1) {
        PyRef width(length_object(widths[0]));
        // The offset is made only when the width succeeded, so testing `offset` covers both and no
        // Python call is made with an error pending. PyTuple_Pack takes its own references, and
        // the PyRefs then drop theirs.
        PyRef offset(width ? length_object(offsets[0]) : nullptr);
        return offset ? PyTuple_Pack(2, width.borrow(), offset.borrow()) : nullptr;
    }
    PyRef width_list(list_from(widths, length_object));
    // The same chaining as for the single pair: a failed width list leaves `offset_list` null and
    // its error pending.
    PyRef offset_list(width_list ? list_from(offsets, length_object) : nullptr);
    return offset_list ? PyTuple_Pack(2, width_list.borrow(), offset_list.borrow()) : nullptr;
}

PyObject* port_spec_path_profiles_list(PyObject* self) {
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // The names are dropped here; only the profile part of each map entry is read. The
    // `path_profiles` getter also calls this function when the profiles are unnamed.
    return list_from(s->path_profiles, [](const auto& entry) {
        return path_profile_to_tuple(entry.second.width, entry.second.offset, entry.second.layer);
    });
}

PyObject* port_spec_get_paths(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"origin", "scale_width", nullptr};
    PyObject* origin_object = nullptr;
    // The "p" format stores the truth value through an int pointer, so this must stay an int and
    // not become a bool.
    int scale_width = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|p:get_paths", const_cast<char**>(keywords), &origin_object,
                                     &scale_width))
        return nullptr;
    tessel::Vector2i origin{};
    if (!parse_grid_vector(origin_object, "origin", true, origin)) return nullptr;
    auto* s = core_of<PortSpecObject>(self);
    if (!s) return nullptr;
    // Each path starts at the same origin; the profile's own offset is handed to the path rather
    // than added to the origin. A null from the lambda means that an item failed with its error
    // pending.
    return list_from(s->path_profiles, [&](const auto& entry) -> PyObject* {
        const tessel::PathProfile& profile = entry.second;
        PyRef layer(layer_to_tuple(profile.layer));
        if (!layer) return nullptr;
        PyRef path(get_path_object(std::make_shared<tessel::Path>(origin, profile.width, profile.offset,
                                                                  std::array<double, 2>{0.0, 0.0},
                                                                  std::array<bool, 2>{false, false},
                                                                  scale_width != 0)));
        return path ? PyTuple_Pack(2, layer.borrow(), path.borrow()) : nullptr;
    });
}

PyObject* port_spec_is_1d(PyObject* self) {
    auto* s = core_of<PortSpecObject>(self);
    // The limits are integers in grid units, so the comparison is exact and needs no tolerance:
    // limits given as (0.1, 0.1) yield True.
    return s ? PyBool_FromLong(s->limits[0] == s->limits[1]) : nullptr;
}

}  // namespace veltrix
