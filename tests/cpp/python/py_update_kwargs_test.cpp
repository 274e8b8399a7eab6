// Update keyword sets: the dict check, the per-element key selection with its warnings, equality,
// copies, and the vxf and JSON forms with their readers' limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/copy_memo.hpp"
#include "frame_test_support.hpp"
#include "persistence/vxf_messages.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_py_update_kwargs {
namespace {

using record_testing::Namespace;
using record_testing::native_vxf;
using record_testing::python_equal;
using record_testing::repr;
using record_testing::WarningLog;
using record_testing::written_json;
using record_testing::written_vxf;
using testing_support::take_error;

using UpdateHolder = record_testing::Holder<tessel::UpdateKwargs, &tessel::ObjectCodecs::update_kwargs>;
using Fields = std::array<const char*, PyUpdateKwargs::field_count>;

// A record whose fields are Python expressions evaluated in `names`; null leaves a field absent.
std::shared_ptr<PyUpdateKwargs> make_record(Namespace& names, const Fields& fields) {
    // Each evaluated value is a new reference, and release() passes it on to the record, so
    // nothing here drops it again. A shorter initializer list zero-fills the rest of `Fields`, so
    // `{}` gives a record with no fields and `{"{'a': 1}"}` sets field 0 alone.
    auto data = std::make_shared<PyUpdateKwargs>();
    for (std::size_t f = 0; f < PyUpdateKwargs::field_count; ++f)
        if (fields[f]) data->assign(PyUpdateKwargs::Field(f), names.eval(fields[f]).release());
    return data;
}

// Compares field by field in two stages: both sides must agree on whether the field is present,
// then the dicts must be equal. An absent field and an empty dict therefore count as different,
// which the for_instance tests depend on.
void expect_same_fields(const PyUpdateKwargs& a, const PyUpdateKwargs& b) {
    for (std::size_t f = 0; f < PyUpdateKwargs::field_count; ++f) {
        SCOPED_TRACE(f);
        // Must be an ASSERT: it leaves the function on a mismatch, before a null pointer could
        // reach python_equal. It ends only this helper, so the calling test carries on.
        ASSERT_EQ(a.fields[f] == nullptr, b.fields[f] == nullptr);
        if (a.fields[f]) {
            EXPECT_TRUE(python_equal(a.fields[f], b.fields[f]));
        }
    }
}

// Returns null when the codec refuses the bytes. The reason is then a pending Python error or a
// message in `errors`, and both are left for the caller to check.
std::shared_ptr<PyUpdateKwargs> read_raw(const std::string& bytes, tessel::ErrorHandler& errors) {
    return record_testing::read_raw_vxf<PyUpdateKwargs>(tessel::object_codecs.update_kwargs, bytes, errors);
}

// Builds the whole line that WarningLog::texts gives, category included. The argument is the key's
// Python repr, so a string key would need its quotes.
std::string invalid_key_warning(const std::string& key_repr) {
    return "UserWarning: Invalid key for reference updates or kwargs dictionary: " + key_repr +
           ". Keys must be a string or a 2-tuple with string and integer.";
}

class FrameUpdateKwargs : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so names bound by `run` do not reach the next
    // one. The constructor also installs the module objects the records need.
    Namespace names;
};

TEST_F(FrameUpdateKwargs, ParseUpdateDict) {
    names.run("given = {'width': 1}");
    PyRef parsed(parse_update_dict(names["given"], "component_updates"));
    // A pointer comparison: the caller's own dict comes back, not a copy.
    EXPECT_EQ(parsed.borrow(), names["given"]);

    PyRef empty = names.eval("{}");
    // Null has two meanings here: an empty dict gives null with no error set, a value that is not
    // a dict gives null with a TypeError. A caller has to look at the pending error to tell them
    // apart.
    EXPECT_EQ(parse_update_dict(empty.borrow(), "component_updates"), nullptr);
    EXPECT_EQ(take_error(), "");

    for (const char* value : {"None", "[('width', 1)]", "5"}) {
        SCOPED_TRACE(value);
        PyRef rejected = names.eval(value);
        EXPECT_EQ(parse_update_dict(rejected.borrow(), "technology_upadtes"), nullptr);
        EXPECT_EQ(take_error(), "TypeError: Value assigned to 'technology_upadtes' must be a dictionary.");
    }
}

