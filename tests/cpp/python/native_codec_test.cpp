// Native values in vxf: the tagged bytes, every kind through real streams, core objects by
// location, solver objects, and damaged, deep or self-containing data refused without a crash.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "native_codec_support.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/store/native_codec.hpp"
#include "python/frame/py_native.hpp"

namespace veltrix::test_native_codec {
namespace {

using codec_testing::from_hex;
using codec_testing::holds;
using codec_testing::memory;
using codec_testing::repr;
using codec_testing::to_hex;
using codec_testing::value_of;
using testing_support::take_error;
using tessel::ErrorHandler;
using tessel::VxfStream;

// These tests pin down how Python values are stored in a vxf stream and read back. form_of gives
// the bytes of a value alone, store and load go through a complete stream, and read_form feeds
// hand-written bytes to the reader. Failures arrive on two channels, the pending Python error and
// the ErrorHandler, so the helpers and tests look at both where it matters. This text is the
// general failure for malformed bytes; some more specific Python errors are let through instead.
constexpr const char* unrecognized = "RuntimeError: Unrecognized serialized data type: invalid or corrupted file.";

// The inherited TearDown fails a test that leaves a Python error pending, so each expected error
// has to be fetched with take_error, even where its text does not matter.
class NativeVxf : public codec_testing::CodecTest {};

// The form of a value alone, as an embedding record writes it; `ok` is the writer's result.
std::string form_of(PyObject* value, bool& ok) {
    ErrorHandler errors;
    // The form itself goes to `out`; the stream is there for core objects inside the value, which
    // are written as records of their own and appear in the form by location.
    VxfStream stream(memory(), VxfStream::write_mode, errors);
    std::ostringstream out;
    ok = make_native(value, PyNative::Ownership::borrow)->write_vxf_data(out, stream, errors);
    return out.str();
}

// For values that must have a form: a refusal fails the test and shows the Python error behind it.
std::string form_of(PyObject* value) {
    bool ok = false;
    std::string bytes = form_of(value, ok);
    EXPECT_TRUE(ok) << repr(value) << ": " << take_error();
    return bytes;
}

// A stream holding the value as its one explicit Native record.
struct Stored {
    std::string bytes;
    uint64_t location = 0;
};

Stored store(PyObject* value, ErrorHandler& errors) {
    auto buffer = memory();
    Stored stored;
    {
        // The stream lives in its own block, so it is closed and destroyed before the buffer is
        // copied out below.
        VxfStream stream(buffer, VxfStream::write_mode, errors);
        std::shared_ptr<tessel::Native> native = make_native(value, PyNative::Ownership::borrow);
        stored.location = stream.write_object<tessel::Native>(native, true, errors);
        stream.close(errors);
    }
    stored.bytes = buffer->str();
    return stored;
}

// The value of the Native record at a location of a stream (new reference); null on failure.
PyRef load(const std::string& bytes, uint64_t location, ErrorHandler& errors) {
    VxfStream stream(tessel::memory_reader(bytes), errors);
    auto native = stream.read_object<tessel::Native>(location, true, nullptr, errors);
    // The cast gives null both for a failed read and for a Native of another class, so either one
    // ends as an empty reference.
    auto* held = dynamic_cast<PyNative*>(native.get());
    return held ? PyRef::borrowed(held->value()) : PyRef();
}

// Written into a stream, closed, reopened and read back.
PyRef round_trip(PyObject* value) {
    ErrorHandler errors;
    Stored stored = store(value, errors);
    // Checked before reading starts, so that an error of the writer is not mistaken for one of the
    // reader.
    EXPECT_EQ(take_error(), "") << repr(value);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    PyRef result = load(stored.bytes, stored.location, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return result;
}

// Raw form bytes read through the native codec from a stream whose input they replace.
PyRef read_form(const std::string& bytes, ErrorHandler& errors) {
    // An empty but valid stream comes first, because the reader is opened on a real header before
    // its input is replaced by the raw bytes.
    auto empty = memory();
    {
        VxfStream writer(empty, VxfStream::write_mode, errors);
        writer.close(errors);
    }
    VxfStream stream(tessel::memory_reader(empty->str()), errors);
    // Declared after the stream, so the swap is undone while the stream still exists.
    VxfStream::InputSwap swap(stream, tessel::memory_reader(bytes));
    auto native = tessel::object_codecs.native->read_vxf_data(stream, errors);
    if (!native) return {};
    return PyRef::borrowed(static_cast<PyNative&>(*native).value());
}

// Tag 14 and a location.
std::string location_form(uint64_t location) {
    std::ostringstream out;
    out.put('\x0E');
    tessel::write_varint(out, location);
    return out.str();
}

TEST_F(NativeVxf, ByteExamples) {
    struct Case {
        const char* source;
        const char* bytes;
    };
    // In the integer rows the sign sits in the lowest bit under the doubled magnitude: 5 gives 2 *
    // 5 = 0A, and -1 gives 2 * 1 + 1 = 03. Text lengths count bytes, including an embedded zero.
    // Color.RED is written exactly like the plain integer 1.
    const Case cases[] = {
        {"None", "00"},
        {"False", "01"},
        {"True", "02"},
        {"5", "03 0A"},
        {"-1", "03 03"},
        {"1.5", "04 00 00 00 00 00 00 F8 3F"},
        {"'ab'", "06 02 61 62"},
        {"'a\\x00b'", "06 03 61 00 62"},
        {"b''", "07 00"},
        {"(1, 'a')", "09 02 03 02 06 01 61"},
        {"{'k': None}", "08 01 06 01 6B 00"},
        {"{1}", "0B 01 03 02"},
        {"Color.RED", "03 02"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        EXPECT_EQ(to_hex(form_of(value.borrow())), c.bytes) << c.source;
    }
    // A null value is written as None.
    EXPECT_EQ(to_hex(form_of(nullptr)), "00");
}

TEST_F(NativeVxf, EveryKindRoundTrips) {
    // The two powers of 2 are the ends of the signed 64-bit range, the widest integers that have a
    // form. The texts cover an embedded zero and characters of two and four UTF-8 bytes.
    const char* sources[] = {
        "None",
        "False",
        "True",
        "0",
        "2**63 - 1",
        "-2**63",
        "1.5",
        "float('-inf')",
        "float('nan')",
        "complex(1, -2)",
        "''",
        "'a\\x00b \\u00fc \\U0001F600'",
        "b'\\x00\\xff'",
        "{}",
        "{'a': [1, (2,)], 2: 'b', (1, 2): None}",
        "()",
        "(1, 'a', (), [])",
        "[]",
        "[1, [2, [3.5]]]",
        "set()",
        "{1, 'two', (3,)}",
        "re.compile('a+b', re.IGNORECASE | re.MULTILINE)",
        "re.compile('')",
        "solvane.ConstantMedium(permittivity=2.0)",
        "[solvane.ConstantMedium(permittivity=2.0), {'m': solvane.ConstantMedium(permittivity=3.0)}]",
    };
    for (const char* source : sources) {
        PyRef value = value_of(source);
        PyRef result = round_trip(value.borrow());
        // `same` compares types at each level, so True read back as 1, or a tuple as a list, would
        // fail although Python calls the first pair equal. It also accepts NaN against NaN.
        EXPECT_TRUE(holds("same(v, w)", result.borrow(), value.borrow())) << source << " -> " << repr(result.borrow());
    }
}

TEST_F(NativeVxf, SubclassesAndProtocolsReadBackAsPlainKinds) {
    struct Case {
        const char* source;
        int tag;
        const char* expected;
    };
    // The Number rows show how a kind is chosen. Number(2.0, 2) has equal conversions and becomes
    // an integer, while Number(2.5, 2) would lose its fraction and becomes a float. When one
    // conversion raises, the other decides. Fraction, which also converts to complex, is stored as
    // a complex number.
    const Case cases[] = {
        {"Color.RED", 3, "1"},
        {"numpy.float64(2.5)", 4, "2.5"},
        {"Text('abc')", 6, "'abc'"},
        {"Point(1, 2)", 9, "(1, 2)"},
        {"Items([1, 2])", 10, "[1, 2]"},
        {"collections.OrderedDict([('b', 1), ('a', 2)])", 8, "{'b': 1, 'a': 2}"},
        {"bytearray(b'ab')", 10, "[97, 98]"},
        {"numpy.array([1.5, 2.5])", 10, "[1.5, 2.5]"},
        {"numpy.int64(7)", 3, "7"},
        {"Number(2.0, 2)", 3, "2"},
        {"Number(2.5, 2)", 4, "2.5"},
        {"Number(None, 4)", 3, "4"},
        {"Number(float('nan'), None)", 4, "float('nan')"},
        {"fractions.Fraction(1, 2)", 5, "complex(0.5, 0.0)"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        std::string bytes = form_of(value.borrow());
        // Stops here on an empty form, since the next line reads its first byte.
        ASSERT_FALSE(bytes.empty()) << c.source;
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), c.tag) << c.source;
        PyRef result = round_trip(value.borrow());
        PyRef expected = value_of(c.expected);
        EXPECT_TRUE(holds("same(v, w)", result.borrow(), expected.borrow())) << c.source << " -> " << repr(result.borrow());
    }
}

TEST_F(NativeVxf, ValuesWithoutAFormAreRefused) {
    struct Case {
        const char* source;
        const char* error;  // start of the error text
    };
    // The first two integers lie one step outside the 64-bit range. Number(1.0, 2**70) fails as
    // well: an integer that is too large is an error and does not fall back to the float. The
    // nested rows show that an error deep inside a container refuses the whole value.
    const Case cases[] = {
        {"2**63", "OverflowError"},
        {"-2**63 - 1", "OverflowError"},
        {"frozenset({1})", "TypeError: Parameter type not supported for serialization: frozenset({1})."},
        {"object", "TypeError: Parameter type not supported for serialization"},
        {"'a\\ud800'", "UnicodeEncodeError"},
        {"[1, 'a\\ud800']", "UnicodeEncodeError"},
        {"re.compile(b'x')", "TypeError: Compiled bytes pattern not supported for serialization: re.compile(b'x')."},
        {"{'p': [re.compile(b'ab+')]}", "TypeError: Compiled bytes pattern not supported for serialization: re.compile(b'ab+')."},
        {"numpy.array(1.0)", "TypeError"},
        {"Number(None, None)", "TypeError: Numeric type not supported for serialization: Number(None, None)."},
        {"Number(1.0, 2**70)", "OverflowError"},
        {"{'a': {1: frozenset()}}", "TypeError: Parameter type not supported"},
    };
    for (const Case& c : cases) {
        PyRef value = value_of(c.source);
        // Starts as true, so the check below passes only if the writer reports the failure.
        bool ok = true;
        form_of(value.borrow(), ok);
        EXPECT_FALSE(ok) << c.source;
        EXPECT_EQ(take_error().rfind(c.error, 0), 0u) << c.source;
    }
    // A text that cannot be encoded leaves nothing behind.
    PyRef surrogate = value_of("'\\udc80'");
    // Not even the tag byte may be written before the text is known to encode.
    bool ok = true;
    EXPECT_EQ(form_of(surrogate.borrow(), ok), "");
    EXPECT_FALSE(ok);
    take_error();
}

TEST_F(NativeVxf, NestingIsBounded) {
    // Every value counts one level: lists around None reach the bound with one list less.
    std::string deepest = "nested(" + std::to_string(native_nesting_limit - 1) + ")";
    PyRef within = value_of(deepest);
    EXPECT_TRUE(holds("v == w", round_trip(within.borrow()).borrow(), within.borrow()));

    std::string too_deep = "nested(" + std::to_string(native_nesting_limit) + ")";
    // The last two values contain themselves, so they have no innermost level, and the nesting
    // bound is what ends the writing.
    const std::string cases[] = {too_deep, "(lambda l: l.append(l) or l)([])",
                                 "(lambda d: d.update(d=[d]) or d)({})"};
    for (const std::string& source : cases) {
        PyRef value = value_of(source);
        bool ok = true;
        form_of(value.borrow(), ok);
        EXPECT_FALSE(ok) << source;
        EXPECT_EQ(take_error().rfind("ValueError: Value nested too deeply to be serialized", 0), 0u) << source;
    }

    // Reading: the same bound, then the "invalid or corrupted" failure.
    std::string lists;
    // Starting at 1 gives limit - 1 list headers of one item each; the 00 added below is the None
    // inside them.
    for (int i = 1; i < native_nesting_limit; ++i) lists += from_hex("0A 01");
    ErrorHandler errors;
    EXPECT_TRUE(holds("v == nested(" + std::to_string(native_nesting_limit - 1) + ")",
                      read_form(lists + from_hex("00"), errors).borrow()));
    // One more list header puts None a level past the bound.
    EXPECT_FALSE(read_form(lists + from_hex("0A 01 00"), errors));
    EXPECT_EQ(take_error(), unrecognized);
    // 100000 nested tuples take only 200000 bytes. The reader has to give up at the bound, long
    // before recursion of that depth could exhaust the stack.
    std::string very_deep;
    for (int i = 0; i < 100000; ++i) very_deep += from_hex("09 01");
    EXPECT_FALSE(read_form(very_deep + from_hex("00"), errors));
    EXPECT_EQ(take_error(), unrecognized);
}

TEST_F(NativeVxf, ReadingRawForms) {
    struct Case {
        const char* bytes;
        const char* expected;  // Python value, or null when the read fails
        const char* error;     // start of the error text of a failed read
    };
    // A repeated dictionary key is accepted and the last value wins, so 1 and then 2 under 'a'
    // read as {'a': 2}. Several failing rows declare more bytes or items than follow, such as a
    // list of three with two present. Unhashable keys and set items keep Python's own TypeError.
    const Case cases[] = {
        {"09 00", "()", ""},
        {"08 00", "{}", ""},
        {"0B 00", "set()", ""},
        {"0A 00", "[]", ""},
        {"08 02 06 01 61 03 02 06 01 61 03 04", "{'a': 2}", ""},
        {"0F", nullptr, unrecognized},
        {"FF", nullptr, unrecognized},
        {"", nullptr, unrecognized},
        {"06 01 FF", nullptr, "UnicodeDecodeError"},  // kept for the loader, which names file and record
        {"06 02 C3", nullptr, unrecognized},
        {"03", nullptr, unrecognized},
        {"04 00 00 00", nullptr, unrecognized},
        {"05 00 00 00 00 00 00 F0 3F", nullptr, unrecognized},
        {"07 FF FF FF FF 0F", nullptr, unrecognized},
        {"0A FF FF FF FF FF FF FF FF FF", nullptr, unrecognized},
        {"0A 03 00 00", nullptr, unrecognized},
        {"08 01 0A 00 00", nullptr, "TypeError: unhashable type: 'list'"},
        {"0B 01 08 00", nullptr, "TypeError: unhashable type: 'dict'"},
        {"0C 01 FF 00", nullptr, "UnicodeDecodeError"},
        {"0C 01 28 00", nullptr, unrecognized},
        {"0C 01 61", nullptr, unrecognized},
        {"0D 02 00 00", nullptr, "ValueError: Solvane data is invalid or corrupted"},
        {"0D 05 00", nullptr, unrecognized},
        {"0E 05", nullptr, unrecognized},
        {"0E 00", nullptr, unrecognized},
        {"0E", nullptr, unrecognized},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        PyRef result = read_form(from_hex(c.bytes), errors);
        // Taken before value_of below, which runs Python code and must not start with an error
        // pending.
        std::string error = take_error();
        if (c.expected) {
            EXPECT_EQ(error, "") << c.bytes;
            PyRef expected = value_of(c.expected);
            EXPECT_TRUE(holds("same(v, w)", result.borrow(), expected.borrow())) << c.bytes;
        } else {
            EXPECT_FALSE(result) << c.bytes;
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.bytes << ": " << error;
        }
    }
}

TEST_F(NativeVxf, PatternKeepsTextAndFlags) {
    PyRef pattern = value_of("re.compile('(?P<n>x+)\\\\d', re.IGNORECASE | re.VERBOSE)");
    PyRef result = round_trip(pattern.borrow());
    // The flags of a text pattern also include UNICODE, which Python adds itself, so the stored
    // flags must be accepted when the pattern is compiled again.
    EXPECT_TRUE(holds("isinstance(v, re.Pattern) and v.pattern == w.pattern and v.flags == w.flags",
                      result.borrow(), pattern.borrow()));
}

TEST_F(NativeVxf, SolverObjectsCarryThePackageBytes) {
    PyRef medium = value_of("solvane.ConstantMedium(permittivity=2.0)");
    PyRef expected = value_of("_solvane_to_bytes(solvane.ConstantMedium(permittivity=2.0))");
    std::string payload(PyBytes_AS_STRING(expected.borrow()), PyBytes_GET_SIZE(expected.borrow()));
    std::string bytes = form_of(medium.borrow());
    // Below 128 the length fits in one byte, which lets the expected form be put together by hand
    // on the next line.
    ASSERT_LT(payload.size(), 128u);  // one-byte length
    EXPECT_EQ(bytes, std::string(1, '\x0D') + char(payload.size()) + payload);
    PyRef result = round_trip(medium.borrow());
    // `v is not w` shows that the object was rebuilt from its bytes and not handed back.
    EXPECT_TRUE(holds("type(v) is type(w) and v == w and v is not w", result.borrow(), medium.borrow()));
}

TEST_F(NativeVxf, CoreObjectsAreStoredOnceByLocation) {
    const char* sources[] = {
        "Properties(a=1, b='x')",
        "Expression('u', [('a', 2), ('b', 'u^a')])",
        "Interpolator([0.0, 1.0, 2.0], [1.0, 2.0, 0.5])",
        "RandomVariable('r', value=1, stdev=0.1)",
    };
    for (const char* source : sources) {
        PyRef object = value_of(source);
        // Puts one object in four places: twice directly in the list, once as a dictionary value
        // and once in a tuple.
        PyRef make_list = value_of("lambda o: [o, o, {'x': o}, (o,)]");
        PyRef list(PyObject_CallOneArg(make_list.borrow(), object.borrow()));
        // Every occurrence carries the location of the one record, the first after the header.
        std::string at = location_form(VxfStream::header_size);
        // The same location appears four times, so the writer has to recognise an object it has
        // already stored, at any depth.
        EXPECT_EQ(to_hex(form_of(list.borrow())),
                  to_hex(from_hex("0A 04") + at + at + from_hex("08 01 06 01 78") + at + from_hex("09 01") + at))
            << source;
        ErrorHandler errors;
        Stored stored = store(list.borrow(), errors);
        ASSERT_FALSE(errors.has_error()) << errors.message;
        VxfStream reader(tessel::memory_reader(stored.bytes), errors);
        auto table = reader.object_table();
        // A second copy of the object would raise this count.
        EXPECT_EQ(table.size(), 2u) << source;  // the object and the Native record
        PyRef result = load(stored.bytes, stored.location, errors);
        EXPECT_FALSE(errors.has_error()) << errors.message;
        // The chained `is` checks that sharing survives: all four places hold one object after
        // reading.
        EXPECT_TRUE(holds("type(v[0]) is type(w) and v[0] == w and v[0] is v[1] is v[2]['x'] is v[3][0]",
                          result.borrow(), object.borrow()))
            << source << " -> " << repr(result.borrow());
    }
}

TEST_F(NativeVxf, EmptyPropertiesComeBackEmpty) {
    PyRef value = value_of("[Properties()]");
    // An object without entries must still be read as a Properties, not as None or a missing
    // value.
    EXPECT_TRUE(holds("type(v[0]) is Properties and v[0] == Properties()", round_trip(value.borrow()).borrow()));
}

TEST_F(NativeVxf, UninitializedCoreObjectIsRefused) {
    // __new__ without __init__ gives a Python object whose core object was never set up; the
    // writer must notice this inside a container too.
    PyRef value = value_of("[Properties.__new__(Properties)]");
    bool ok = true;
    form_of(value.borrow(), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(take_error(), "RuntimeError: Object is not initialized.");
}

// A stream with a Properties record and two Native records holding placeholder bytes, whose
// payloads the tests replace with forms of their own.
struct Patchable {
    std::string bytes;
    // Locations of the three records, as returned by the writer; patching keeps them valid because
    // it does not change the stream's length.
    uint64_t properties = 0;
    uint64_t first = 0;
    uint64_t second = 0;

    Patchable() {
        ErrorHandler errors;
        auto buffer = memory();
        {
            VxfStream stream(buffer, VxfStream::write_mode, errors);
            auto entries = std::make_shared<tessel::Properties>();
            entries->entries.assign("k", {tessel::PropertyValue(int64_t(1))});
            properties = stream.write_object(entries, true, errors);
            // Sixteen zero bytes give a form of 18 bytes: the tag 07, the length 10 in hex, and
            // the zeros. That is the room a patch has.
            PyRef placeholder(PyBytes_FromStringAndSize(std::string(16, '\0').data(), 16));
            std::shared_ptr<tessel::Native> a = make_native(placeholder.borrow(), PyNative::Ownership::borrow);
            std::shared_ptr<tessel::Native> b = make_native(placeholder.borrow(), PyNative::Ownership::borrow);
            first = stream.write_object(a, true, errors);
            second = stream.write_object(b, true, errors);
            stream.close(errors);
        }
        EXPECT_FALSE(errors.has_error()) << errors.message;
        bytes = buffer->str();
    }

    // Replaces the placeholder form of the Native record at `location`.
    void patch(uint64_t location, const std::string& form) {
        // The search starts at the record's own location, because both Native records hold the
        // same placeholder and a search from the start would find the first one.
        std::size_t at = bytes.find(from_hex("07 10") + std::string(16, '\0'), location);
        ASSERT_NE(at, std::string::npos);
        // A longer form would run over the bytes after the placeholder. A shorter one leaves the
        // rest of the zeros behind it, so later records do not move.
        ASSERT_LE(form.size(), 18u);
        bytes.replace(at, form.size(), form);
    }
};

TEST_F(NativeVxf, LocationsMustNameReadableRecords) {
    Patchable stream;
    struct Case {
        uint64_t location;
        bool readable;
    };
    // These locations come from one instance and are used on others; that works because each
    // Patchable is written by the same steps and has the same layout.
    const Case cases[] = {
        {stream.properties, true},       // a Properties record
        {stream.properties + 1, false},  // the middle of a record
        {stream.second, false},          // the record being read: a cycle
        {stream.bytes.size() + 100, false},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case, so that no patch carries over to the next.
        Patchable patched;
        patched.patch(patched.second, location_form(c.location));
        ErrorHandler errors;
        PyRef result = load(patched.bytes, patched.second, errors);
        if (c.readable) {
            EXPECT_TRUE(holds("type(v) is Properties and v['k'] == 1", result.borrow())) << repr(result.borrow());
            EXPECT_EQ(take_error(), "");
        } else {
            EXPECT_FALSE(result) << c.location;
            EXPECT_EQ(take_error(), unrecognized) << c.location;
        }
    }
}

TEST_F(NativeVxf, StoredNativeStandsForItsValue) {
    Patchable stream;
    // The first record becomes the text 'hi', and the second a list that names the first record
    // twice.
    stream.patch(stream.first, from_hex("06 02 68 69"));
    stream.patch(stream.second, from_hex("0A 02") + location_form(stream.first) + location_form(stream.first));
    ErrorHandler errors;
    PyRef result = load(stream.bytes, stream.second, errors);
    // The items are the plain text itself, not a wrapper around it, and both places share one
    // object.
    EXPECT_TRUE(holds("v == ['hi', 'hi'] and v[0] is v[1]", result.borrow())) << repr(result.borrow());
}

TEST_F(NativeVxf, DamagedStreamsFailWithoutCrashing) {
    // (No pattern: a damaged flags byte may ask the compiler for its debug output.)
    PyRef value = value_of(
        "{'a': [1, 2.5, (3, 'x')], b'k': {1, 2}, 'c': 1j, 'm': solvane.ConstantMedium(permittivity=2.0), "
        "'q': Properties(z=1)}");
    ErrorHandler errors;
    Stored stored = store(value.borrow(), errors);
    ASSERT_FALSE(errors.has_error()) << errors.message;
    ASSERT_EQ(take_error(), "");
    // This form is used for the cuts below; the byte changes further down work on the complete
    // stream instead.
    std::string form = form_of(value.borrow());
    // Cut short anywhere, the form must fail.
    for (std::size_t length = 0; length < form.size(); ++length) {
        ErrorHandler read_errors;
        // Tags and counts announce what follows, so a shortened form always ends inside an
        // unfinished value. Length 0, with no tag at all, is included.
        PyRef result = read_form(form.substr(0, length), read_errors);
        EXPECT_FALSE(result) << "length " << length;
        take_error();
    }
    // Any single byte changed in the whole stream: a value or an error, never a crash.
    const unsigned char replacements[] = {0x00, 0x01, 0x0E, 0x7F, 0x80, 0xFE, 0xFF};
    for (std::size_t at = 0; at < stored.bytes.size(); ++at) {
        // A replacement can equal the byte already there; the stream is then undamaged and simply
        // reads back.
        for (unsigned char replacement : replacements) {
            std::string damaged = stored.bytes;
            damaged[at] = static_cast<char>(replacement);
            ErrorHandler read_errors;
            PyRef result = load(damaged, stored.location, read_errors);
            if (!result) {
                // A missing result needs a reason on at least one channel, since a silent null
                // would leave the caller with nothing to report.
                EXPECT_TRUE(PyErr_Occurred() || read_errors.has_error()) << "byte " << at;
            }
            // Clears the error on each pass, so that the check above cannot be satisfied by one
            // left from an earlier byte.
            take_error();
        }
    }
}

}  // namespace
}  // namespace veltrix::test_native_codec
