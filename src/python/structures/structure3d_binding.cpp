// Shared surface of the solid types: dispatch, medium, properties and identifier, comparison, text
// forms, copies, the solver structure and the common part of the type objects.
#include "python/structures/structure3d_binding.hpp"

#include <string>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "layout/structure.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "layout/solid_order.hpp"
#include "layout/structure3d_equality.hpp"
#include "python/frame/method_table.hpp"
#include "python/structures/constructive_solid_type.hpp"
#include "python/structures/extruded_type.hpp"
#include "python/structures/polyhedron_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/solver/solver_geometry.hpp"

namespace veltrix {

namespace {

// Each Python entry point turns `self` into a shared pointer to its core solid, lets the core do
// the work, and turns the result back into Python objects. Type checks pick the way in and the
// core kind picks the way out. Core text and comparison calls may run Python code for the medium,
// so the pending Python error is tested after them, before a result is built. The two table
// builders at the end supply the rows that the solid types append to their own. The assertion
// keeps the header's set alias identical to the core's, so sets pass between them unconverted.
static_assert(std::is_same_v<Structure3DSet, tessel::OperandSet>);

// The solid types in the order in which objects are tested.
struct SolidType {
    // A function rather than a type pointer, so the table can be constexpr while the type object
    // is fetched at the time of the test.
    PyTypeObject* (*type)();
    // Reads the object as this row's record, so it may be called only after the type check of the
    // same row has passed.
    Structure3DPointer (*core)(PyObject*);
};

// One instance per record type; the derived core pointer becomes a base pointer that shares
// ownership with the wrapper.
template <typename Object>
Structure3DPointer core_solid(PyObject* object) {
    return as<Object>(object)->core;
}

constexpr SolidType solid_types[] = {
    {&polyhedron_type, &core_solid<PolyhedronObject>},
    {&extruded_type, &core_solid<ExtrudedObject>},
    {&constructive_solid_type, &core_solid<ConstructiveSolidObject>},
};

// The solid behind `self`, or RuntimeError when the wrapper holds none.
Structure3DPointer self_solid(PyObject* self) {
    // The returned pointer is an owner of its own, so the solid outlives Python code that runs
    // during the call, even if that code drops the wrapper.
    auto solid = structure3d_from_object(self);
    if (!solid) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return solid;
}

PyObject* text_form(PyObject* self, bool repr) {
    auto solid = self_solid(self);
    if (!solid) return nullptr;
    std::string text = solid->to_string(repr);
    // A medium's text comes from the solver package, which may have raised.
    if (PyErr_Occurred()) return nullptr;
    return PyUnicode_FromString(text.c_str());
}

PyObject* copy_object(PyObject* self, bool deep) {
    auto solid = self_solid(self);
    if (!solid) return nullptr;
    // The memo lives for this one call, so two successive copies share nothing through it.
    tessel::CopyMemo memo;
    // The copy comes back as a base pointer, and the dispatch by kind gives it the matching Python
    // type.
    return get_structure3d_object(solid->copy(deep, memo));
}

}  // namespace

Structure3DPointer structure3d_from_object(PyObject* object) {
    // The first matching row decides. If its wrapper is empty, the empty pointer is returned at
    // once and later rows are not tried.
    for (const SolidType& entry : solid_types)
        if (PyObject_TypeCheck(object, entry.type())) return entry.core(object);
    return nullptr;
}

PyObject* get_structure3d_object(const Structure3DPointer& structure) {
    if (structure) {
        // There is no default branch: a kind outside the three cases leaves the switch and meets
        // the same error as a null pointer. A new kind needs a case here and a row in
        // `solid_types`.
        switch (structure->kind()) {
            case tessel::Structure3DKind::Polyhedron:
                // The kind has just been tested, which is what makes the unchecked cast valid; the
                // cast pointer shares ownership with `structure`.
                return get_polyhedron_object(std::static_pointer_cast<tessel::Polyhedron>(structure));
            case tessel::Structure3DKind::Extruded:
                return get_extruded_object(std::static_pointer_cast<tessel::Extruded>(structure));
            case tessel::Structure3DKind::ConstructiveSolid:
                return get_constructive_solid_object(std::static_pointer_cast<tessel::ConstructiveSolid>(structure));
        }
    }
    PyErr_SetString(PyExc_RuntimeError, "Unrecognized 3D structure type.");
    return nullptr;
}

PyObject* medium_model_object(const tessel::Medium* medium, bool new_reference) {
    // A dynamic_cast of a null pointer yields null, so a missing medium and a medium of another
    // class end in the same error.
    const auto* model = dynamic_cast<const SolvaneBaseModel*>(medium);
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base model.");
        return nullptr;
    }
    return base_model_object(*model, new_reference);
}

