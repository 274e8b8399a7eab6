// `veltrix.ConstructiveSolid`: operands from solids or iterables of solids, the operation text,
// attributes and the solver structure.
#include "python/structures/constructive_solid_type.hpp"

#include <array>
#include <cstring>

#include "core/error_handler.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"

namespace veltrix {

namespace {

constexpr const char* operation_symbols = "+*-^";  // by `tessel::BooleanOperation` code

tessel::ConstructiveSolid* core(PyObject* self) { return core_of<ConstructiveSolidObject>(self); }

// The operation code of a one-character text; ValueError otherwise.
bool parse_operation(const char* text, int32_t& operation) {
    const char* found = text[0] && !text[1] ? std::strchr(operation_symbols, text[0]) : nullptr;
    if (!found) {
        PyErr_SetString(PyExc_ValueError, "Argument 'operation' must be one of '+', '*', '-', or '^'.");
        return false;
    }
    operation = int32_t(found - operation_symbols);
    return true;
}

// Fills an empty medium slot from a member whose medium is a solver model.
void take_medium(const Structure3DPointer& member, std::shared_ptr<tessel::Medium>* medium) {
    if (medium && !*medium && dynamic_cast<const SolvaneBaseModel*>(member->medium.get())) *medium = member->medium;
}

// A solid or an iterable of solids as a set of members; false with a Python error (and an empty
// set) on failure. With a medium slot, the first member with a solver-model medium fills it.
bool parse_operands(PyObject* value, const char* name, tessel::OperandSet& members,
                    std::shared_ptr<tessel::Medium>* medium) {
    members.clear();
    if (auto solid = structure3d_from_object(value)) {
        take_medium(solid, medium);
        members.insert(std::move(solid));
        return true;
    }
    PyErr_Clear();
    PyRef iterator(PyObject_GetIter(value));
    if (!iterator) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "Argument '%s' must be either a 3D structure or an iterable of those.", name);
        return false;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        auto solid = structure3d_from_object(item.borrow());
        if (!solid) {
            members.clear();
            PyErr_Format(PyExc_TypeError, "All items in '%s' must be 3D structures.", name);
            return false;
        }
        take_medium(solid, medium);
        members.insert(std::move(solid));
    }
    if (PyErr_Occurred()) {
        members.clear();
        return false;
    }
    return true;
}

int constructive_solid_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand1", "operand2", "operation", "medium", nullptr};
    PyObject* first = nullptr;
    PyObject* second = nullptr;
    const char* operation_text = nullptr;
    PyObject* medium_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOs|O:ConstructiveSolid", const_cast<char**>(keywords), &first,
                                     &second, &operation_text, &medium_object))
        return -1;
    int32_t operation = 0;
    if (!parse_operation(operation_text, operation)) return -1;
    std::shared_ptr<tessel::Medium> medium;
    if (medium_object != Py_None) medium = make_solvane_base_model(medium_object);
    tessel::OperandSet operand1, operand2;
    if (!parse_operands(first, "operand1", operand1, &medium) || !parse_operands(second, "operand2", operand2, &medium))
        return -1;
    if (operand1.empty() && operand2.empty()) {
        PyErr_SetString(PyExc_ValueError, "ConstructiveSolid requires at least 1 operand.");
        return -1;
    }
    auto solid = std::make_shared<tessel::ConstructiveSolid>(std::move(operand1), std::move(operand2),
                                                             tessel::BooleanOperation(operation), std::move(medium));
    wrapper_install<ConstructiveSolidObject>(self, std::move(solid));
    return 0;
}

PyObject* constructive_solid_get_operation(PyObject* self, void*) {
    auto* c = core(self);
    if (!c) return nullptr;
    char symbol = c->operation_symbol();
    return PyUnicode_FromStringAndSize(&symbol, 1);
}

int constructive_solid_set_operation(PyObject* self, PyObject* value, void*) {
    auto* c = core(self);
    if (!c || refuse_deletion(value, "operation")) return -1;
    const char* text = nullptr;
    if (!PyArg_Parse(value, "s", &text)) return -1;
    int32_t operation = 0;
    if (!parse_operation(text, operation)) return -1;
    tessel::ErrorHandler errors;
    c->set_operation(operation, errors);
    return propagate_errors(errors) ? -1 : 0;
}

