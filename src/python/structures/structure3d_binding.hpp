// What the Python types of solids share: the dispatch between Python objects and core solids, the
// medium, properties and identifier attributes, comparison, text forms, copies, the solver
// structure, the solid-combining operators, the common part of their type objects and the fixed
// order in which operand sets are handed out.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "layout/solid_order.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"

namespace tessel {
class Medium;
class Structure3D;
}  // namespace tessel

namespace veltrix {

using Structure3DPointer = std::shared_ptr<tessel::Structure3D>;
// The members of one operand of a constructive solid (`tessel::OperandSet`).
using Structure3DSet = std::unordered_set<Structure3DPointer>;

// The core solid of a Python Polyhedron, Extruded or ConstructiveSolid (tested in this order,
// subtypes included); empty for any other object and for a wrapper never initialised, with no
// Python error set.
Structure3DPointer structure3d_from_object(PyObject* object);
// The Python object of a core solid, by its kind (new reference); RuntimeError "Unrecognized 3D
// structure type." for a null pointer or an unknown kind.
PyObject* get_structure3d_object(const Structure3DPointer& structure);

// A new list with one item per member, in `tessel::ordered_members` order, each made by `item(member)` (a
// new reference, or null with the Python error set); null when the list or any item fails.
template <typename Item>
PyObject* member_list(const Structure3DSet& members, Item item) {
    std::vector<Structure3DPointer> ordered = tessel::ordered_members(members);
    PyObject* list = PyList_New(Py_ssize_t(ordered.size()));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        PyObject* object = item(ordered[i]);
        if (!object) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), object);
    }
    return list;
}

// The Python object held by a medium (new reference when asked, else borrowed); RuntimeError
// "Missing base model." when the medium is missing, is not a solver-model medium or holds none.
PyObject* medium_model_object(const tessel::Medium* medium, bool new_reference);

// Members shared by the three types.
PyObject* structure3d_repr(PyObject* self);
PyObject* structure3d_str(PyObject* self);
// == and != by `tessel::structures3d_equal` for operands of the same type; NotImplemented
// otherwise. Raises when comparing the media raised.
PyObject* structure3d_richcompare(PyObject* self, PyObject* other, int op);
// `medium`: the Python object of the medium; any object (none when deleted) replaces it.
PyObject* structure3d_get_medium(PyObject* self, void*);
int structure3d_set_medium(PyObject* self, PyObject* value, void*);
// `properties` and `_id` (the stored-type rules of wrapper.hpp).
PyObject* structure3d_get_properties(PyObject* self, void*);
int structure3d_set_properties(PyObject* self, PyObject* value, void*);
PyObject* structure3d_get_id(PyObject* self, void*);
int structure3d_set_id(PyObject* self, PyObject* value, void*);

// copy(deep=False) of Extruded and ConstructiveSolid.
PyObject* structure3d_copy(PyObject* self, PyObject* args, PyObject* kwargs);
// copy() of Polyhedron and __copy__ of all three.
PyObject* structure3d_shallow_copy(PyObject* self);
// __deepcopy__(...) of all three; the arguments, memo included, are ignored.
PyObject* structure3d_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs);
// to_solvane(): the solver structure of the solid's geometry and its medium.
PyObject* structure3d_to_solvane_method(PyObject* self);

// The number table of the three types: +, -, * and ^ build constructive solids
// (structure3d_operators.cpp); every other slot is empty.
PyNumberMethods* structure3d_number_methods();

// --- type objects -------------------------------------------------------------------------------

// Documentation of the methods every solid type has.
struct Structure3DMethodDocs {
    bool copy_takes_deep;  // copy(deep=False), else copy() without arguments
    const char* copy;
    const char* to_solvane;
};

// copy, __copy__, __deepcopy__ and to_solvane, then the sentinel.
std::array<PyMethodDef, 5> shared_structure3d_methods(const Structure3DMethodDocs& docs);
// medium (with its documentation), properties and _id, then the sentinel.
std::array<PyGetSetDef, 4> shared_structure3d_getset(const char* medium_doc);

// A type's own entries followed by the shared ones (sentinel included); the arrays have no
// destructor to run, so type objects may keep pointing at them until the process ends.
template <typename Entry, std::size_t N, std::size_t M>
std::array<Entry, N + M> joined_entries(const std::array<Entry, N>& own, const std::array<Entry, M>& shared) {
    std::array<Entry, N + M> all{};
    for (std::size_t i = 0; i < N; ++i) all[i] = own[i];
    for (std::size_t i = 0; i < M; ++i) all[N + i] = shared[i];
    return all;
}

// The type object of a solid type whose Python record is `Object` (a `Wrapper`): the slots that are
// the same for every solid type (text forms, comparison, no hash, the operators) and the given
// name, documentation, initialiser and tables.
template <typename Object>
PyTypeObject structure3d_type_object(const char* name, const char* documentation, initproc init,
                                     PyMethodDef* methods, PyGetSetDef* getset) {
    return wrapper_type<Object>({
        .name = name,
        .doc = documentation,
        .init = init,
        .repr = guarded<&structure3d_repr>,
        .str = guarded<&structure3d_str>,
        .richcompare = guarded<&structure3d_richcompare>,
        .number = structure3d_number_methods(),
        .methods = methods,
        .getset = getset,
    });
}

}  // namespace veltrix