// A plain string key applies to every index, a (name, index) key only to its own, and the later
// entry in dict order wins. At index 2, {'x': 1, ('x', 2): 5} gives 5, while the reverse order
// gives 1. True counts as index 1, since bool is an int. Integers that cannot match, such as -1 or
// 2**70, are skipped without a warning or an overflow error.
TEST_F(FrameUpdateKwargs, KeySelection) {
    struct Case {
        const char* source;
        std::size_t index;
        const char* expected;  // null: no dict
        std::vector<const char*> invalid_keys;
    } cases[] = {
        {"{'x': 1, ('x', 2): 5}", 2, "{'x': 5}", {}},
        {"{'x': 1, ('x', 2): 5}", 0, "{'x': 1}", {}},
        {"{('x', 2): 5, 'x': 1}", 2, "{'x': 1}", {}},
        {"{('x', True): 7}", 1, "{'x': 7}", {}},
        {"{('x', True): 7}", 0, "{}", {}},
        {"{('x', -1): 1, ('y', 2**70): 2}", 0, "{}", {}},
        {"{('x', 1): 1, ('y', 3): 2}", 0, "{}", {}},
        {"{5: 1, ('x', 'y'): 2, ('x', 1, 2): 3, 'k': 4}", 1, "{'k': 4}", {"5", "('x', 'y')", "('x', 1, 2)"}},
        {"None", 0, nullptr, {}},
        {"[('x', 1)]", 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " @ " + std::to_string(c.index));
        PyRef source = names.eval(c.source);
        // Created after the source is evaluated, so only the filter's own warnings are recorded.
        // Leaving the loop body restores the previous filters before the next case.
        WarningLog log("always");
        // The "None" row reaches the function as a null pointer, the way an absent field would;
        // the list row passes a real object that is not a dict.
        PyRef result(filter_update_dict(source.borrow() == Py_None ? nullptr : source.borrow(), c.index));
        // Checked for null results as well: having no dict to filter is not an error. It also
        // comes before the Python comparison below, which must not start with an error pending.
        EXPECT_EQ(take_error(), "");
        if (c.expected) {
            PyRef expected = names.eval(c.expected);
            ASSERT_TRUE(result);
            EXPECT_TRUE(python_equal(result.borrow(), expected.borrow())) << repr(result.borrow());
        } else {
            EXPECT_FALSE(result);
        }
        std::vector<std::string> expected_warnings;
        for (const char* key : c.invalid_keys) expected_warnings.push_back(invalid_key_warning(key));
        // Compares order as well as content, so warnings must follow the dict's order, and rows
        // without invalid keys must give none.
        EXPECT_EQ(log.texts(), expected_warnings);
    }
}

TEST_F(FrameUpdateKwargs, ForInstanceWarnsInFieldOrderFromTheLast) {
    auto data = make_record(names, {"{1: 'technology'}", nullptr, "{'m': 1, ('m', 3): 2}", "{('s', 4): 1}",
                                    "{2: 'time stepper'}"});
    WarningLog log("always");
    // At index 3, ('m', 3) overrides the plain 'm', giving 2. ('s', 4) is a valid key for another
    // index, so it is dropped without a warning.
    auto instance = std::dynamic_pointer_cast<PyUpdateKwargs>(data->for_instance(3));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(take_error(), "");
    // The time stepper's key 2 is reported before the technology's key 1, although technology is
    // field 0: the fields are filtered from last to first.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{invalid_key_warning("2"), invalid_key_warning("1")}));
    // Fields that had only other keys become empty dicts; absent fields stay absent.
    auto expected = make_record(names, {"{}", nullptr, "{'m': 2}", "{}", "{}"});
    expect_same_fields(*instance, *expected);
}