PyObject* operand_list(const tessel::OperandSet& members) { return member_list(members, get_structure3d_object); }

// Operand setters never change the medium and accept an empty set. The core refuses a set that
// would make the solid contain itself, and nothing changes then.
int set_operand(PyObject* self, PyObject* value, bool first) {
    const char* name = first ? "operand1" : "operand2";
    auto* c = core(self);
    if (!c || refuse_deletion(value, name)) return -1;
    tessel::OperandSet members;
    if (!parse_operands(value, name, members, nullptr)) return -1;
    tessel::ErrorHandler errors;
    if (first)
        c->set_operand1(std::move(members), errors);
    else
        c->set_operand2(std::move(members), errors);
    return propagate_errors(errors) ? -1 : 0;
}

PyObject* constructive_solid_get_operand1(PyObject* self, void*) {
    auto* c = core(self);
    return c ? operand_list(c->operand1()) : nullptr;
}

int constructive_solid_set_operand1(PyObject* self, PyObject* value, void*) { return set_operand(self, value, true); }

PyObject* constructive_solid_get_operand2(PyObject* self, void*) {
    auto* c = core(self);
    return c ? operand_list(c->operand2()) : nullptr;
}

int constructive_solid_set_operand2(PyObject* self, PyObject* value, void*) { return set_operand(self, value, false); }

const std::array<PyGetSetDef, 3> own_getset = {{
    {"operation", guarded<&constructive_solid_get_operation>, guarded<&constructive_solid_set_operation>,
     "Literal[\"+\", \"*\", \"-\", \"^\"]: Constructive solid operation.", nullptr},
    {"operand1", guarded<&constructive_solid_get_operand1>, guarded<&constructive_solid_set_operand1>,
     "list[Extruded | Polyhedron | ConstructiveSolid]: First operand for this solid.", nullptr},
    {"operand2", guarded<&constructive_solid_get_operand2>, guarded<&constructive_solid_set_operand2>,
     "list[Extruded | Polyhedron | ConstructiveSolid]: Second operand for this solid.", nullptr},
}};

constexpr Structure3DMethodDocs method_docs = {
    true,
    "copy(self, deep=False)\n--\n\nCreate a copy of this 3D structure.\n\nArgs:\n"
    "   deep (bool): If set, copies of all internal structures are made; otherwise a shallow copy of\n"
    "     the solid, sharing its operands.\n\nReturns:\n   ConstructiveSolid",
    "to_solvane(self)\n--\n\nCreate a Solvane structure from this 3D structure.\n\nReturns:\n"
    "   solvane.Structure",
};

constexpr const char* documentation =
    "ConstructiveSolid(operand1, operand2, operation, medium=None)\n--\n\n"
    "Constructive geometry based on combinations of solids.\n\n"
    "Args:\n"
    "   operand1 (Extruded | Polyhedron | ConstructiveSolid | Iterable): First operand; several\n"
    "     solids stand for their union.\n"
    "   operand2 (Extruded | Polyhedron | ConstructiveSolid | Iterable): Second operand, likewise.\n"
    "   operation (str): One of \"+\" (union), \"*\" (intersection), \"-\" (difference) or \"^\"\n"
    "     (symmetric difference).\n"
    "   medium: Solvane medium of the solid. If None, the medium of the first operand is used.\n\n"
    "Solid structures can also be combined directly with the same operators in expressions:\n"
    "   >>> solid = (box1 + box2) - hole\n";

}  // namespace

PyTypeObject* constructive_solid_type() {
    static auto methods = joined_entries(std::array<PyMethodDef, 0>{}, shared_structure3d_methods(method_docs));
    static auto getset =
        joined_entries(own_getset, shared_structure3d_getset("MediumType: ConstructiveSolid solid medium."));
    static PyTypeObject type = structure3d_type_object<ConstructiveSolidObject>(
        "veltrix.ConstructiveSolid", documentation, guarded<&constructive_solid_init>, methods.data(), getset.data());
    return &type;
}

PyObject* get_constructive_solid_object(const std::shared_ptr<tessel::ConstructiveSolid>& solid) {
    return get_or_create_wrapper<ConstructiveSolidObject>(constructive_solid_type(), solid);
}

}  // namespace veltrix
