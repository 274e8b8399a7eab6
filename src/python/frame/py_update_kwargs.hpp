// Update keyword sets of references backed by Python dicts, and the key-selection rule that gives
// each element of a repeated reference its own arguments.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/update_kwargs.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;
}  // namespace tessel

namespace veltrix {

// Owns one reference to each present field. The attribute setters of Reference and the vxf reader
// store only non-empty dicts; the JSON reader stores what it reads. Copies of a reference share its
// record, so a record is not changed once it is in use: the Reference setters give the reference a
// new one. References are released under the interpreter lock, and left alone once the
// interpreter is finalizing.
class PyUpdateKwargs : public tessel::UpdateKwargs {
public:
    // The fields, in the order of the flags bits and of every operation.
    enum Field : std::size_t {
        technology_updates,
        component_updates,
        model_updates,
        s_matrix_kwargs,
        time_stepper_kwargs,
        field_count
    };

    PyUpdateKwargs() = default;
    ~PyUpdateKwargs() override;

    std::shared_ptr<tessel::UpdateKwargs> copy(bool deep, tessel::CopyMemo& memo) const override;
    // Python equality of each field; a comparison that raises counts as unequal (error cleared).
    bool equals(const std::shared_ptr<tessel::UpdateKwargs>& other) const override;
    // Each field filtered by `filter_update_dict`; leaves no Python error pending.
    std::shared_ptr<tessel::UpdateKwargs> for_instance(std::size_t index) const override;

    // The stored forms, which the update keyword codec (store/py_object_codecs.cpp) forwards to.
    // Flags byte (bit k: field k present), then each present field as a native value.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::UpdateKwargs> read_vxf_data(tessel::VxfStream& stream,
                                                               tessel::ErrorHandler& errors);
    // {"technology", "component", "model", "s_matrix", "time_stepper"}: native JSON forms or null.
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::UpdateKwargs> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                tessel::ErrorHandler& errors);
    // Versions 1 to 6: fields 0 to 3 as four legacy Python values, each stored as read (None leaves
    // its field absent); `time_stepper_kwargs` stays absent. Null when a value fails, its Python
    // error moved into `errors`.
    static std::shared_ptr<tessel::UpdateKwargs> read_vxf6_data(tessel::Vxf6Stream& stream,
                                                                tessel::ErrorHandler& errors);

    // Replaces a field (steals `object`, which may be null).
    void assign(Field field, PyObject* object);

    std::array<PyObject*, field_count> fields{};
};

// The record that start-up keeps as the update-keyword prototype.
std::shared_ptr<tessel::UpdateKwargs> make_update_kwargs_prototype();

// One assigned or read dictionary, checked: the value itself (new reference), or null for an empty
// dict (no Python error), or null with TypeError "Value assigned to '<name>' must be a dictionary."
// for anything else, None included.
PyObject* parse_update_dict(PyObject* value, const char* name);

// The entries of `source` (may be null) that apply to the repetition element `index`, as a new
// dict (new reference): str keys apply to every element, (str, int) keys to the element with that
// index and are entered under their str. Later entries replace earlier ones. Other keys are skipped
// with a UserWarning. Null for a null or non-dict source and when the result cannot be built.
// Never leaves a Python error pending: a warning turned into an error by a filter is cleared.
PyObject* filter_update_dict(PyObject* source, std::size_t index);

}  // namespace veltrix
