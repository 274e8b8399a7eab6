// Checks of the caller's sample arrays of one step call, and the copy that makes an in-place call
// read what separate arrays would give it.
#include "python/circuit/time_domain/step_call_arrays.hpp"

#include <cstdint>

#include "python/circuit/time_domain/array_memory_pin.hpp"
#include "python/circuit/time_domain/native_step_interface.hpp"
#include "python/frame/numpy_api.hpp"

namespace veltrix {

namespace {

// The data of an array that passed `check_step_array`, if it is aligned for complex128; a view of
// an offset buffer is not, and reading it as complex<double> is undefined.
std::complex<double>* aligned_data(PyObject* object, std::size_t size, const char* name) {
    std::complex<double>* data = check_step_array(object, size, name);
    if (!data) return nullptr;
    if (reinterpret_cast<uintptr_t>(data) % alignof(std::complex<double>) != 0) {
        PyErr_Format(PyExc_ValueError, "Array '%s' must be aligned.", name);
        return nullptr;
    }
    return data;
}

PyRef own_or_owner(PyObject* array) {
    return PyArray_BASE(reinterpret_cast<PyArrayObject*>(array)) ? memory_owner(array) : PyRef::borrowed(array);
}

bool share_memory(const std::complex<double>* a, const std::complex<double>* b, std::size_t size) {
    return size != 0 && a < b + size && b < a + size;
}

}  // namespace

bool check_step_call(PyObject* inputs, PyObject* outputs, std::size_t size, StepCallArrays& arrays) {
    const std::complex<double>* input_data = aligned_data(inputs, size, "inputs");
    if (!input_data) return false;
    std::complex<double>* output_data = aligned_data(outputs, size, "outputs");
    if (!output_data) return false;
    // The flag tells memory the array may not change: an immutable bytes object, a read-only page.
    if (!PyArray_ISWRITEABLE(reinterpret_cast<PyArrayObject*>(outputs))) {
        PyErr_SetString(PyExc_ValueError, "Array 'outputs' must be writable.");
        return false;
    }
    // Callees may write an output before they read every input.
    if (share_memory(input_data, output_data, size)) {
        arrays.input_copy.assign(input_data, input_data + size);
        input_data = arrays.input_copy.data();
    }
    arrays.inputs = input_data;
    arrays.outputs = output_data;
    // An array without a base owns its memory itself, the common case of every call.
    arrays.input_owner = own_or_owner(inputs);
    arrays.output_owner = own_or_owner(outputs);
    return true;
}

bool pin_step_call(StepCallArrays& arrays) {
    return pin_memory(arrays.input_owner.borrow(), arrays.input_pin) &&
           pin_memory(arrays.output_owner.borrow(), arrays.output_pin);
}

}  // namespace veltrix
