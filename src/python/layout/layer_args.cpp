// Layer arguments: pairs of non-negative integers and layer names of a technology.
#include "python/layout/layer_args.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

enum class LayerForm { name, pair, other };

// The text test comes first because a str is also a sequence: a layer name of two characters would
// otherwise be taken for a pair. An object whose length cannot be read has that error cleared and
// is classed as `other`.
LayerForm layer_form(PyObject* object) {
    if (PyUnicode_Check(object)) return LayerForm::name;
    if (!PySequence_Check(object)) return LayerForm::other;
    const Py_ssize_t size = PySequence_Size(object);
    if (size < 0) PyErr_Clear();
    return size == 2 ? LayerForm::pair : LayerForm::other;
}

// The layer of a name; false (nothing raised) when the technology has none of that name. False with
// the encoding error pending for a text that is not valid UTF-8.
bool named_layer(PyObject* name, const tessel::Technology* technology, tessel::Layer& out) {
    // The text is decoded before the technology is tested, so invalid text reports its encoding
    // error even when there is no technology. An entry holding a null specification counts as an
    // unknown name.
    std::string_view text;
    if (!utf8_view(name, text) || !technology) return false;
    auto it = technology->layers.find(std::string(text));
    if (it == technology->layers.end() || !it->second) return false;
    out = it->second->layer;
    return true;
}

// Item `index` of a pair as a layer or datatype number: a Python int (bool included) from 0 to
// 4294967295. False with the item's error pending.
bool pair_item(PyObject* pair, Py_ssize_t index, uint32_t& out) {
    PyRef item(PySequence_GetItem(pair, index));
    if (!item) return false;
    if (!PyLong_Check(item.borrow())) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return false;
    }
    // A negative int makes this call raise OverflowError and return the largest unsigned value.
    // That same value can also be a real input, 2^64 - 1, in which case no error is pending and
    // the range test below refuses it.
    const unsigned long long value = PyLong_AsUnsignedLongLong(item.borrow());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    // Layer numbers are 32-bit: a larger number would be cut silently.
    if (value > std::numeric_limits<uint32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "layer number out of range");
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// With `raise` the item's own error is replaced by one naming the argument and index: (1, -2) for
// `layer` gives "Error converting 'layer[1]' to positive integer." Without it, the item's error is
// left pending.
bool pair_layer(PyObject* pair, const char* name, tessel::Layer& out, bool raise) {
    std::size_t failed = 0;
    if (layer_from_pair(pair, out, failed)) return true;
    if (raise) {
        PyErr_Clear();
        PyErr_Format(PyExc_RuntimeError, "Error converting '%s[%zu]' to positive integer.", name, failed);
    }
    return false;
}

void raise_wrong_form(const char* name) {
    PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of 2 non-negative integers or layer name.", name);
}

}  // namespace

// Both numbers go into a local layer first, so `out` is never left with a new layer number beside
// an old datatype.
bool layer_from_pair(PyObject* pair, tessel::Layer& out, std::size_t& failed_item) {
    tessel::Layer layer;
    uint32_t* parts[] = {&layer.layer, &layer.datatype};
    for (Py_ssize_t i = 0; i < 2; ++i) {
        if (pair_item(pair, i, *parts[i])) continue;
        failed_item = static_cast<std::size_t>(i);
        return false;
    }
    out = layer;
    return true;
}

bool try_parse_layer(PyObject* object, const tessel::Technology* technology, tessel::Layer& out) {
    if (!object) return false;
    tessel::Layer layer;
    switch (layer_form(object)) {
        case LayerForm::name:
            if (!named_layer(object, technology, layer)) return false;
            break;
        case LayerForm::pair:
            if (!pair_layer(object, "", layer, false)) return false;
            break;
        case LayerForm::other: return false;
    }
    out = layer;
    return true;
}

// The return value cannot signal failure, because (0, 0) is also a valid layer: callers have to
// check `PyErr_Occurred()`. For the same reason no error may be pending on entry, or the last line
// would take it for a failure of this call.
tessel::Layer parse_layer(PyObject* object, const tessel::Technology& technology, const char* name, bool required) {
    tessel::Layer layer;
    if (reject_none(object, name, required)) return layer;
    switch (layer_form(object)) {
        case LayerForm::name:
            // The second test keeps an encoding error from being overwritten by the "not found"
            // message.
            if (!named_layer(object, &technology, layer) && !PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "Layer name not found in technology.");
            break;
        case LayerForm::pair: pair_layer(object, name, layer, true); break;
        case LayerForm::other: raise_wrong_form(name); break;
    }
    return PyErr_Occurred() ? tessel::Layer{} : layer;
}

tessel::Layer parse_layer_default_technology(PyObject* object, PyObject* technology, const char* name,
                                             bool required) {
    if (technology) {
        const tessel::Technology* core = core_of<TechnologyObject>(technology);
        return core ? parse_layer(object, *core, name, required) : tessel::Layer{};
    }
    if (reject_none(object, name, required)) return {};
    // The empty temporary only fills the parameter: `parse_layer` uses its technology for names
    // alone, and a name is a str, which does not get here.
    if (!PyUnicode_Check(object)) return parse_layer(object, tessel::Technology(), name, required);
    // Only a name needs a technology; fetching the default one may make the basic technology.
    PyRef fallback(default_technology_object());
    if (!fallback) return {};
    // `core` points into the object held by `fallback`, so that reference has to live until the
    // lookup is done.
    const tessel::Technology* core = core_of<TechnologyObject>(fallback.borrow());
    return core ? parse_layer(object, *core, name, required) : tessel::Layer{};
}

bool parse_layer_set(PyObject* object, const tessel::Technology& technology, const char* name,
                     std::set<tessel::Layer>& out) {
    // A null argument gives a null iterator and so ends in the same TypeError as an object that
    // cannot be iterated.
    PyRef iterator(object ? PyObject_GetIter(object) : nullptr);
    if (!iterator) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be an iterable of layers.", name);
        return false;
    }
    // The loop stops on exhaustion and on an iterator error alike, and the final return tells them
    // apart. On failure, `out` keeps the layers inserted before the bad item; repeated layers
    // merge in the set.
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        tessel::Layer layer = parse_layer(item.borrow(), technology, name, true);
        if (PyErr_Occurred()) return false;
        out.insert(layer);
    }
    return !PyErr_Occurred();
}

}  // namespace veltrix
