// Legacy Python values read from a legacy stream: the reader's consumption and bounds, the legacy
// forms of parametric data and update keyword sets with their failures moved into the collector,
// and the reader of registered Python models.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../persistence/legacy/vxf6_bytes.hpp"
#include "../support/bytes.hpp"
#include "core/error_handler.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "python/structures/expression_type.hpp"
#include "python/store/legacy_model_reader.hpp"
#include "python/store/legacy_values.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/layout/technology_type.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_legacy_values {
namespace {

using record_testing::Namespace;
using record_testing::python_equal;
using tessel::test::Vxf6Bytes;
using tessel::test::Vxf6File;
using tessel::test_support::memory;
using testing_support::take_error;

// The bare message, without an exception type. Tests that take the Python error put "RuntimeError:
// " in front of it, while those that look at a collector compare it as it is, because the type
// name is lost in the move.
constexpr const char* unknown_tag = "Unrecognized parametric component data type: invalid or corrupted file.";

// A legacy stream holding `bytes` in its body, read from their first byte on.
class LegacyInput {
public:
    explicit LegacyInput(const Vxf6Bytes& bytes) : LegacyInput(file_with(bytes)) {}
    // `end_` is where the next record would go, which is one past the last byte added, so a reader
    // that consumed everything stops exactly there. `start` defaults to the first record of the
    // body; a test with several records passes its own.
    explicit LegacyInput(Vxf6File file, uint64_t start = Vxf6File::header_size + 4) : end_(file.next_location()) {
        stream_ = std::make_unique<tessel::Vxf6Stream>(tessel::memory_reader(file.bytes()), errors_);
        EXPECT_FALSE(errors_.has_error()) << errors_.message;
        // Building the stream may move the input, so the position is set explicitly before a test
        // reads its values.
        stream_->input().seek(start);
    }

    tessel::Vxf6Stream& stream() { return *stream_; }
    uint64_t position() { return static_cast<uint64_t>(tessel::test_support::tell(stream_->input())); }
    // Where the bytes given end.
    uint64_t end() const { return end_; }

private:
    // The default grid and tolerance take two bytes each, so the bytes start 4 bytes into the body.
    static Vxf6File file_with(const Vxf6Bytes& bytes) {
        Vxf6File file(6);
        // The default `start` of the constructor relies on this location; if the body began
        // elsewhere, reads would start in the middle of other bytes.
        EXPECT_EQ(file.add(bytes), Vxf6File::header_size + 4);
        return file;
    }