TEST_F(FrameUpdateKwargs, ForInstanceNeverFails) {
    // Warnings turned into errors by a filter still leave the invalid keys out quietly.
    auto data = make_record(names, {"{1: 'a', 'keep': 1}", "{('c', 0): 2, ('d', 1, 1): 3}", nullptr, nullptr,
                                    "{('t',): 4}"});
    WarningLog log("error");
    auto instance = std::dynamic_pointer_cast<PyUpdateKwargs>(data->for_instance(0));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(take_error(), "");
    // Under "error" a warning is raised instead of recorded, so the log stays empty. The check
    // before it shows that the raised exception does not remain pending either.
    EXPECT_TRUE(log.texts().empty());
    auto expected = make_record(names, {"{'keep': 1}", "{'c': 2}", nullptr, nullptr, "{}"});
    expect_same_fields(*instance, *expected);
}

TEST_F(FrameUpdateKwargs, ForInstanceKeepsTheCallersPendingError) {
    // Routing asks for placed instances while a section factory's error is pending; that error
    // must survive, and the filtering must still run.
    auto data = make_record(names, {"{1: 'a', 'keep': 1}", nullptr, nullptr, nullptr, nullptr});
    // Has to come before the error is set, because its constructor runs Python statements.
    WarningLog log("error");
    PyErr_SetString(PyExc_ValueError, "factory failed");
    auto instance = std::dynamic_pointer_cast<PyUpdateKwargs>(data->for_instance(0));
    // Taken before make_record, which evaluates Python code and needs a clear error state.
    EXPECT_EQ(take_error(), "ValueError: factory failed");
    ASSERT_NE(instance, nullptr);
    auto expected = make_record(names, {"{'keep': 1}", nullptr, nullptr, nullptr, nullptr});
    expect_same_fields(*instance, *expected);
}

