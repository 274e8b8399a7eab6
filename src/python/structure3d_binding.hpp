// What the Python types of solids share: the dispatch between Python objects and core solids, the
// medium attribute, comparison, text forms, copies, the solid-combining operators and the fixed
// order in which operand sets are handed out.
#pragma once

#include <Python.h>

#include <memory>
#include <unordered_set>
#include <vector>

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

// The members of a set in an order that depends on their contents, not on their addresses: by
// kind, then bounds, then the kind's own fields. Members that tie on all of these describe the same
// shape and keep the set's order among themselves.
std::vector<Structure3DPointer> ordered_members(const Structure3DSet& members);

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

// copy(deep=False) of Extruded and ConstructiveSolid.
PyObject* structure3d_copy(PyObject* self, PyObject* args, PyObject* kwargs);
// copy() of Polyhedron and __copy__ of all three.
PyObject* structure3d_shallow_copy(PyObject* self, PyObject*);
// __deepcopy__(...) of all three; the arguments, memo included, are ignored.
PyObject* structure3d_deepcopy(PyObject* self, PyObject* args, PyObject* kwargs);

// The number table of the three types: +, -, * and ^ build constructive solids
// (structure3d_operators.cpp); every other slot is empty.
PyNumberMethods* structure3d_number_methods();

}  // namespace veltrix
