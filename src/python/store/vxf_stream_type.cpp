// `veltrix.VxfStream`: opening, writing, listing and loading, closing, and the stream's attributes.
#include "python/store/vxf_stream_type.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/store/closing_writes.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/stored_config.hpp"
#include "python/store/stored_objects.hpp"
#include "python/layout/technology_type.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

namespace {

using tessel::AbstractVxfStream;
using tessel::ErrorHandler;
using tessel::VxfStream;

// Also raised for an open legacy stream when an operation needs the current format.
constexpr const char* closed_message = "VxfStream instance already closed.";

VxfStreamObject* stream_object(PyObject* self) { return as<VxfStreamObject>(self); }

// The open stream; RuntimeError when there is none. Operations hold the stream through the returned
// pointer, so that Python code they run (loading Python-held data) cannot destroy it under them by
// closing the object.
std::shared_ptr<AbstractVxfStream> open_stream(PyObject* self) {
    std::shared_ptr<AbstractVxfStream> stream = stream_object(self)->core;
    // There are two ways to be closed: the object holds no stream, as after close() or a failed
    // __init__, or the stream it holds is itself marked closed.
    if (!stream || stream->closed) {
        PyErr_SetString(PyExc_RuntimeError, closed_message);
        return nullptr;
    }
    return stream;
}

// The open stream of the current format version; RuntimeError when there is none (a legacy stream
// counts as none).
std::shared_ptr<VxfStream> open_current_stream(PyObject* self) {
    // Casting a null pointer gives null, so a closed stream arrives here with its error already
    // set. The check for a pending error leaves only the legacy stream, whose cast fails silently,
    // to be reported below.
    auto stream = std::dynamic_pointer_cast<VxfStream>(open_stream(self));
    if (!stream && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, closed_message);
    return stream;
}

// Shared by close(), deallocation and re-initialisation.
void close_stream(PyObject* self, ErrorHandler& errors) {
    VxfStreamObject* object = stream_object(self);
    // Moving the pointer out leaves core null before any closing work starts. Python code run by
    // the close then finds the object closed, and a nested close() cannot finish the same stream
    // twice, while the local pointer keeps the stream alive to the end of this block.
    if (std::shared_ptr<AbstractVxfStream> stream = std::move(object->core)) {
        // A write stream needs to know whether an earlier write failed, since that decides what
        // becomes of its file. A read stream has nothing to complete.
        if (stream->mode == AbstractVxfStream::write_mode)
            close_vxf_write(*stream, object->write_failed, errors);
        else
            stream->close(errors);
        // The back pointer is a plain pointer without a reference and would dangle once this
        // object is gone. It is cleared only if it still names this object.
        if (stream->python_object == self) stream->python_object = nullptr;
    }
    // Reset only after the close above has used it, so that a stream opened later by __init__ does
    // not inherit the failure.
    object->write_failed = false;
    // Detached before the references go, since releasing them may run Python code.
    if (std::unordered_set<PyObject*>* loaded = std::exchange(object->loaded, nullptr)) {
        // Balances the single reference that keep_loaded took for each distinct item.
        for (PyObject* item : *loaded) Py_DECREF(item);
        delete loaded;
    }
    // Py_CLEAR sets the field to null before dropping the reference, so code run by the release
    // sees no stale pointer.
    Py_CLEAR(object->config);
}

// Keeps the loaders' results alive until the stream closes (unless it was closed meanwhile);
// returns the list.
PyObject* keep_loaded(PyObject* self, PyObject* list) {
    std::unordered_set<PyObject*>* loaded = stream_object(self)->loaded;
    // A null list is a failed conversion with its error pending and is passed through. A null set
    // means the stream was closed while the list was being built, and then nothing may be kept.
    if (!list || !loaded) return list;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        // The set compares pointers, and a reference is taken only on first insertion. If one load
        // returns X and Y and a later one Y and Z, the set holds three items with one reference
        // each, even though Y was returned twice.
        if (loaded->insert(item).second) Py_INCREF(item);
    }
    return list;
}

