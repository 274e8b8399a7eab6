// Helpers of the record tests (parametric data, update keyword sets, deep-copy bridge): the module
// objects that start-up would provide, Python source run with RandomVariable in scope, recorded
// warnings, native bytes, the forms a record writes and reads alone, and a stored kind that carries
// one record through real vxf streams and JSON stores.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/bytes.hpp"
#include "frame_test_support.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/solver/solver_table.hpp"
#include "python/store/py_object_codecs.hpp"
#include "python/frame/py_update_kwargs.hpp"

namespace veltrix::record_testing {

// What start-up provides to the records: the RandomVariable type, the prototypes, the codecs and
// copy.deepcopy.
inline void prepare_module_objects() {
    static const bool ready = [] {
        if (PyType_Ready(random_variable_type()) < 0) return false;
        auto& config = tessel::global_config;
        if (!config.native_prototype) config.native_prototype = make_native(nullptr, PyNative::Ownership::take);
        if (!config.random_variable_prototype) config.random_variable_prototype = std::make_shared<PyRandomVariable>();
        if (!config.parametric_data_prototype) config.parametric_data_prototype = make_parametric_data_prototype();
        if (!config.update_kwargs_prototype) config.update_kwargs_prototype = make_update_kwargs_prototype();
        if (!tessel::object_codecs.native) install_object_codecs();
        if (!solvane_modules().deepcopy) {
            PyRef copy_module(PyImport_ImportModule("copy"));
            if (!copy_module) return false;
            solvane_modules().deepcopy = PyObject_GetAttrString(copy_module.borrow(), "deepcopy");
        }
        return solvane_modules().deepcopy != nullptr;
    }();
    ASSERT_TRUE(ready);
}

// A namespace with the builtins and RandomVariable, in which test values are made.
class Namespace {
public:
    Namespace() {
        prepare_module_objects();
        globals_ = PyRef(PyDict_New());
        PyDict_SetItemString(globals_.borrow(), "__builtins__", PyEval_GetBuiltins());
        PyDict_SetItemString(globals_.borrow(), "RandomVariable", reinterpret_cast<PyObject*>(random_variable_type()));
    }
    // Runs statements; the test fails when they raise.
    void run(const char* source) {
        PyRef result(PyRun_String(source, Py_file_input, globals_.borrow(), globals_.borrow()));
        if (!result) PyErr_Print();
        EXPECT_TRUE(result) << source;
    }
    // The value of an expression (new reference); the test fails when it raises.
    PyRef eval(const char* source) {
        PyRef result(PyRun_String(source, Py_eval_input, globals_.borrow(), globals_.borrow()));
        if (!result) PyErr_Print();
        EXPECT_TRUE(result) << source;
        return result;
    }
    PyRef eval(const std::string& source) { return eval(source.c_str()); }
    // A name bound by `run` (borrowed).
    PyObject* operator[](const char* name) const { return PyDict_GetItemString(globals_.borrow(), name); }
    PyObject* globals() const { return globals_.borrow(); }

private:
    PyRef globals_;
};

// Python equality, the test failing when the comparison raises.
inline bool python_equal(PyObject* a, PyObject* b) {
    int result = PyObject_RichCompareBool(a, b, Py_EQ);
    EXPECT_GE(result, 0);
    return result == 1;
}

inline std::string repr(PyObject* object) {
    PyRef text(PyObject_Repr(object));
    const char* utf8 = text ? PyUnicode_AsUTF8(text.borrow()) : nullptr;
    return utf8 ? utf8 : "<repr failed>";
}

// Records the warnings issued while it lives, under a filter action ("always", "error").
class WarningLog {
public:
    explicit WarningLog(const char* action) {
        std::string setup = "import warnings\ncatcher = warnings.catch_warnings(record=True)\nlog = catcher.__enter__()\n"
                            "warnings.simplefilter('" + std::string(action) + "')\n";
        names_.run(setup.c_str());
    }
    ~WarningLog() {
        PyRef pending(PyErr_GetRaisedException());
        PyRef closed(PyObject_CallMethod(names_["catcher"], "__exit__", "OOO", Py_None, Py_None, Py_None));
        if (!closed) PyErr_Clear();
        PyErr_SetRaisedException(pending.release());
    }
    // "Category: message" of each warning so far.
    std::vector<std::string> texts() {
        std::vector<std::string> result;
        PyObject* log = names_["log"];
        for (Py_ssize_t i = 0; i < PyList_Size(log); ++i) {
            PyObject* entry = PyList_GetItem(log, i);
            PyRef category(PyObject_GetAttrString(entry, "category"));
            PyRef message(PyObject_GetAttrString(entry, "message"));
            PyRef text(PyObject_Str(message.borrow()));
            result.push_back(std::string(reinterpret_cast<PyTypeObject*>(category.borrow())->tp_name) + ": " +
                             PyUnicode_AsUTF8(text.borrow()));
        }
        return result;
    }

private:
    Namespace names_;
};

using tessel::test_support::memory;

// The native vxf form of a value as an embedding record writes it (the stream is needed only for
// core objects inside the value).
inline std::string native_vxf(PyObject* value) {
    tessel::ErrorHandler errors;
    tessel::VxfStream stream(memory(), tessel::VxfStream::write_mode, errors);
    std::ostringstream out;
    PyNative held(value, PyNative::Ownership::borrow);
    EXPECT_TRUE(held.write_vxf_data(out, stream, errors)) << repr(value);
    return out.str();
}

// A read-mode stream over a valid empty stream, whose input a test can replace with raw bytes.
inline std::shared_ptr<tessel::VxfStream> empty_read_stream(tessel::ErrorHandler& errors) {
    auto bytes = memory();
    {
        tessel::VxfStream writer(bytes, tessel::VxfStream::write_mode, errors);
        writer.close(errors);
    }
    return std::make_shared<tessel::VxfStream>(tessel::memory_reader(bytes->str()), errors);
}

// The vxf form a record writes of itself; the test fails when writing fails.
template <typename R>
std::string written_vxf(const R& data) {
    tessel::ErrorHandler errors;
    tessel::VxfStream stream(memory(), tessel::VxfStream::write_mode, errors);
    std::ostringstream out;
    EXPECT_TRUE(data.write_vxf_data(out, stream, errors)) << testing_support::take_error();
    EXPECT_EQ(errors.level, 0) << errors.message;
    return out.str();
}

// The record a codec reads from raw bytes, as `R` (null on failure, the reasons left in place).
template <typename R, typename Codec>
std::shared_ptr<R> read_raw_vxf(const Codec& codec, const std::string& bytes, tessel::ErrorHandler& errors) {
    auto stream = empty_read_stream(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    tessel::VxfStream::InputSwap swap(*stream, tessel::memory_reader(bytes));
    return std::dynamic_pointer_cast<R>(codec->read_vxf_data(*stream, errors));
}

// The JSON form a record writes of itself; the test fails when writing fails.
template <typename R>
nlohmann::json written_json(const R& data) {
    tessel::ErrorHandler errors;
    tessel::Store store(errors);
    nlohmann::json out;
    EXPECT_TRUE(data.write_json_data(out, store, errors)) << testing_support::take_error();
    EXPECT_EQ(errors.level, 0) << errors.message;
    return out;
}

// A stored kind holding one record of a frame bridge (filed under the Terminal code), written and
// read through the installed codec `Codec`.
template <typename Record, std::shared_ptr<const tessel::ObjectCodec<Record>> tessel::ObjectCodecs::*Codec>
struct Holder : tessel::BaseType {
    Holder() : BaseType(tessel::StoreType::Terminal) {}
    std::shared_ptr<Record> record;
    bool written = false;

    static void write_vxf(tessel::VxfStream& stream, std::ostream& out, const std::shared_ptr<Holder>& holder,
                          tessel::ErrorHandler& errors) {
        stream.write_record_header(out, holder, 0, errors);
        holder->written = (tessel::object_codecs.*Codec)->write_vxf_data(*holder->record, out, stream, errors);
    }
    static std::shared_ptr<Holder> read_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
        auto holder = std::make_shared<Holder>();
        if (!stream.read_record_header(uint8_t(tessel::StoreType::Terminal), 0, holder->properties, errors))
            return nullptr;
        holder->record = (tessel::object_codecs.*Codec)->read_vxf_data(stream, errors);
        return holder->record ? holder : nullptr;
    }
    static nlohmann::json to_json(tessel::Store& store, const std::shared_ptr<Holder>& holder,
                                  tessel::ErrorHandler& errors) {
        nlohmann::json data;
        holder->written = (tessel::object_codecs.*Codec)->write_json_data(*holder->record, data, store, errors);
        return {{"data", std::move(data)}, {"properties", nullptr}, {"type", uint8_t(tessel::StoreType::Terminal)},
                {"type_version", "0.0"}};
    }
    static std::shared_ptr<Holder> from_json(const nlohmann::json& value, tessel::Store& store,
                                             tessel::ErrorHandler& errors) {
        auto holder = std::make_shared<Holder>();
        holder->record = (tessel::object_codecs.*Codec)->read_json_data(value.at("data"), store, errors);
        return holder->record ? holder : nullptr;
    }
};

// The record read back after storing it in a vxf stream; null when either direction failed (the
// Python error stays pending, the collector keeps its error).
template <typename H>
std::shared_ptr<H> through_vxf(const std::shared_ptr<H>& holder, tessel::ErrorHandler& errors) {
    auto bytes = memory();
    {
        tessel::VxfStream writer(bytes, tessel::VxfStream::write_mode, errors);
        writer.write_object(holder, true, errors);
        writer.close(errors);
    }
    if (!holder->written) return nullptr;
    tessel::VxfStream reader(tessel::memory_reader(bytes->str()), errors);
    if (reader.explicit_list().size() != 1) return nullptr;
    return reader.read_object<H>(reader.explicit_list()[0].first, true, "Terminal", errors);
}

// The same through a JSON store document.
template <typename H>
std::shared_ptr<H> through_json(const std::shared_ptr<H>& holder, tessel::ErrorHandler& errors) {
    auto text = memory();
    {
        tessel::Store writer(text, tessel::Store::write_mode, errors);
        writer.write_object(holder, true, errors);
        writer.close(errors);
    }
    if (!holder->written) return nullptr;
    tessel::Store reader(memory(text->str()), tessel::Store::read_mode, errors);
    if (reader.top_content().size() != 1) return nullptr;
    return reader.read_object<H>(reader.top_content()[0].first, true, "Terminal", errors);
}

}  // namespace veltrix::record_testing

namespace tessel {

// The test holders keep their record functions as static members of their own.
template <typename R, std::shared_ptr<const ObjectCodec<R>> ObjectCodecs::*C>
struct Record<veltrix::record_testing::Holder<R, C>> : veltrix::record_testing::Holder<R, C> {};

}  // namespace tessel
