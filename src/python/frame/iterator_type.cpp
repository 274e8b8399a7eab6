// `_Iterator`: yields a fixed list of texts as str, so changes to the source do not disturb it.
#include "python/frame/iterator_type.hpp"

#include "python/frame/errors.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// Iterates over texts the object owns, with `index` marking the next one to hand out. Python-side
// construction runs iterator_new and then iterator_init, while C++ callers use make_iterator,
// which skips the init step and supplies the list itself. The list pointer is built in place
// because tp_alloc returns raw zeroed memory and runs no C++ constructor.
PyObject* iterator_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self) new (&reinterpret_cast<IteratorObject*>(self)->items) std::unique_ptr<std::vector<std::string>>();
    return self;
}

// Calling __init__ again on a live iterator empties its list and rewinds it, so the next step ends
// the iteration.
int iterator_init(PyObject* self, PyObject*, PyObject*) {
    auto* it = reinterpret_cast<IteratorObject*>(self);
    if (it->items)
        it->items->clear();
    else
        it->items = std::make_unique<std::vector<std::string>>();
    it->index = 0;
    return 0;
}

void iterator_dealloc(PyObject* self) {
    // tp_free releases only the memory block, so the list's destructor must be run by hand first.
    reinterpret_cast<IteratorObject*>(self)->items.~unique_ptr();
    Py_TYPE(self)->tp_free(self);
}

PyObject* iterator_next(PyObject* self) {
    auto* it = reinterpret_cast<IteratorObject*>(self);
    // The null test covers an object made by __new__ without __init__, which simply iterates as
    // empty.
    if (!it->items || it->index >= static_cast<Py_ssize_t>(it->items->size())) {
        PyErr_SetNone(PyExc_StopIteration);
        return nullptr;
    }
    // The index moves on before decoding, so a text that is not valid UTF-8 raises and is then
    // passed over by the following call.
    const std::string& text = (*it->items)[static_cast<std::size_t>(it->index++)];
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

PyObject* iterator_repr(PyObject*) { return PyUnicode_FromString("Iterator"); }

}  // namespace

PyTypeObject* iterator_type() {
    static PyTypeObject type = make_type({
        .name = "extension._Iterator",
        .basic_size = sizeof(IteratorObject),
        .new_object = guarded<&iterator_new>,
        .init = guarded<&iterator_init>,
        .dealloc = guarded<&iterator_dealloc>,
        .repr = guarded<&iterator_repr>,
        .str = guarded<&iterator_repr>,
        .iter = PyObject_SelfIter,
        .iternext = guarded<&iterator_next>,
    });
    return &type;
}

IteratorObject* make_iterator() {
    PyObject* self = iterator_new(iterator_type(), nullptr, nullptr);
    if (!self) return nullptr;
    auto* it = reinterpret_cast<IteratorObject*>(self);
    it->items = std::make_unique<std::vector<std::string>>();
    it->index = 0;
    return it;
}

}  // namespace veltrix