// Python set of the texts, or of (name, version) tuples.
PyObject* text_set(const std::set<std::string>& texts) {
    PyRef set(PySet_New(nullptr));
    if (!set) return nullptr;
    for (const std::string& text : texts) {
        // The explicit length keeps embedded zero characters. Bytes that are not UTF-8 make the
        // conversion fail, and the partly filled set is then released.
        PyRef item(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        // PySet_Add takes its own reference, so item is still released at the end of each pass.
        if (!item || PySet_Add(set.borrow(), item.borrow()) < 0) return nullptr;
    }
    return set.release();
}

PyObject* pair_set(const std::set<std::pair<std::string, std::string>>& pairs) {
    PyRef set(PySet_New(nullptr));
    if (!set) return nullptr;
    // Technologies are told apart by name and version together: ("T", "1") and ("T", "2") stay two
    // entries, where a set of names would merge them.
    for (const auto& [name, version] : pairs) {
        PyRef item(Py_BuildValue("(s#s#)", name.data(), static_cast<Py_ssize_t>(name.size()), version.data(),
                                 static_cast<Py_ssize_t>(version.size())));
        if (!item || PySet_Add(set.borrow(), item.borrow()) < 0) return nullptr;
    }
    return set.release();
}

// --- slots ----------------------------------------------------------------------------------------

int vxf_stream_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "mode", "set_config", nullptr};
    std::optional<std::string> file;
    const char* mode = "r";
    int set_config = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|sp:VxfStream", const_cast<char**>(keywords),
                                     file_path_argument, &file, &mode, &set_config))
        return -1;
    // The whole string has to match, so "rb" or "w+" is refused. Parsing and this check come
    // before the old stream is closed, which means that a call with bad arguments leaves an open
    // stream untouched.
    const bool writing = std::strcmp(mode, "w") == 0;
    if (!writing && std::strcmp(mode, "r") != 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'mode' must be one of 'r' or 'w'.");
        return -1;
    }
    ErrorHandler close_errors;
    // Python allows __init__ to be called again on a live object, so a previous stream is finished
    // first. If that fails, its error is raised and no new stream is opened.
    close_stream(self, close_errors);
    if (propagate_errors(close_errors)) return -1;

    ErrorHandler errors;
    std::shared_ptr<AbstractVxfStream> stream;
    // Stays null for a stream opened for writing, and the config attribute then reads as None.
    PyRef config;
    if (writing) {
        stream = std::make_shared<VxfStream>(*file, AbstractVxfStream::write_mode, errors);
        if (propagate_errors(errors)) return -1;
    } else {
        // Reading picks the stream class through open_vxf_stream, so the result may be a legacy
        // stream; writing above creates a VxfStream directly.
        stream = tessel::open_vxf_stream(*file, errors);
        if (propagate_errors(errors)) return -1;
        config = opened_vxf_config(*stream, set_config != 0, errors);
        // Any failure up to here returns before a field of the object is set, so the object stays
        // closed, and the new stream goes away with its local pointer.
        if (propagate_errors(errors) || !config) return -1;
    }
    VxfStreamObject* object = stream_object(self);
    // From now on keep_loaded has a place for results; close_stream deletes the set and marks it
    // gone by a null pointer.
    object->loaded = new std::unordered_set<PyObject*>();
    // The reference passes to the object and is dropped by close_stream.
    object->config = config.release();
    // Stored without taking a reference, because the object owns the stream and a counted
    // reference back would keep both alive forever. In return, close_stream has to clear it.
    stream->python_object = self;
    object->core = std::move(stream);
    return 0;
}

