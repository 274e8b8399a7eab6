// Native values in JSON: the wrapper forms, values read back through real store documents, core
// and solver objects, and malformed, deep or self-containing data refused without a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "persistence/object_codecs.hpp"
#include "native_codec_support.hpp"
#include "persistence/store.hpp"
#include "python/store/native_codec.hpp"
#include "python/frame/py_native.hpp"

namespace veltrix::test_native_json {
namespace {

using codec_testing::holds;
using codec_testing::memory;
using codec_testing::repr;
using codec_testing::value_of;
using Json = nlohmann::json;
using testing_support::take_error;
using tessel::ErrorHandler;
using tessel::Store;

// Text of the Python error a read ends in for an unknown type tag, invalid UTF-8, a pattern that
// does not compile, a reference that cannot be resolved or nesting past the limit. The nesting
// test compares it whole, ReadingForms as the start of the error.
constexpr const char* unrecognized = "RuntimeError: Unrecognized serialized data type: invalid or corrupted file.";

class NativeJson : public codec_testing::CodecTest {};

// The JSON form of a value; `ok` is the writer's result.
Json form_of(PyObject* value, bool& ok) {
    // The collector and the store are dropped on return, so a caller learns of a refused value
    // only from `ok` and from the pending Python error, which it has to fetch with take_error.
    ErrorHandler errors;
    Store store(errors);
    Json out;
    ok = make_native(value, PyNative::Ownership::borrow)->write_json_data(out, store, errors);
    return out;
}

// For values that must be writable. A refusal is recorded as a test failure but does not stop the
// caller, which still gets whatever was written. The streamed operands run only on failure, so
// take_error is called here only then.
Json form_of(PyObject* value) {
    bool ok = false;
    Json out = form_of(value, ok);
    EXPECT_TRUE(ok) << repr(value) << ": " << take_error();
    return out;
}

// A value read from a JSON form through the native codec (new reference); null on failure.
PyRef read_form(const Json& form, ErrorHandler& errors) {
    // A new, empty store for each read: the form has to carry everything it needs, and a
    // "veltrix_ref" id finds no object to point to.
    Store store(errors);
    auto native = tessel::object_codecs.native->read_json_data(form, store, errors);
    // An empty result leaves the Python error pending and any collector message in `errors`;
    // callers check the two separately.
    if (!native) return {};
    // The reference is taken while `native` is still alive, because the value could otherwise go
    // away with its holder at the end of this function.
    return PyRef::borrowed(static_cast<PyNative&>(*native).value());
}

// Written as the one top-level Native object of a store document, dumped, parsed and read back.
PyRef round_trip(PyObject* value) {
    ErrorHandler errors;
    auto text = memory();
    {
        // The inner scope ends the writer before the text is taken from the stream, so the reader
        // sees a finished document.
        Store writer(text, Store::write_mode, errors);
        std::shared_ptr<tessel::Native> native = make_native(value, PyNative::Ownership::borrow);
        writer.write_object(native, true, errors);
        writer.close(errors);
    }
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // The reader gets its own stream over the finished text and shares no objects with the writer;
    // what comes back can only stem from the document.
    Store reader(memory(text->str()), Store::read_mode, errors);
    EXPECT_EQ(reader.top_content().size(), 1u);
    // EXPECT_EQ does not stop the function, and the ASSERT macros cannot be used where a value is
    // returned, so this return guards the index [0] below.
    if (reader.top_content().size() != 1) return {};
    auto native = reader.read_object<tessel::Native>(reader.top_content()[0].first, true, nullptr, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    // A dynamic_cast of a null pointer gives null, so a failed read and an object of another class
    // both end in the empty PyRef.
    auto* held = dynamic_cast<PyNative*>(native.get());
    return held ? PyRef::borrowed(held->value()) : PyRef();
}

// `source` is a Python expression, `form` the exact compact dump. The library keeps object keys
// sorted, hence "imag", "real", "type". Comparing text also tells 1 from 1.0, which a comparison
// of JSON numbers would not.
TEST_F(NativeJson, WrapperForms) {
    struct Case {
        const char* source;
        const char* form;
    };
    // A bare JSON number stands for a float, so integers need a wrapper: 3 is wrapped, 1.5 is not.
    // Dicts become lists of pairs because JSON keys can only be texts. Bytes are base64: 00 ff
    // splits into the 6-bit groups 0, 15, 60, giving "AP8=". NaN and the infinities have no JSON
    // number and are spelled as texts inside a wrapper.
    const Case cases[] = {
        {"None", "null"},
        {"True", R"({"type":"bool","value":1})"},
        {"False", R"({"type":"bool","value":0})"},
        {"3", R"({"type":"integer","value":3})"},
        {"Color.RED", R"({"type":"integer","value":1})"},
        {"1.5", "1.5"},
        {"numpy.float64(0.25)", "0.25"},
        {"complex(1, -2)", R"({"imag":-2.0,"real":1.0,"type":"complex"})"},
        {"'ab\\u00fc'", "\"ab\xC3\xBC\""},
        {"b''", R"({"type":"b64encoded","value":""})"},
        {"b'\\x00\\xff'", R"({"type":"b64encoded","value":"AP8="})"},
        {"{1: 'a'}", R"({"type":"dict","values":[[{"type":"integer","value":1},"a"]]})"},
        {"(1,)", R"({"type":"tuple","values":[{"type":"integer","value":1}]})"},
        {"[1]", R"([{"type":"integer","value":1}])"},
        {"Point(1, 2)", R"({"type":"tuple","values":[{"type":"integer","value":1},{"type":"integer","value":2}]})"},
        {"bytearray(b'a')", R"([{"type":"integer","value":97}])"},
        {"Number(2.0, 2)", R"({"type":"integer","value":2})"},
        {"Number(2.5, 2)", "2.5"},
        {"fractions.Fraction(1, 2)", R"({"imag":0.0,"real":0.5,"type":"complex"})"},
        {"float('nan')", R"({"type":"float","value":"NaN"})"},
        {"-float('inf')", R"({"type":"float","value":"-Infinity"})"},
        {"complex(float('inf'), float('nan'))", R"({"imag":"NaN","real":"Infinity","type":"complex"})"},
        {"Number(float('nan'), 2)", R"({"type":"float","value":"NaN"})"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        EXPECT_EQ(form_of(value.borrow()).dump(), c.form) << c.source;
    }
    // A holder without any value is written like None.
    EXPECT_EQ(form_of(nullptr).dump(), "null");

    PyRef pattern = value_of("re.compile('a+', re.IGNORECASE)");
    Json form = form_of(pattern.borrow());
    // The default -1 turns a missing "flags" entry into a failed comparison below instead of an
    // exception.
    PyRef flags(PyLong_FromLongLong(form.value("flags", -1)));
    EXPECT_EQ(form.at("type"), "regex");
    EXPECT_EQ(form.at("pattern"), "a+");
    // Compared with the flags of the pattern itself, since Python adds re.UNICODE to text
    // patterns: IGNORECASE alone is 2, but the compiled pattern reports 34.
    EXPECT_TRUE(holds("w == v.flags", pattern.borrow(), flags.borrow())) << form.dump();
}

TEST_F(NativeJson, ValuesReadBackThroughADocument) {
    struct Case {
        const char* source;
        const char* expected;  // null: the value itself
    };
    // The integers are the two ends of the signed 64-bit range. Rows with an expected value lose
    // their Python type on the way: an enum member returns as a plain integer, a list subclass, a
    // bytearray and an array as lists, a fraction as a complex number.
    const Case cases[] = {
        {"None", nullptr},
        {"[True, False]", nullptr},
        {"2**63 - 1", nullptr},
        {"-2**63", nullptr},
        {"1.5", nullptr},
        {"complex(0, -1)", nullptr},
        {"'a\\x00b \\U0001F600'", nullptr},
        {"b''", nullptr},
        {"bytes(range(256))", nullptr},
        {"{1: 'a', 'b': (2, [3]), (4,): None}", nullptr},
        {"((), [], {})", nullptr},
        {"re.compile('x+', re.IGNORECASE)", nullptr},
        {"solvane.ConstantMedium(permittivity=2.0)", nullptr},
        {"{'m': [solvane.ConstantMedium(permittivity=2.0)]}", nullptr},
        {"float('nan')", nullptr},
        {"[float('inf'), -float('inf')]", nullptr},
        {"complex(float('nan'), -float('inf'))", nullptr},
        {"'NaN'", nullptr},  // a text stays a text
        {"Color.RED", "1"},
        {"Items([1])", "[1]"},
        {"bytearray(b'ab')", "[97, 98]"},
        {"numpy.array([1, 2])", "[1, 2]"},
        {"fractions.Fraction(1, 2)", "complex(0.5, 0)"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        // Takes a second reference when the value is its own expectation, so `value` and
        // `expected` each release one of their own.
        PyRef expected = c.expected ? value_of(c.expected) : PyRef::borrowed(value.borrow());
        PyRef result = round_trip(value.borrow());
        // NaN is not equal to itself under ==, so the rows with NaN depend on the helper `same`
        // rather than on a plain comparison.
        EXPECT_TRUE(holds("same(v, w)", result.borrow(), expected.borrow())) << c.source << " -> " << repr(result.borrow());
    }
}

TEST_F(NativeJson, ValuesWithoutAFormAreRefused) {
    struct Case {
        const char* source;
        const char* error;  // start of the error text
    };
    // 2**63 is one more than the signed 64-bit maximum, and a lone surrogate has no UTF-8
    // encoding. The lambda appends a list to itself; append returns None, so `or l` hands back the
    // list, and only the nesting limit ends the descent into it. The nested rows show that an
    // error deep inside refuses the whole value.
    const Case cases[] = {
        {"2**63", "OverflowError"},
        {"{1, 2}", "TypeError: Parameter type not supported for serialization: {1, 2}."},
        {"frozenset()", "TypeError: Parameter type not supported for serialization"},
        {"'\\ud800'", "UnicodeEncodeError"},
        {"re.compile(b'x')", "TypeError: Compiled bytes pattern not supported for serialization: re.compile(b'x')."},
        {"{'p': [re.compile(b'ab+')]}", "TypeError: Compiled bytes pattern not supported for serialization: re.compile(b'ab+')."},
        {"numpy.array(2)", "TypeError"},
        {"Number(None, None)", "TypeError: Numeric type not supported for serialization: Number(None, None)."},
        {"(lambda l: l.append(l) or l)([])", "ValueError: Value nested too deeply to be serialized"},
        {"(1, [{'a': {2}}])", "TypeError: Parameter type not supported"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        // Starts as the wrong answer, so the check below passes only if the writer's result was
        // really stored.
        bool ok = true;
        form_of(value.borrow(), ok);
        EXPECT_FALSE(ok) << c.source;
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // rest of the message may vary.
        EXPECT_EQ(take_error().rfind(c.error, 0), 0u) << c.source;
    }
}

TEST_F(NativeJson, ReadingForms) {
    struct Case {
        Json form;
        const char* expected;         // Python value, or null when the read fails
        const char* python_error;     // start of the Python error of a failed read
        const char* collector_error;  // error reported into the collector
    };
    // Bare numbers read as floats, so 3 gives 3.0, and 2**63 is a power of two that a double holds
    // exactly. An "integer" of 2.9 is cut to 2, and of two equal dict keys the later one wins. A
    // failing row reports in one place: bool mistakes go to the collector, the others raise a
    // Python error. The TypeError for an unhashable key comes through unchanged instead of
    // becoming the general text.
    const Case cases[] = {
        {Json(3), "3.0", "", ""},
        {Json(uint64_t(1) << 63), "2.0**63", "", ""},
        {Json("\xC3\xBC"), "'\\u00fc'", "", ""},
        {Json::parse(R"({"type":"bool","value":1})"), "True", "", ""},
        {Json::parse(R"({"type":"integer","value":-7})"), "-7", "", ""},
        {Json::parse(R"({"type":"integer","value":2.9})"), "2", "", ""},
        {Json::parse(R"({"type":"b64encoded","value":"AP8="})"), "b'\\x00\\xff'", "", ""},
        {Json::parse(R"({"type":"tuple","values":[]})"), "()", "", ""},
        {Json::parse(R"({"type":"dict","values":[["a",1],["a",2]]})"), "{'a': 2.0}", "", ""},
        {Json::parse(R"({"type":"regex","pattern":"a","flags":2})"), "re.compile('a', re.I)", "", ""},
        {Json(true), nullptr, "", "Boolean native values must be encoded as {'type': 'bool', 'value': 0|1}."},
        {Json::parse(R"({"type":"bool","value":2})"), nullptr, "", "Native bool value must be integer 0 or 1."},
        {Json::parse(R"({"type":"bool","value":true})"), nullptr, "", "Native bool value must be integer 0 or 1."},
        {Json::parse(R"([1, true])"), nullptr, "", "Boolean native values must be encoded as {'type': 'bool', 'value': 0|1}."},
        {Json::parse(R"({"type":"nope"})"), nullptr, unrecognized, ""},
        {Json("\xFF"), nullptr, unrecognized, ""},
        {Json::parse(R"({"type":"regex","pattern":"(","flags":0})"), nullptr, unrecognized, ""},
        {Json::parse(R"({"type":"dict","values":[[[1],2]]})"), nullptr, "TypeError: unhashable type: 'list'", ""},
        {Json::parse(R"({"type":"veltrix","data":{"type":11}})"), nullptr, unrecognized, ""},
        {Json::parse(R"({"type":"veltrix","data":{"type":1}})"), nullptr, unrecognized, ""},
        {Json::parse(R"({"type":"veltrix_ref","id":"00000000-0000-4000-8000-000000000000"})"), nullptr, unrecognized, ""},
        {Json::parse(R"({"type":"solvane","value":{"type":"NoSuchModel"}})"), nullptr, "ValueError", ""},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        PyRef result = read_form(c.form, errors);
        // Fetched before value_of evaluates another expression, because Python code must not be
        // run while an exception is pending.
        std::string error = take_error();
        if (c.expected) {
            EXPECT_EQ(error, "") << c.form.dump();
            PyRef expected = value_of(c.expected);
            EXPECT_TRUE(holds("same(v, w)", result.borrow(), expected.borrow()))
                << c.form.dump() << " -> " << repr(result.borrow());
        } else {
            EXPECT_FALSE(result) << c.form.dump();
            EXPECT_EQ(error.rfind(c.python_error, 0), 0u) << c.form.dump() << ": " << error;
            // Compared whole, so an empty `collector_error` also asserts that nothing was reported
            // there.
            EXPECT_EQ(errors.message, c.collector_error) << c.form.dump();
        }
    }
}

// Here the wrapper has a missing entry or one of the wrong JSON kind or range, and the read leaves
// through a C++ exception. A caller of read_json_data therefore has to handle three outcomes: a
// value, null with an error, and a throw.
TEST_F(NativeJson, MalformedWrappersRaiseTheLibraryErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e300 lies far outside the 64-bit integers. The NaN rows are built in code because JSON text
    // has no literal for NaN, and so is the binary value, which JSON text cannot express either.
    const Json cases[] = {
        Json::parse(R"({"value":1})"),
        Json::parse(R"({"type":1})"),
        Json::parse(R"({"type":"integer","value":"1"})"),
        Json::parse(R"({"type":"integer","value":1e300})"),
        Json{{"type", "integer"}, {"value", nan}},
        Json{{"type", "regex"}, {"pattern", "a"}, {"flags", -nan}},
        Json::parse(R"({"type":"dict","values":{"a":1}})"),
        Json::parse(R"({"type":"dict","values":[[1]]})"),
        Json::parse(R"({"type":"veltrix","data":{}})"),
        Json::parse(R"({"type":"veltrix_ref","id":3})"),
        Json::binary({1, 2}),
    };
    for (const Json& form : cases) {
        ErrorHandler errors;
        EXPECT_THROW(read_form(form, errors), std::exception) << form.dump();
        // The exception must not leave a Python error pending as well, or the next Python call
        // would trip over it.
        EXPECT_EQ(take_error(), "") << form.dump();
    }
}

// The value as the one element of an array, or of a "tuple" wrapper (moved, never copied: the
// library copies recursively).
Json in_array(Json&& value) {
    Json array = Json::array();
    array.push_back(std::move(value));
    return array;
}

// Each call adds one Python level but two JSON levels, the wrapper object and its "values" array.
Json in_tuple(Json&& value) {
    Json tuple = Json::object();
    tuple["type"] = "tuple";
    tuple["values"] = in_array(std::move(value));
    return tuple;
}

TEST_F(NativeJson, NestingIsBounded) {
    Json within = nullptr;
    // Counting from 1 wraps the null in one array less than the limit: with a limit of 4 it would
    // be three arrays. This is the deepest form that still reads.
    for (int i = 1; i < native_nesting_limit; ++i) within = in_array(std::move(within));
    ErrorHandler errors;
    PyRef depth(PyLong_FromLong(native_nesting_limit - 1));
    // The temporary PyRef lives until the end of the full expression, so the borrowed pointer
    // stays valid during the check.
    EXPECT_TRUE(holds("v == nested(w)", read_form(within, errors).borrow(), depth.borrow()));

    // One more array reaches the limit itself and is refused. `within` is moved from here and must
    // not be used afterwards.
    Json beyond = in_array(std::move(within));
    EXPECT_FALSE(read_form(beyond, errors));
    EXPECT_EQ(take_error(), unrecognized);
    Json tuples = nullptr;
    // Far past the limit, through wrappers instead of arrays: the read has to stop by counting,
    // not by running out of stack.
    for (int i = 0; i < 20000; ++i) tuples = in_tuple(std::move(tuples));
    EXPECT_FALSE(read_form(tuples, errors));
    EXPECT_EQ(take_error(), unrecognized);

    // Writing has the same boundary as reading: a value nested exactly as deep as the limit is
    // refused, though with a ValueError of its own.
    PyRef deep = value_of("nested(" + std::to_string(native_nesting_limit) + ")");
    bool ok = true;
    form_of(deep.borrow(), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(take_error().rfind("ValueError: Value nested too deeply to be serialized", 0), 0u);
}

TEST_F(NativeJson, CoreObjectsAreWrittenInline) {
    struct Case {
        const char* source;
        // Expected number in the "type" entry of the object's "data".
        int kind;
    };
    const Case cases[] = {
        {"Properties(a=1, b='x')", 2},
        {"Expression('u', [('a', 2), ('b', 'u^a')])", 4},
        {"Interpolator([0.0, 1.0, 2.0], [1.0, 2.0, 0.5])", 32},
        {"RandomVariable('r', value=1, stdev=0.1)", 3},
    };
    for (const Case& c : cases) {
        PyRef object = value_of(c.source);
        Json form = form_of(object.borrow());
        EXPECT_EQ(form.at("type"), "veltrix") << form.dump();
        EXPECT_EQ(form.at("data").at("type"), c.kind) << form.dump();
        ErrorHandler errors;
        // Reading through a new store shows that the form is self-contained. The result must be an
        // equal object of the same type, but a different one.
        PyRef result = read_form(form, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        EXPECT_TRUE(holds("type(v) is type(w) and v == w and v is not w", result.borrow(), object.borrow()))
            << c.source << " -> " << repr(result.borrow());
        // Multiplying the list repeats one object, so the document has to cope with the same
        // object in two places. The expression is evaluated anew, which is why the check below
        // compares by equality and not identity.
        PyRef pair = value_of(std::string("[") + c.source + "] * 2");
        EXPECT_TRUE(holds("type(v[0]) is type(w) and v[0] == w", round_trip(pair.borrow()).borrow(), object.borrow()))
            << c.source;
    }
}

TEST_F(NativeJson, StoredNativeObjectStandsForItsValue) {
    // A stored native object may itself appear as a value. The read unwraps it: the result is the
    // integer 7, not an object holding 7.
    Json form = {{"type", "veltrix"},
                 {"data", {{"type", 5}, {"type_version", "0.0"}, {"data", {{"type", "integer"}, {"value", 7}}}}}};
    ErrorHandler errors;
    PyRef result = read_form(form, errors);
    EXPECT_TRUE(holds("same(v, 7)", result.borrow())) << errors.message;
}

TEST_F(NativeJson, SolverObjectsUseThePackageForm) {
    PyRef medium = value_of("solvane.ConstantMedium(permittivity=2.0)");
    Json form = form_of(medium.borrow());
    // The package's bytes carry two bytes ahead of their JSON text; the slice drops them, leaving
    // text that can be parsed.
    PyRef text = value_of("_solvane_to_bytes(solvane.ConstantMedium(permittivity=2.0))[2:].decode()");
    EXPECT_EQ(form.at("type"), "solvane");
    // Parsing both sides makes key order and spacing irrelevant. The pointer from PyUnicode_AsUTF8
    // belongs to `text`, which must stay alive during the call.
    EXPECT_EQ(form.at("value"), Json::parse(PyUnicode_AsUTF8(text.borrow())));

    // The base64 text form of the bytes reads back as well.
    PyRef encoded = value_of("__import__('base64').b64encode(_solvane_to_bytes(solvane.ConstantMedium("
                             "permittivity=2.0))).decode()");
    // In this form "value" is a text instead of an object, and it encodes all the bytes, including
    // the two left out above.
    Json text_form = {{"type", "solvane"}, {"value", PyUnicode_AsUTF8(encoded.borrow())}};
    ErrorHandler errors;
    EXPECT_TRUE(holds("v == w", read_form(text_form, errors).borrow(), medium.borrow()));
}

}  // namespace
}  // namespace veltrix::test_native_json