TEST_F(FrameUpdateKwargs, Equality) {
    // Each side evaluates its own Loud(), which matters: dict comparison treats identical objects
    // as equal without calling __eq__, so a shared instance would never raise.
    names.run("class Loud:\n"
              "    def __eq__(self, other):\n"
              "        raise ValueError('no comparison')\n");
    struct Case {
        const char* title;
        Fields a, b;
        bool equal;
    } cases[] = {
        {"no fields", {}, {}, true},
        // Dicts compare by Python equality, so insertion order does not count.
        {"another insertion order", {nullptr, "{'a': 1, 'b': 2}"}, {nullptr, "{'b': 2, 'a': 1}"}, true},
        {"int against float", {"{'a': 1}"}, {"{'a': 1.0}"}, true},
        {"field on one side", {nullptr, nullptr, nullptr, "{'f': 1}"}, {}, false},
        {"same dict in another field", {"{'a': 1}"}, {nullptr, "{'a': 1}"}, false},
        {"other values", {nullptr, nullptr, nullptr, nullptr, "{'a': 1}"}, {nullptr, nullptr, nullptr, nullptr, "{'a': 2}"},
         false},
        {"comparison that raises", {"{'a': Loud()}"}, {"{'a': Loud()}"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto a = make_record(names, c.a);
        auto b = make_record(names, c.b);
        EXPECT_EQ(a->equals(b), c.equal);
        // Equality is checked both ways round, so a field present on one side only is seen from
        // either record.
        EXPECT_EQ(b->equals(a), c.equal);
        // A comparison that raises counts as unequal, and its exception must not stay pending.
        EXPECT_EQ(take_error(), "");
    }
    EXPECT_FALSE(make_record(names, {})->equals(nullptr));
}

TEST_F(FrameUpdateKwargs, Copies) {
    // `memo` has the layout of a copy.deepcopy memo, from an object's id to its copy. The
    // namespace keeps `shared` alive, so the id stays valid.
    names.run("shared = [1]\nreplacement = ['copied']\nmemo = {id(shared): replacement}");
    auto data = make_record(names, {"{'t': [1]}", nullptr, "{'m': shared}", nullptr, "{'ts': (shared, 2)}"});
    tessel::CopyMemo memo;
    auto shallow = std::dynamic_pointer_cast<PyUpdateKwargs>(data->copy(false, memo));
    ASSERT_NE(shallow, nullptr);
    // Compares the stored pointers: a shallow copy holds the very same dict objects.
    EXPECT_EQ(shallow->fields, data->fields);

    auto deep = std::dynamic_pointer_cast<PyUpdateKwargs>(data->copy(true, memo));
    ASSERT_NE(deep, nullptr) << take_error();
    expect_same_fields(*deep, *data);
    for (std::size_t f = 0; f < PyUpdateKwargs::field_count; ++f) {
        if (data->fields[f]) {
            // Equal contents are not enough for a deep copy; each present field must be a new
            // dict.
            EXPECT_NE(deep->fields[f], data->fields[f]);
        }
    }

    // Under the running copy's memo, what it already copied is taken from it.
    memo.python_memo = names["memo"];
    auto shared = std::dynamic_pointer_cast<PyUpdateKwargs>(data->copy(true, memo));
    ASSERT_NE(shared, nullptr) << take_error();
    EXPECT_EQ(PyDict_GetItemString(shared->fields[PyUpdateKwargs::model_updates], "m"), names["replacement"]);
    PyObject* pair = PyDict_GetItemString(shared->fields[PyUpdateKwargs::time_stepper_kwargs], "ts");
    // The memo is also honoured inside nested containers: the tuple is rebuilt around the
    // replacement list.
    EXPECT_EQ(PyTuple_GET_ITEM(pair, 0), names["replacement"]);
}

TEST_F(FrameUpdateKwargs, FailedDeepCopy) {
    names.run("class Stubborn:\n"
              "    def __deepcopy__(self, memo):\n"
              "        raise ValueError('stubborn')\n");
    // Field 0 can be copied and field 3 raises. The result must be null as a whole, not a record
    // with some fields copied, and the Python error stays pending.
    auto data = make_record(names, {"{'a': 1}", nullptr, nullptr, "{'s': Stubborn()}"});
    tessel::CopyMemo memo;
    EXPECT_EQ(data->copy(true, memo), nullptr);
    EXPECT_EQ(take_error(), "ValueError: stubborn");
}

TEST_F(FrameUpdateKwargs, VxfBytes) {
    // The length constructor is needed because "\0" as a C string would convert to an empty
    // std::string. With no fields, the form is the flags byte alone.
    EXPECT_EQ(written_vxf(*make_record(names, {})), std::string(1, '\0'));
    auto s_matrix = make_record(names, {nullptr, nullptr, nullptr, "{'frequencies': [1.0, 2.0]}"});
    // Bit f of the flags byte marks field f as present: s_matrix_kwargs is field 3, so 1 << 3 =
    // 0x08. Absent fields add no bytes.
    EXPECT_EQ(written_vxf(*s_matrix), "\x08" + native_vxf(s_matrix->fields[PyUpdateKwargs::s_matrix_kwargs]));
    auto all = make_record(names, {"{'t': 1}", "{'c': 2}", "{'m': 3}", "{'s': 4}", "{'ts': 5}"});
    // All five bits set: 1 + 2 + 4 + 8 + 16 = 0x1F. The dicts follow in field order.
    std::string expected = "\x1F";
    for (PyObject* field : all->fields) expected += native_vxf(field);
    EXPECT_EQ(written_vxf(*all), expected);
}

TEST_F(FrameUpdateKwargs, VxfRoundTrip) {
    Fields cases[] = {
        {},
        {nullptr, nullptr, nullptr, "{'frequencies': [1.0, 2.0]}"},
        {"{'w': 1}", "{('x', 2): 'two', 'x': None}", "{'m': (1, 2.5)}", "{'s': b'\\x00'}", "{'ts': {'n': 3}}"},
    };
    for (const Fields& fields : cases) {
        auto holder = std::make_shared<UpdateHolder>();
        auto data = make_record(names, fields);
        holder->record = data;
        tessel::ErrorHandler errors;
        auto read = record_testing::through_vxf(holder, errors);
        ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
        // Level 0 is required beside a non-null result, so a read that succeeds but reports
        // something still fails the test.
        EXPECT_EQ(errors.level, 0) << errors.message;
        auto result = std::dynamic_pointer_cast<PyUpdateKwargs>(read->record);
        ASSERT_NE(result, nullptr);
        expect_same_fields(*result, *data);
    }
}

TEST_F(FrameUpdateKwargs, VxfReader) {
    // The flags select the cases below: 0xE0 sets bits 5 to 7 only, so no field is read; 0x02
    // announces field 1 and 0x04 field 2.
    PyRef empty = names.eval("{}");
    PyRef five = names.eval("5");
    // An empty dict that a record holds reads back as an absent field; unused flag bits are ignored.
    for (const std::string& bytes : {std::string("\xE0"), "\x02" + native_vxf(empty.borrow())}) {
        tessel::ErrorHandler errors;
        auto read = read_raw(bytes, errors);
        ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
        expect_same_fields(*read, PyUpdateKwargs());
    }
    struct Case {
        const char* title;
        std::string bytes;
        std::string python_error;
        std::string collector_error;
    } cases[] = {
        {"no flags byte", "", "", tessel::vxf_messages::truncated},
        {"a field that is not a dict", "\x04" + native_vxf(five.borrow()),
         "TypeError: Value assigned to 'model_updates' must be a dictionary.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        tessel::ErrorHandler errors;
        EXPECT_EQ(read_raw(c.bytes, errors), nullptr);
        // Each row expects its reason in one place and an empty string in the other: truncation
        // goes to the collector, a wrong type becomes a Python error.
        EXPECT_EQ(take_error(), c.python_error);
        EXPECT_EQ(errors.message, c.collector_error);
    }
    tessel::ErrorHandler errors;
    // 0x10 announces field 4, but no bytes follow. Null is required, and the reason may come
    // through either channel.
    EXPECT_EQ(read_raw("\x10", errors), nullptr);
    EXPECT_TRUE(!take_error().empty() || errors.has_error());
}

TEST_F(FrameUpdateKwargs, JsonForms) {
    // Absent fields are written as explicit nulls, so all five keys are present even in an empty
    // record.
    nlohmann::json empty = written_json(*make_record(names, {}));
    EXPECT_EQ(empty, nlohmann::json::parse(
                         R"({"technology": null, "component": null, "model": null, "s_matrix": null, "time_stepper": null})"));
    tessel::ErrorHandler errors;
    tessel::Store store(errors);
    const auto& codec = *tessel::object_codecs.update_kwargs;
    auto read = std::dynamic_pointer_cast<PyUpdateKwargs>(codec.read_json_data(empty, store, errors));
    ASSERT_NE(read, nullptr) << take_error();
    expect_same_fields(*read, PyUpdateKwargs());

    nlohmann::json partial = empty;
    // Null and missing differ for the reader: a null value is an absent field, a missing key
    // throws.
    partial.erase("time_stepper");
    int id = 0;
    try {
        codec.read_json_data(partial, store, errors);
    } catch (const nlohmann::json::exception& e) {
        id = e.id;
    }
    // 403 is nlohmann's out_of_range error for a key that is not found. `id` stays 0 when nothing
    // is thrown, so that case fails too.
    EXPECT_EQ(id, 403);
}

TEST_F(FrameUpdateKwargs, JsonRoundTrip) {
    auto data = make_record(names, {"{'w': 1}", nullptr, "{'m': [1, 2.5]}", nullptr, "{'ts': {'n': 'three'}}"});
    nlohmann::json written = written_json(*data);
    EXPECT_TRUE(written.at("component").is_null());
    EXPECT_FALSE(written.at("technology").is_null());

    auto holder = std::make_shared<UpdateHolder>();
    holder->record = data;
    tessel::ErrorHandler errors;
    // Goes through a complete store document, unlike `written_json` above, which holds the
    // record's own form alone.
    auto read = record_testing::through_json(holder, errors);
    ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
    EXPECT_EQ(errors.level, 0) << errors.message;
    auto result = std::dynamic_pointer_cast<PyUpdateKwargs>(read->record);
    ASSERT_NE(result, nullptr);
    expect_same_fields(*result, *data);
}

}  // namespace
}  // namespace veltrix::test_py_update_kwargs