void vxf_stream_dealloc(PyObject* self) {
    // Closing finishes a write stream, which runs Python code; an exception in flight waits.
    PyRef pending(PyErr_GetRaisedException());
    // Deallocation cannot raise, so errors from closing are dropped. Callers who need to know
    // whether a written file was completed have to call close() themselves.
    ErrorHandler ignored;
    close_stream(self, ignored);
    // Closing may also leave a Python error pending. It is cleared before the exception that was
    // in flight on entry is put back, so that one continues unchanged.
    PyErr_Clear();
    if (pending) PyErr_SetRaisedException(pending.release());
    // tp_free returns the memory without running C++ destructors, so the shared pointer's has to
    // be called by hand. This must be the last use of the field.
    stream_object(self)->core.~shared_ptr();
    Py_TYPE(self)->tp_free(self);
}

PyObject* text_form(PyObject* self, bool repr) {
    const AbstractVxfStream* stream = stream_object(self)->core.get();
    // Works on a closed object as well, unlike the methods that go through open_stream: without a
    // core, repr gives "VxfStream(...)" and str gives "VxfStream closed".
    std::string text = stream ? stream->to_string(repr) : repr ? "VxfStream(...)" : "VxfStream closed";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* vxf_stream_repr(PyObject* self) { return text_form(self, true); }

PyObject* vxf_stream_str(PyObject* self) { return text_form(self, false); }

// --- methods --------------------------------------------------------------------------------------

PyObject* vxf_stream_close(PyObject* self) {
    ErrorHandler errors;
    // Closing an object that holds no stream does no file work and raises nothing, so close() may
    // be called repeatedly.
    close_stream(self, errors);
    if (propagate_errors(errors)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* vxf_stream_contents(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"only_explicit", nullptr};
    int only_explicit = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:contents", const_cast<char**>(keywords), &only_explicit))
        return nullptr;
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    if (!stream) return nullptr;
    // A stream being written is open too, so the mode needs a check of its own.
    if (stream->mode != AbstractVxfStream::read_mode) {
        PyErr_SetString(PyExc_RuntimeError, "VxfStream not opened in read mode. Contents unavailable.");
        return nullptr;
    }
    ErrorHandler errors;
    // The flag applies alike to both queries, and errors are raised after each one, so a failure
    // in the component names ends the call before technologies are looked at.
    const auto component_names = stream->component_names(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef components(text_set(component_names));
    if (!components) return nullptr;
    const auto technology_names = stream->technology_names(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef technologies(pair_set(technology_names));
    if (!technologies) return nullptr;
    return Py_BuildValue("{sOsO}", "components", components.borrow(), "technologies", technologies.borrow());
}

PyObject* vxf_stream_load_component(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", "only_explicit", nullptr};
    const char* name = nullptr;
    int only_explicit = 1;
    // The z format turns None into a null pointer, so name=None is the same as leaving it out. An
    // empty string is not null and is looked up as a name.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|zp:load_component", const_cast<char**>(keywords), &name,
                                     &only_explicit))
        return nullptr;
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    if (!stream) return nullptr;
    // A name is looked for among all records.
    ErrorHandler errors;
    // With a name, only_explicit has no effect: load_component("A") also finds an A that was
    // stored merely as a dependency.
    const auto components =
        name ? stream->load_component(name, errors) : stream->load_components(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    // The conversion runs before keep_loaded is entered, so a close() caused by it is noticed
    // there and the list is returned without being retained.
    return keep_loaded(self, components_to_list(components));
}

PyObject* vxf_stream_load_technology(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", "version", "only_explicit", nullptr};
    const char* name = nullptr;
    const char* version = nullptr;
    int only_explicit = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|zzp:load_technology", const_cast<char**>(keywords), &name,
                                     &version, &only_explicit))
        return nullptr;
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    if (!stream) return nullptr;
    // A name together with a version is looked for among all records.
    ErrorHandler errors;
    // A lookup needs both values. With only one of them the candidates come from
    // load_technologies, where only_explicit does apply, and are narrowed down below.
    auto technologies = name && version ? stream->load_technology(name, version, errors)
                                        : stream->load_technologies(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    if (name || version) {
        // Only one of the two given: keep the technologies that match it, in order.
        std::erase_if(technologies, [&](const std::shared_ptr<tessel::Technology>& technology) {
            // True removes the entry. With name "A" alone, the candidates A/1, B/1 and A/2 are
            // reduced to A/1 and A/2. The version is compared only when no name was given, since a
            // version given along with a name was already part of the lookup.
            return name ? technology->name != name : technology->version != version;
        });
    }
    return keep_loaded(self, list_from(technologies, get_technology_object));
}

PyObject* vxf_stream_write(PyObject* self, PositionalArguments args) {
    // Holding the pointer keeps this stream alive through the whole loop, even if Python code run
    // by one of the writes closes the object.
    std::shared_ptr<VxfStream> stream = open_current_stream(self);
    if (!stream) return nullptr;
    if (stream->mode != AbstractVxfStream::write_mode) {
        PyErr_SetString(PyExc_RuntimeError, "VxfStream must be opened in write mode.");
        return nullptr;
    }
    ErrorHandler errors;
    // Objects are written in argument order up to the first failure; earlier ones are not taken
    // back. An empty call writes nothing and still returns the stream.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        if (!write_python_object(*stream, PyTuple_GET_ITEM(args, i), errors)) {
            // Unless Python code run by the write has closed or replaced the stream meanwhile.
            VxfStreamObject* object = stream_object(self);
            // Remembered until the close, which is what decides about the file. The failure
            // therefore counts even if the caller catches this exception and goes on to write
            // other objects successfully.
            if (object->core == stream) object->write_failed = true;
            return nullptr;
        }
    }
    // Returning a new reference to the object itself allows chained calls such as
    // stream.write(a).write(b).
    return Py_NewRef(self);
}

