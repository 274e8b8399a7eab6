// The one table of stored kinds on the Python side: for every store type this build stores, the
// Python type written as that kind, its core object, its typed writers and readers in vxf streams
// and JSON stores, and the Python object of a loaded one.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/store_type.hpp"

namespace tessel {
class BaseType;
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

using CoreObject = std::shared_ptr<tessel::BaseType>;

// Functions receive core objects of the row's kind only (the row is chosen by the object's type
// or store type). Readers return null with the reason in the collector or a Python error pending.
struct StoredKind {
    tessel::StoreType kind;
    // The Python type written as this kind, subtypes included. Null for Native (any other value)
    // and Medium (chosen by an instance test); only rows with a type stand inside native values.
    PyTypeObject* (*type)();
    // Inside the JSON of native values: stored once in the store and referred to by identifier,
    // instead of written in place.
    bool by_reference;
    // The core object that a Python object of this kind is stored as: the wrapped one, or a new
    // holder of the object. Null with a Python error ("Object is not initialized." for a wrapper
    // without a core object).
    CoreObject (*core_of)(PyObject* object);
    // The record's location, 0 when the stream gave none (its reason in the collector).
    uint64_t (*write_vxf)(tessel::VxfStream& stream, const CoreObject& object, bool explicit_write,
                          tessel::ErrorHandler& errors);
    // The store id of the object's entry.
    std::string (*write_store)(tessel::Store& store, const CoreObject& object, bool top_level,
                               tessel::ErrorHandler& errors);
    // The kind's JSON object, for values that hold the object in place.
    nlohmann::json (*to_json)(tessel::Store& store, const CoreObject& object, tessel::ErrorHandler& errors);
    // The object at a location, required, named after the kind in messages. Properties without
    // entries read as an empty Properties.
    CoreObject (*read_vxf)(tessel::VxfStream& stream, uint64_t location, tessel::ErrorHandler& errors);
    // The object stored under an id, required, named after the kind in messages.
    CoreObject (*read_store)(tessel::Store& store, const std::string& id, tessel::ErrorHandler& errors);
    // From the kind's JSON object; the JSON library's exceptions pass.
    CoreObject (*from_json)(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors);
    // The Python object of a loaded object (new reference): its wrapper, or the Python value it
    // holds. Null with a Python error, or without one when the object is not of the
    // implementation this layer makes.
    PyObject* (*to_python)(const CoreObject& object);
};

// The row of a store type; null for types this build does not store.
const StoredKind* stored_kind(uint8_t code);
inline const StoredKind* stored_kind(tessel::StoreType type) { return stored_kind(static_cast<uint8_t>(type)); }

// The first row with a Python type that the object is an instance of; null when none is.
const StoredKind* wrapper_kind_of(PyObject* object);

// The kind a Python object is stored as: its wrapper row, Medium for instances of the solver
// package's base-model class, Native for anything else. Null only with the error of the instance
// test pending.
const StoredKind* stored_kind_of(PyObject* object);

}  // namespace veltrix