    // The stream is built with this collector, so the collector is declared first and destroyed
    // last.
    tessel::ErrorHandler errors_;
    std::unique_ptr<tessel::Vxf6Stream> stream_;
    uint64_t end_;
};

// A value is a tag byte followed by its content. The tests use 0 for None, 2 for an integer, 5 for
// text, 7 for a dict with its count, 9 for a list with its count and 10 for an object given by
// kind and location. Tag 99 stands for one the reader does not know.
Vxf6Bytes text_value(std::string_view text) { return Vxf6Bytes().byte(5).text(text); }
Vxf6Bytes int_value(int64_t value) { return Vxf6Bytes().byte(2).signed_int(value); }
Vxf6Bytes none_value() { return Vxf6Bytes().byte(0); }

class FrameLegacyValues : public ::testing::Test {
protected:
    void SetUp() override {
        // The types are readied here because the tests run without importing the module. A failed
        // ASSERT in SetUp also keeps the test body from running on half-prepared types.
        ASSERT_GE(PyType_Ready(expression_type()), 0);
        ASSERT_GE(PyType_Ready(technology_type()), 0);
        // The module state outlives a single test, so the regular expression objects are fetched
        // only when no earlier test has left them there.
        ASSERT_TRUE(module_state().re_compile || keep_re_objects());
    }
    Namespace names;
};

// --- the value reader -----------------------------------------------------------------------------

TEST_F(FrameLegacyValues, DictKeyFailureStillConsumesTheItem) {
    // A key that is not UTF-8, an item that is a list of three values, and a value after the dict.
    Vxf6Bytes dict = Vxf6Bytes().byte(7).unsigned_int(1).byte(5).text("\xff");
    dict.byte(9).unsigned_int(3).append(int_value(1)).append(int_value(2)).append(int_value(3));
    Vxf6Bytes bytes = Vxf6Bytes().append(dict).append(int_value(42));
    LegacyInput input(bytes);
    EXPECT_FALSE(read_python_value(input.stream()));
    EXPECT_EQ(take_error().rfind("RuntimeError: Parametric component text that is not UTF-8 (", 0), 0u);
    // The input must stand right after the dict, although its key had already failed. Stopping at
    // the key would leave the list's tag, count and three integers to be taken for the next value.
    EXPECT_EQ(input.position(), Vxf6File::header_size + 4 + dict.size());
    PyRef next = read_python_value(input.stream());
    ASSERT_TRUE(next);
    // Reading 42 proves that the stream is still usable after the failure: the error belongs to
    // the value, not to the stream.
    EXPECT_EQ(PyLong_AsLong(next.borrow()), 42);
}

TEST_F(FrameLegacyValues, KeyErrorWinsOverItemError) {
    // Both halves of the pair are bad: the key is not UTF-8 and the item has the unknown tag 99.
    // Since the item is still read after the key failed, its error must not replace the first one.
    LegacyInput input(Vxf6Bytes().byte(7).unsigned_int(1).byte(5).text("\xff").byte(99));
    EXPECT_FALSE(read_python_value(input.stream()));
    EXPECT_EQ(take_error().rfind("RuntimeError: Parametric component text that is not UTF-8 (", 0), 0u);
}

TEST_F(FrameLegacyValues, InvalidObjectKindsAreTypeErrors) {
    for (int kind : {0, 17, 20, 255}) {
        // The location is present so that the record is complete and the kind is its only fault.
        // This failure is a TypeError, unlike the RuntimeError for an unknown value tag.
        LegacyInput input(Vxf6Bytes().byte(10).byte(uint8_t(kind)).location(30));
        EXPECT_FALSE(read_python_value(input.stream())) << kind;
        EXPECT_EQ(take_error(), "TypeError: Unrecognized object type: invalid or corrupted file.") << kind;
    }
}

TEST_F(FrameLegacyValues, LoadedObjectIsSharedBetweenValues) {
    Vxf6File file(6);
    Vxf6Bytes technology = Vxf6Bytes().byte(3).text("inner").text("1.0").unsigned_int(0).unsigned_int(0);
    technology.unsigned_int(0).unsigned_int(0).byte(0).append(none_value()).append(none_value());
    technology.append(none_value()).base(6);
    const uint64_t at = file.add(technology);
    file.technology(at, false, "inner", "1.0");
    const Vxf6Bytes reference = Vxf6Bytes().byte(10).byte(3).location(at);
    // The same reference is added twice in a row, so the second read goes on where the first ended
    // and names the same technology location again.
    const uint64_t start = file.add(reference);
    file.add(reference);
    LegacyInput input(file, start);
    PyRef first = read_python_value(input.stream());
    PyRef second = read_python_value(input.stream());
    // The text after `<<` is evaluated only when the assertion fails, so take_error does not clear
    // anything on the passing path.
    ASSERT_TRUE(first && second) << take_error();
    EXPECT_TRUE(PyObject_TypeCheck(first.borrow(), technology_type()));
    // Compares pointers, not contents: the second reference must give back the very object made
    // for the first, or edits through one value would not show in the other.
    EXPECT_EQ(first.borrow(), second.borrow());
}

TEST_F(FrameLegacyValues, LoaderErrorsAreRaised) {
    // Location 0 is the header, which holds no record of the kind asked for.
    LegacyInput input(Vxf6Bytes().byte(10).byte(4).location(0));
    EXPECT_FALSE(read_python_value(input.stream()));
    EXPECT_EQ(take_error(), "RuntimeError: Unexpected object type: invalid or corrupted file.");
}

// Nesting is bounded by the limit shared with the native values: a leaf inside limit - 1 lists
// reads, one more list is refused.
TEST_F(FrameLegacyValues, NestingBound) {
    for (int lists : {native_nesting_limit - 1, native_nesting_limit}) {
        Vxf6Bytes bytes;
        // Each list declares one item, and that item is the next list, so the loop builds pure
        // depth. The None appended last is one level further in: limit - 1 lists put it at level
        // limit, which is the last one allowed.
        for (int i = 0; i < lists; ++i) bytes.byte(9).unsigned_int(1);
        bytes.append(none_value());
        LegacyInput input(bytes);
        PyRef value = read_python_value(input.stream());
        if (lists < native_nesting_limit) {
            EXPECT_TRUE(value) << take_error();
        } else {
            EXPECT_FALSE(value);
            EXPECT_EQ(take_error(),
                      "RuntimeError: Parametric component data nested too deeply: invalid or corrupted file.");
        }
    }
}

TEST_F(FrameLegacyValues, TupleOfCountedValues) {
    // A tuple read this way has no tag of its own: the bytes start with the count 3, and only the
    // values inside carry tags.
    LegacyInput input(Vxf6Bytes().unsigned_int(3).append(int_value(-5)).append(text_value("a")).append(none_value()));
    PyRef tuple = read_python_tuple(input.stream());
    ASSERT_TRUE(tuple) << take_error();
    EXPECT_TRUE(python_equal(tuple.borrow(), names.eval("(-5, 'a', None)").borrow()));
    EXPECT_EQ(input.position(), input.end());

    // The first value reads well and the second has an unknown tag. The result is null and not a
    // tuple of one, and the error of the failing value comes through unchanged.
    LegacyInput failing(Vxf6Bytes().unsigned_int(2).append(int_value(1)).byte(99));
    EXPECT_FALSE(read_python_tuple(failing.stream()));
    EXPECT_EQ(take_error(), std::string("RuntimeError: ") + unknown_tag);
}

// --- parametric data and update keyword sets ------------------------------------------------------

TEST_F(FrameLegacyValues, ParametricDataStoresValuesAsRead) {
    // The three values are read in the order function, kwargs, random variables. Here the function
    // is a plain text and the random variables are integers, which shows that the reader checks
    // none of these types.
    Vxf6Bytes bytes = Vxf6Bytes().append(text_value("make"));
    bytes.byte(7).unsigned_int(1).append(text_value("a")).append(int_value(1));
    bytes.byte(9).unsigned_int(2).append(int_value(1)).append(int_value(2));  // not RandomVariable instances
    LegacyInput input(bytes);
    // This collector is separate from the one inside LegacyInput: the codec reports its failures
    // here, while the stream keeps its own.
    tessel::ErrorHandler errors;
    auto data = std::dynamic_pointer_cast<PyParametricData>(
        tessel::object_codecs.parametric_data->read_vxf6_data(input.stream(), errors));
    ASSERT_TRUE(data) << errors.message << take_error();
    EXPECT_TRUE(python_equal(data->function, names.eval("'make'").borrow()));
    EXPECT_TRUE(python_equal(data->kwargs, names.eval("{'a': 1}").borrow()));
    EXPECT_TRUE(python_equal(data->random_variables, names.eval("[1, 2]").borrow()));
    EXPECT_EQ(input.position(), input.end());
}

TEST_F(FrameLegacyValues, ParametricDataOfThreeNonesHasNoParts) {
    LegacyInput input(Vxf6Bytes().append(none_value()).append(none_value()).append(none_value()));
    tessel::ErrorHandler errors;
    auto data = std::dynamic_pointer_cast<PyParametricData>(
        tessel::object_codecs.parametric_data->read_vxf6_data(input.stream(), errors));
    ASSERT_TRUE(data);
    // A stored None becomes a null pointer and not a reference to Py_None, so code using the parts
    // has to test for null.
    EXPECT_FALSE(data->function || data->kwargs || data->random_variables);
}

TEST_F(FrameLegacyValues, UpdateKwargsReadsFourFields) {
    Vxf6Bytes bytes;
    bytes.byte(7).unsigned_int(1).append(text_value("w")).append(int_value(2));
    bytes.append(none_value());
    bytes.byte(7).unsigned_int(0);  // stored as read, even empty
    bytes.append(text_value("not a dict"));
    // Appending in place makes this integer the last value in the file, so `input.end()` lies
    // beyond the record.
    LegacyInput input(bytes.append(int_value(7)));  // the value after the record stays unread
    tessel::ErrorHandler errors;
    auto record = std::dynamic_pointer_cast<PyUpdateKwargs>(
        tessel::object_codecs.update_kwargs->read_vxf6_data(input.stream(), errors));
    ASSERT_TRUE(record) << errors.message << take_error();
    const auto& fields = record->fields;
    EXPECT_TRUE(python_equal(fields[PyUpdateKwargs::technology_updates], names.eval("{'w': 2}").borrow()));
    // The second stored value was None, which gives a null field, whereas the empty dict after it
    // stays a dict.
    EXPECT_EQ(fields[PyUpdateKwargs::component_updates], nullptr);
    EXPECT_TRUE(python_equal(fields[PyUpdateKwargs::model_updates], names.eval("{}").borrow()));
    EXPECT_TRUE(python_equal(fields[PyUpdateKwargs::s_matrix_kwargs], names.eval("'not a dict'").borrow()));
    // The legacy record has only four values, so this fifth field is not read and stays null.
    EXPECT_EQ(fields[PyUpdateKwargs::time_stepper_kwargs], nullptr);
    // The reader must stop in front of the extra integer. Taking it for a fifth field would move
    // the position to the end.
    EXPECT_EQ(input.position(), input.end() - int_value(7).size());
}

// A failed value fails the record: the Python error becomes the collector's error (unless it
// already holds one) and none stays pending.
TEST_F(FrameLegacyValues, FailedValueFailsTheRecord) {
    // The first value is good and the second has the unknown tag 99, so both readers fail after
    // part of the record has been read.
    const Vxf6Bytes bytes = Vxf6Bytes().append(none_value()).byte(99).append(none_value()).append(none_value());
    using Read = bool (*)(tessel::Vxf6Stream&, tessel::ErrorHandler&);
    // Lambdas without captures convert to plain function pointers, which lets both codecs go
    // through the same three cases.
    const Read readers[] = {
        [](tessel::Vxf6Stream& stream, tessel::ErrorHandler& errors) {
            return tessel::object_codecs.parametric_data->read_vxf6_data(stream, errors) != nullptr;
        },
        [](tessel::Vxf6Stream& stream, tessel::ErrorHandler& errors) {
            return tessel::object_codecs.update_kwargs->read_vxf6_data(stream, errors) != nullptr;
        },
    };
    for (Read read : readers) {
        {
            LegacyInput input(bytes);
            tessel::ErrorHandler errors;
            EXPECT_FALSE(read(input.stream(), errors));
            EXPECT_EQ(PyErr_Occurred(), nullptr);
            EXPECT_EQ(errors.message, unknown_tag);
        }
        {
            LegacyInput input(bytes);
            tessel::ErrorHandler errors;
            errors.error("earlier");
            EXPECT_FALSE(read(input.stream(), errors));
            EXPECT_EQ(PyErr_Occurred(), nullptr);
            // The collector keeps its first error, yet the Python error must still be cleared;
            // left pending, it would surface in some later, unrelated Python call.
            EXPECT_EQ(errors.message, "earlier");
        }
        {
            // An error pending on entry is reported and nothing is read.
            LegacyInput input(bytes);
            tessel::ErrorHandler errors;
            PyErr_SetString(PyExc_ValueError, "pending");
            EXPECT_FALSE(read(input.stream(), errors));
            EXPECT_EQ(PyErr_Occurred(), nullptr);
            EXPECT_EQ(errors.message, "pending");
            EXPECT_EQ(input.position(), Vxf6File::header_size + 4);
        }
    }
}

// --- registered Python models ---------------------------------------------------------------------

// Puts the module's model registry back when it goes.
class RegistryGuard {
public:
    // The old registry pointer is moved out of the module state along with its reference, so its
    // count does not change. The new one gets a reference of its own, and null is allowed, for
    // tests that run without a registry.
    explicit RegistryGuard(PyObject* registry) : saved_(module_state().model_registry) {
        module_state().model_registry = Py_XNewRef(registry);
    }
    ~RegistryGuard() {
        // Drops the reference to whatever registry is installed now, then hands the saved
        // reference back to the module state. Guards must therefore end in the reverse order of
        // their creation.
        Py_XDECREF(module_state().model_registry);
        module_state().model_registry = saved_;
    }
    // A copy would release the installed registry and restore the saved pointer a second time.
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;

private:
    PyObject* saved_;
};

class FrameLegacyModels : public FrameLegacyValues {
protected:
    void SetUp() override {
        // The base set-up has to come first, as it readies the types that these tests rely on as
        // well.
        FrameLegacyValues::SetUp();
        // Each class breaks off the reading at a different step: no `from_bytes`, one that is not
        // callable, one that raises, or one that returns something other than a model. `Rebuilt`
        // also keeps the data it was given in `received`.
        names.run(
            "received = []\n"
            "class Rebuilt:\n"
            "    @classmethod\n"
            "    def from_bytes(cls, data):\n"
            "        received.append(data)\n"
            "        return cls()\n"
            "class Refusing:\n"
            "    @staticmethod\n"
            "    def from_bytes(data):\n"
            "        raise ValueError('bad model data')\n"
            "class GivesDict:\n"
            "    @staticmethod\n"
            "    def from_bytes(data):\n"
            "        return {}\n"
            "class GivesNothing:\n"
            "    @staticmethod\n"
            "    def from_bytes(data):\n"
            "        return None\n"
            "class NumberAttribute:\n"
            "    from_bytes = 5\n"
            "class WithoutMethod:\n"
            "    pass\n"
            "registry = {name: globals()[name] for name in\n"
            "            ('Rebuilt', 'Refusing', 'GivesDict', 'GivesNothing', 'NumberAttribute', 'WithoutMethod')}\n");
    }