PyObject* vxf_stream_data(PyObject* self) {
    std::shared_ptr<AbstractVxfStream> opened = open_stream(self);
    if (!opened) return nullptr;
    // Tested before open_current_stream is called, which would report an open legacy stream as
    // already closed.
    if (opened->version < VxfStream::current_version) {
        PyErr_SetString(PyExc_RuntimeError,
                        "This VxfStream uses a older version of the vxf format. It does not support this function.");
        return nullptr;
    }
    std::shared_ptr<VxfStream> stream = open_current_stream(self);
    if (!stream) return nullptr;
    // A stream being written has no records to read back yet.
    if (stream->mode != AbstractVxfStream::read_mode) {
        PyErr_SetString(PyExc_RuntimeError, "VxfStream not opened in read mode. Data unavailable.");
        return nullptr;
    }
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    ErrorHandler errors;
    // A copy: reading runs Python code, which may close the stream and empty its tables.
    const auto entries = stream->explicit_list();
    for (const auto& [location, kind] : entries) {
        PyRef item = stream_object_to_python(*stream, location, kind, errors);
        // One object that cannot be read fails the whole call, and the items collected so far are
        // released with the list.
        if (propagate_errors(errors) || !item) return nullptr;
        // PyList_Append takes its own reference, unlike the tuple slots in load_full_vxf_function,
        // so item is not released into the list.
        if (PyList_Append(list.borrow(), item.borrow()) < 0) return nullptr;
    }
    return list.release();
}

// --- attributes -----------------------------------------------------------------------------------

PyObject* vxf_stream_get_config(PyObject* self, void*) {
    // Does not require an open stream: close_stream clears the field, so a closed object answers
    // None without an error.
    PyObject* config = stream_object(self)->config;
    return Py_NewRef(config ? config : Py_None);
}

PyObject* vxf_stream_get_properties(PyObject* self, void*) {
    // The error for a closed stream is set by open_stream, and null passes it on. The setters do
    // the same with -1.
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    return stream ? base_get_properties(*stream) : nullptr;
}

int vxf_stream_set_properties(PyObject* self, PyObject* value, void*) {
    // The attribute protocol calls a setter with a null value for `del`, and that value is handed
    // on as it is.
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    return stream ? base_set_properties(*stream, value) : -1;
}

PyObject* vxf_stream_get_id(PyObject* self, void*) {
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    return stream ? base_get_id(*stream) : nullptr;
}

