// Layer tuples and medium arguments.
#include "python/layout/media_args.hpp"

#include "python/frame/convert.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_table.hpp"

namespace veltrix {

namespace {

bool is_solver_model(PyObject* object) {
    PyObject* base = solvane_modules().base_model;
    if (!base) {
        PyErr_SetString(PyExc_RuntimeError, "The solver package is not loaded.");
        return false;
    }
    int result = PyObject_IsInstance(object, base);
    if (result < 0) PyErr_Clear();
    return result == 1;
}

std::shared_ptr<tessel::Medium> medium_of(PyObject* model) { return make_solvane_base_model(model); }

}  // namespace

PyObject* layer_to_tuple(const tessel::Layer& layer) {
    return Py_BuildValue("(kk)", static_cast<unsigned long>(layer.layer), static_cast<unsigned long>(layer.datatype));
}

PyObject* path_profile_to_tuple(int64_t width, int64_t offset, const tessel::Layer& layer) {
    PyRef layer_tuple(layer_to_tuple(layer));
    if (!layer_tuple) return nullptr;
    return Py_BuildValue("(ddO)", to_user_length(double(width)), to_user_length(double(offset)), layer_tuple.borrow());
}

tessel::Media parse_media(PyObject* object, const char* name, bool required) {
    tessel::Media media;
    if (reject_none(object, name, required)) return media;
    if (is_solver_model(object)) {
        media.optical = medium_of(object);
        return media;
    }
    if (PyErr_Occurred()) return media;
    if (!PyDict_Check(object)) {
        PyErr_Format(PyExc_TypeError, "Argument '%s' is expected to be a Solvane base model or a dictionary.", name);
        return media;
    }
    PyRef items(PyDict_Items(object));
    if (!items) return media;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        PyObject* value = PyTuple_GET_ITEM(pair, 1);
        bool optical = PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "optical") == 0;
        bool electrical = PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "electrical") == 0;
        if (!optical && !electrical) {
            PyRef message(PyUnicode_FromFormat(
                "Key %R in '%s' is invalid and will be ignored. Valid keys are 'optical' and 'electrical' only.", key,
                name));
            if (!message) return media;
            if (PyErr_WarnEx(PyExc_RuntimeWarning, PyUnicode_AsUTF8(message.borrow()), 1) < 0) return media;
            continue;
        }
        if (!is_solver_model(value)) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_TypeError, "Dictionary value '%s[%R]' is expected to be a Solvane base model.", name,
                             key);
            return media;
        }
        (optical ? media.optical : media.electrical) = medium_of(value);
    }
    return media;
}

PyObject* media_to_python(const tessel::Media& media) {
    if (media.optical && !media.electrical) return base_model_object(*media.optical, true);
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    const std::pair<const char*, const std::shared_ptr<tessel::Medium>*> slots[] = {
        {"optical", &media.optical}, {"electrical", &media.electrical}};
    for (const auto& [key, medium] : slots) {
        if (!*medium) continue;
        PyObject* model = base_model_object(**medium, false);
        if (!model || PyDict_SetItemString(dict.borrow(), key, model) < 0) return nullptr;
    }
    return dict.release();
}

std::vector<double> parse_medium_permittivity(PyObject* object, const std::vector<double>& frequencies) {
    std::vector<double> result;
    if (!object) return std::vector<double>(frequencies.size(), 1.0);
    result = parse_real_sequence(object, "", false);
    if (!PyErr_Occurred()) {
        if (result.size() == 1) return std::vector<double>(frequencies.size(), result.front());
        if (result.size() != frequencies.size()) {
            PyErr_SetString(PyExc_RuntimeError, "Arguments 'frequency' and 'medium' must have the same size.");
            result.clear();
        }
        return result;
    }
    PyErr_Clear();
    PyRef eps_comp(PyObject_GetAttrString(object, "eps_comp"));
    if (!eps_comp) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError,
                        "Unable to get 'eps_comp' from medium object. Argument 'medium' must be a float, float "
                        "sequence, or a Solvane medium.");
        return {};
    }
    result.assign(frequencies.size(), 0.0);
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        PyRef value(PyObject_CallFunction(eps_comp.borrow(), "iid", 0, 0, frequencies[i]));
        if (!value) return result;
        PyRef real(PyObject_GetAttrString(value.borrow(), "real"));
        if (!real) {
            PyErr_Clear();
            PyErr_SetString(PyExc_AttributeError, "Unable to get 'real' part of epsilon component.");
            return result;
        }
        double number = PyFloat_AsDouble(real.borrow());
        if (number == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_SetString(PyExc_RuntimeError, "Unable to convert real part of epsilon component to float.");
            return result;
        }
        result[i] = number;
    }
    return result;
}

}  // namespace veltrix