    // The error of reading one model record naming `name`, under the test registry.
    std::string failure(const Vxf6Bytes& record) {
        RegistryGuard guard(names["registry"]);
        LegacyInput input(record);
        PyRef model = read_registered_model(input.stream());
        EXPECT_FALSE(model);
        // The error text is taken before the guard goes out of scope, so the module's own registry
        // returns only after the failure has been read and cleared.
        return take_error();
    }

    static Vxf6Bytes record(std::string_view name, std::string_view data = "\x01\x02") {
        return Vxf6Bytes().text(name).text(data);
    }
};

TEST_F(FrameLegacyModels, Failures) {
    // Starts with the closing quote of the method name, so that "'GivesDict.from_bytes" followed
    // by this text makes the full message.
    const std::string instance_message = "' must be an instance of 'Model'.";
    struct Case {
        Vxf6Bytes record;
        std::string error;
    } cases[] = {
        {record("Missing"),
         "RuntimeError: Model class 'Missing' not found in register: use the 'register_model_class' function to "
         "register the class before loading a vxf file."},
        {record("Bad\xff"),
         "RuntimeError: Model class 'Bad\\xff' not found in register: use the 'register_model_class' function to "
         "register the class before loading a vxf file."},
        {record("Refusing"), "ValueError: bad model data"},
        {record("GivesDict"), "RuntimeError: Object created by 'GivesDict.from_bytes" + instance_message},
        {record("GivesNothing"), "RuntimeError: Object created by 'GivesNothing.from_bytes" + instance_message},
        {record("NumberAttribute"), "AttributeError: Attribute 'from_bytes' from class 'NumberAttribute' must be callable."},
        {record("WithoutMethod"), "AttributeError: Unable to get method 'from_bytes' from class 'WithoutMethod'."},
        {Vxf6Bytes().text("Rebuilt").unsigned_int(1000), "RuntimeError: Error reading input data."},
        {Vxf6Bytes().unsigned_int(uint64_t(1) << 40), "RuntimeError: Error reading input data."},
    };
    // The last two records are cut short: one declares 1000 bytes of data and the other a name of
    // 2^40 bytes, and neither has the bytes that follow. Both must end in the input error, before
    // a class is looked up or called. The name with the byte 0xff is shown escaped in its message,
    // as it cannot be decoded as UTF-8.
    for (const Case& c : cases) EXPECT_EQ(failure(c.record), c.error);
}

// The class is no `Model` subclass, so the instance it rebuilt fails the final check; the class
// received exactly the stored bytes.
TEST_F(FrameLegacyModels, RegisteredClassGetsTheStoredBytes) {
    // The length 8 is given because the data starts with a zero byte: one zero and the seven
    // letters of "payload". Without it the string would end at once and the test would store no
    // data.
    EXPECT_EQ(failure(record("Rebuilt", std::string("\x00payload", 8))),
              "RuntimeError: Object created by 'Rebuilt.from_bytes' must be an instance of 'Model'.");
    EXPECT_TRUE(python_equal(names["received"], names.eval("[b'\\x00payload']").borrow()));
}

// The model codec's legacy reader: a registered `Model` subclass comes back as the core model of
// the instance its `from_bytes` made; a failure is moved into the error handler.
TEST_F(FrameLegacyModels, ModelCodecReadsRegisteredModels) {
    ASSERT_GE(PyType_Ready(model_type()), 0);
    // The Python source below derives from `Model`, so the name has to be in the namespace before
    // that source runs.
    ASSERT_EQ(PyDict_SetItemString(names.globals(), "Model", reinterpret_cast<PyObject*>(model_type())), 0);
    names.run(
        "class LegacyModel(Model):\n"
        "    @classmethod\n"
        "    def from_bytes(cls, data):\n"
        "        return cls(data=data)\n"
        "legacy_registry = {'LegacyModel': LegacyModel}\n");
    // Stays in force for the rest of the test, so the lookup of 'Missing' further down also runs
    // against this registry.
    RegistryGuard guard(names["legacy_registry"]);
    const tessel::ModelCodec& codec = *tessel::object_codecs.model;

    tessel::ErrorHandler errors;
    LegacyInput input(record("LegacyModel", "abc"));
    std::shared_ptr<tessel::Model> model = codec.read_vxf6_data(input.stream(), errors);
    ASSERT_TRUE(model) << errors.message;
    ASSERT_TRUE(std::dynamic_pointer_cast<PyModel>(model));
    // The class name 'LegacyModel' gives the model name "Legacy", without the ending "Model".
    EXPECT_EQ(model->name(), "Legacy");
    // The instance keeps the keyword arguments it was constructed with. Finding b'abc' there shows
    // that the stored bytes went through `from_bytes` into the constructor of this very object.
    PyRef kwargs(PyObject_GetAttrString(model->python_object, "parametric_kwargs"));
    EXPECT_TRUE(python_equal(kwargs.borrow(), names.eval("{'data': b'abc'}").borrow()));

    LegacyInput missing(record("Missing"));
    // The same collector is used again; it is still without an error after the successful read, so
    // the message checked below can only come from this one.
    EXPECT_FALSE(codec.read_vxf6_data(missing.stream(), errors));
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(errors.message, "Model class 'Missing' not found in register: use the 'register_model_class' "
                              "function to register the class before loading a vxf file.");
}

TEST_F(FrameLegacyModels, RegistryMustBeADict) {
    // The casts give both entries the type const char*, as a literal and nullptr alone would not
    // deduce to one list type. The text "[]" stands for a registry of the wrong type and the null
    // pointer for no registry at all.
    for (const char* registry : {static_cast<const char*>("[]"), static_cast<const char*>(nullptr)}) {
        PyRef value = registry ? names.eval(registry) : PyRef();
        RegistryGuard guard(value.borrow());
        // 'Rebuilt' is a well-formed record, so the registry is the only thing that can make the
        // read fail.
        LegacyInput input(record("Rebuilt"));
        EXPECT_FALSE(read_registered_model(input.stream()));
        EXPECT_EQ(take_error(), "RuntimeError: Model class registry is not a dictionary.");
    }
}

}  // namespace
}  // namespace veltrix::test_legacy_values