PyObject* structure3d_repr(PyObject* self) { return text_form(self, true); }

PyObject* structure3d_str(PyObject* self) { return text_form(self, false); }

PyObject* structure3d_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering operators and operands of another type are left to Python, which then tries the
    // reflected call. For == between a Polyhedron and an Extruded this ends in False, not in an
    // exception.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, Py_TYPE(self))) Py_RETURN_NOTIMPLEMENTED;
    auto a = self_solid(self);
    if (!a) return nullptr;
    auto b = self_solid(other);
    if (!b) return nullptr;
    // Two operands with the same core solid are equal without a look at their media, so no Python
    // comparison runs for them.
    bool equal = a == b || tessel::structures3d_equal(*a, *b);
    if (PyErr_Occurred()) return nullptr;
    // Covers both operators: for unequal solids `equal` is false, so == gives false == true, which
    // is False, and != gives false == false, which is True.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

PyObject* structure3d_get_medium(PyObject* self, void*) {
    auto solid = self_solid(self);
    return solid ? medium_model_object(solid->medium.get(), true) : nullptr;
}

int structure3d_set_medium(PyObject* self, PyObject* value, void*) {
    // A solid without a medium object can be neither saved nor converted.
    if (refuse_deletion(value, "medium")) return -1;
    auto solid = self_solid(self);
    if (!solid) return -1;
    // Only this solid's pointer is replaced. Solids that shared the old medium, such as those
    // built by the operators, keep it.
    solid->medium = make_solvane_base_model(value);
    return 0;
}

PyObject* structure3d_copy(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"deep", nullptr};
    int deep = 0;
    // The `p` format takes any object by its truth value, so deep=1 works like deep=True; when the
    // argument is left out, `deep` stays 0 and the copy is shallow.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:copy", const_cast<char**>(keywords), &deep)) return nullptr;
    return copy_object(self, deep != 0);
}

PyObject* structure3d_shallow_copy(PyObject* self) { return copy_object(self, false); }

// The memo can be ignored because `copy.deepcopy` itself records the returned object under the
// original's identity.
PyObject* structure3d_deepcopy(PyObject* self, PyObject*, PyObject*) { return copy_object(self, true); }


PyObject* structure3d_get_properties(PyObject* self, void*) {
    auto solid = self_solid(self);
    return solid ? base_get_properties(*solid) : nullptr;
}

int structure3d_set_properties(PyObject* self, PyObject* value, void*) {
    auto solid = self_solid(self);
    return solid ? base_set_properties(*solid, value) : -1;
}

PyObject* structure3d_get_id(PyObject* self, void*) {
    auto solid = self_solid(self);
    return solid ? base_get_id(*solid) : nullptr;
}

int structure3d_set_id(PyObject* self, PyObject* value, void*) {
    auto solid = self_solid(self);
    return solid ? base_set_id(*solid, value) : -1;
}

PyObject* structure3d_to_solvane_method(PyObject* self) {
    auto solid = self_solid(self);
    if (!solid) return nullptr;
    // A failed geometry makes the structure step return null with the geometry's error.
    PyRef geometry(structure3d_to_solvane(solid));
    return make_solvane_structure(geometry.borrow(), solid->medium);
}

// The array size counts the sentinel, so a new shared method also needs a larger size here and in
// the header.
std::array<PyMethodDef, 5> shared_structure3d_methods(const Structure3DMethodDocs& docs) {
    return {
        docs.copy_takes_deep ? method_row<&structure3d_copy>("copy", docs.copy)
                             : method_row<&structure3d_shallow_copy>("copy", docs.copy),
        method_row<&structure3d_shallow_copy>("__copy__", nullptr),
        method_row<&structure3d_deepcopy>("__deepcopy__", nullptr),
        method_row<&structure3d_to_solvane_method>("to_solvane", docs.to_solvane),
        PyMethodDef{nullptr, nullptr, 0, nullptr},
    };
}

// The rows store the `medium_doc` pointer, not its text, so the string must live as long as the
// type object that uses them.
std::array<PyGetSetDef, 4> shared_structure3d_getset(const char* medium_doc) {
    return {
        PyGetSetDef{"medium", guarded<&structure3d_get_medium>, guarded<&structure3d_set_medium>, medium_doc, nullptr},
        PyGetSetDef{"properties", guarded<&structure3d_get_properties>, guarded<&structure3d_set_properties>,
                    "Properties: Object properties.", nullptr},
        PyGetSetDef{"_id", guarded<&structure3d_get_id>, guarded<&structure3d_set_id>, "Internal object ID.", nullptr},
        PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr},
    };
}

}  // namespace veltrix