int vxf_stream_set_id(PyObject* self, PyObject* value, void*) {
    std::shared_ptr<AbstractVxfStream> stream = open_stream(self);
    return stream ? base_set_id(*stream, value) : -1;
}

// The type keeps a pointer to this table, so it needs static storage, and the null row must stay
// last because it marks the end.
PyMethodDef methods[] = {
    method_row<&vxf_stream_close>("close",
        "close(self)\n--\n\nFinish the stream: a stream opened for writing completes its file."),
    method_row<&vxf_stream_contents>("contents",
        "contents(self, only_explicit=True)\n--\n\n"
        "Names of the stored components and (name, version) pairs of the stored technologies.\n\n"
        "Args:\n"
        "   only_explicit: List only the objects written explicitly, not their dependencies.\n\n"
        "Returns:\n"
        "   Dictionary with the sets 'components' and 'technologies'."),
    method_row<&vxf_stream_load_component>("load_component",
        "load_component(self, name=None, only_explicit=True)\n--\n\n"
        "Load stored components: those with the given name (among all stored components), or all of them.\n\n"
        "Args:\n"
        "   name: Component name.\n"
        "   only_explicit: Without a name, load only the components written explicitly.\n\n"
        "Returns:\n"
        "   List of components."),
    method_row<&vxf_stream_load_technology>("load_technology",
        "load_technology(self, name=None, version=None, only_explicit=True)\n--\n\n"
        "Load stored technologies, optionally only those of a name and/or a version.\n\n"
        "Args:\n"
        "   name: Technology name.\n"
        "   version: Technology version.\n"
        "   only_explicit: Unless both name and version are given, load only the technologies written\n"
        "     explicitly.\n\n"
        "Returns:\n"
        "   List of technologies."),
    method_row<&vxf_stream_write>("write",
        "write(self, *args)\n--\n\n"
        "Write objects into the stream (opened for writing). Objects that are not veltrix types are\n"
        "stored as Python values.\n\n"
        "Returns:\n"
        "   The stream itself."),
    method_row<&vxf_stream_data>("data",
        "data(self)\n--\n\nLoad every object written explicitly into the stream, in the order written."),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes config read only, and assigning to it raises AttributeError. As in the
// method table, the null row ends the list.
PyGetSetDef getset[] = {
    {"config", guarded<&vxf_stream_get_config>, nullptr,
     "dict[str, object] | None: Configuration present in vxf files (read only).", nullptr},
    {"properties", guarded<&vxf_stream_get_properties>, guarded<&vxf_stream_set_properties>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&vxf_stream_get_id>, guarded<&vxf_stream_set_id>, "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The signature line must agree with the keyword table and defaults in vxf_stream_init: mode
// starts as "r" and set_config as 1.
constexpr const char* documentation =
    "VxfStream(filename, mode='r', set_config=True)\n--\n\n"
    "Stream of objects in a vxf file.\n\n"
    "A stream opened for writing takes objects through 'write' and completes the file when it is\n"
    "closed; until then, an existing file of that name stays as it was. A stream opened for reading\n"
    "lists and loads the stored objects. Files of the older format versions are read too; they hold\n"
    "only components and technologies, and a grid and tolerance as configuration.\n\n"
    "Args:\n"
    "   filename (str | bytes | os.PathLike): File to read or write.\n"
    "   mode (str): 'r' to read or 'w' to write.\n"
    "   set_config (bool): When reading, make the configuration stored in the file the global\n"
    "     configuration.\n";

}  // namespace

PyTypeObject* vxf_stream_type() {
    // Built once, on the first call; later calls return the address of the same object, so type
    // comparisons by pointer hold.
    static PyTypeObject type = wrapper_type<VxfStreamObject>({
        .name = "veltrix.VxfStream",
        .doc = documentation,
        .init = guarded<&vxf_stream_init>,
        .dealloc = guarded<&vxf_stream_dealloc>,
        .repr = guarded<&vxf_stream_repr>,
        .str = guarded<&vxf_stream_str>,
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

}  // namespace veltrix
