// SolvaneBaseModel: equality and hash by serialized bytes, text, copies, reference ownership and
// the JSON, byte and binary JSON forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "native_codec_support.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/solver/solvane_model.hpp"

namespace veltrix::test_solvane_model {
namespace {

using codec_testing::holds;
using codec_testing::value_of;
using Json = nlohmann::json;
using testing_support::take_error;

class SolvaneModel : public codec_testing::CodecTest {};

// The temporary PyRef is released on return, so from then on the object lives through the
// reference that the model holds.
std::shared_ptr<SolvaneBaseModel> medium_of(const std::string& source) {
    PyRef object = value_of(source);
    return make_solvane_base_model(object.borrow());
}

// Asks the package for the bytes directly, without going through a model, so the result can serve
// as the expected value for a model's cached bytes. PyBytes_AS_STRING does not check its argument:
// the expression must yield a bytes object.
std::vector<uint8_t> package_bytes(const std::string& source) {
    PyRef bytes = value_of("_solvane_to_bytes(" + source + ")");
    const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(bytes.borrow()));
    return {data, data + PyBytes_GET_SIZE(bytes.borrow())};
}

// The span does not own its data, so the string passed in must stay alive and unchanged while the
// span is used.
std::span<const uint8_t> span_of(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

constexpr const char* medium_2 = "solvane.ConstantMedium(permittivity=2.0)";
constexpr const char* medium_3 = "solvane.ConstantMedium(permittivity=3.0)";

TEST_F(SolvaneModel, EqualityAndHashFollowTheBytes) {
    auto a = medium_of(medium_2);
    auto b = medium_of(medium_2);
    auto c = medium_of(medium_3);
    // Two separate Python objects are needed here; with a shared one, equality could come from
    // identity and say nothing about the bytes.
    ASSERT_NE(a->python_object, b->python_object);
    EXPECT_TRUE(a->equals(b));
    EXPECT_TRUE(b->equals(a));
    EXPECT_TRUE(a->equals(a));
    EXPECT_FALSE(a->equals(c));
    EXPECT_FALSE(a->equals(nullptr));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(a->hash(), c->hash());
    EXPECT_EQ(a->cached_bytes(), package_bytes(medium_2));

    // Recomputes the hash by hand, so a change to the formula fails even if equal models still
    // hash alike. The right side is evaluated with the old value of `expected` before the XOR, and
    // the sums wrap modulo 2^64. For the first byte both shifts give 0, so the result is that byte
    // plus the constant.
    uint64_t expected = 0;
    for (uint8_t byte : package_bytes(medium_2)) expected ^= byte + 0x517cc1b727220a95ull + (expected << 6) + (expected >> 2);
    EXPECT_EQ(a->hash(), expected);
}

TEST_F(SolvaneModel, MediumWithoutObject) {
    // A model without an object gives text without raising, but its other operations fail with a
    // Python error. Each error is taken before the next call, so that every message belongs to the
    // call just above it.
    auto prototype = make_solvane_base_model(nullptr);
    EXPECT_EQ(prototype->to_string(true), "<null>");
    EXPECT_EQ(prototype->to_string(false), "<null>");
    EXPECT_EQ(prototype->hash(), 0u);
    EXPECT_EQ(take_error(), "RuntimeError: Invalid solvane base model: no object.");
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(prototype->to_bytes(bytes));
    EXPECT_EQ(take_error(), "RuntimeError: Invalid solvane base model: no object.");
    // Two models without objects are not equal to each other: having no bytes to compare counts as
    // a failure, not as a match.
    EXPECT_FALSE(prototype->equals(make_solvane_base_model(nullptr)));
    EXPECT_EQ(take_error(), "RuntimeError: Invalid solvane base model: no object.");
    EXPECT_EQ(prototype->copy(true), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: Invalid solvane base model: no object.");
    // This accessor reports the missing object in its own words, unlike the model's methods.
    EXPECT_EQ(base_model_object(*prototype, true), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: Missing base model.");
}

TEST_F(SolvaneModel, TextIsThePackageText) {
    auto medium = medium_of(medium_2);
    PyRef text = value_of("repr(" + std::string(medium_2) + ")");
    EXPECT_EQ(medium->to_string(true), PyUnicode_AsUTF8(text.borrow()));
    // The flag makes no difference to the text, with or without an object.
    EXPECT_EQ(medium->to_string(false), medium->to_string(true));
}

TEST_F(SolvaneModel, HoldsOneReference) {
    PyRef object = value_of(medium_2);
    // Counted while `object` already holds its own reference, so the checks below measure just
    // what the model and the accessor add.
    Py_ssize_t base = Py_REFCNT(object.borrow());
    {
        auto medium = make_solvane_base_model(object.borrow());
        EXPECT_EQ(Py_REFCNT(object.borrow()), base + 1);
        // The accessor returns a new reference, which PyRef takes over and releases. At the end of
        // the block `held` goes first and then `medium`, bringing the count back to `base`.
        PyRef held(base_model_object(*medium, true));
        EXPECT_EQ(held.borrow(), object.borrow());
        EXPECT_EQ(Py_REFCNT(object.borrow()), base + 2);
    }
    EXPECT_EQ(Py_REFCNT(object.borrow()), base);
}

TEST_F(SolvaneModel, CopyIsEqualWithoutProperties) {
    auto medium = medium_of(medium_2);
    // Properties are attached so that their absence from the copy means they were left out, not
    // that there were none to copy.
    medium->properties = std::make_shared<tessel::Properties>();
    medium->properties->entries.assign("k", {tessel::PropertyValue(int64_t(1))});
    for (bool deep : {true, false}) {
        auto copy = std::dynamic_pointer_cast<SolvaneBaseModel>(medium->copy(deep));
        ASSERT_NE(copy, nullptr);
        // Even a shallow copy gets a Python object of its own; `deep` makes no difference to
        // anything checked in this loop.
        EXPECT_NE(copy->python_object, medium->python_object);
        EXPECT_TRUE(holds("type(v) is type(w) and v == w", copy->python_object, medium->python_object));
        EXPECT_EQ(copy->cached_bytes(), medium->cached_bytes());
        // Without this check, the comparison above would also pass if both byte vectors were
        // empty.
        EXPECT_FALSE(medium->cached_bytes().empty());
        EXPECT_TRUE(copy->equals(medium));
        EXPECT_EQ(copy->properties, nullptr);
        EXPECT_FALSE(copy->has_id());
    }
}

TEST_F(SolvaneModel, JsonObjectFormIsRecomputed) {
    auto medium = medium_of(medium_2);
    Json form;
    // Parsed values are compared, not text, so key order and spacing in the package's output do
    // not matter.
    ASSERT_TRUE(medium->write_json_data(form));
    PyRef dict_text = value_of("json.dumps(" + std::string(medium_2) + ".to_dict())");
    EXPECT_EQ(form, Json::parse(PyUnicode_AsUTF8(dict_text.borrow())));

    // Read from the object form, the bytes start empty and come from the package on first use.
    Json spaced = Json::parse(form.dump(2));
    auto read = std::dynamic_pointer_cast<SolvaneBaseModel>(medium->read_json_data(spaced));
    ASSERT_NE(read, nullptr);
    // This must come before equals(), which needs the bytes and thereby fills the cache.
    EXPECT_TRUE(read->cached_bytes().empty());
    EXPECT_TRUE(read->equals(medium));
    EXPECT_EQ(read->cached_bytes(), package_bytes(medium_2));
}

TEST_F(SolvaneModel, JsonTextFormKeepsItsBytes) {
    // Bytes the package reads but would never write itself (indented JSON), so that keeping them
    // is told apart from recomputing them.
    PyRef text = value_of("b'\\0\\0' + json.dumps(" + std::string(medium_2) + ".to_dict(), indent=2).encode()");
    // The length is passed explicitly because the data begins with zero bytes; building the string
    // from the pointer alone would stop at the first one and give an empty string.
    std::string bytes(PyBytes_AS_STRING(text.borrow()), PyBytes_GET_SIZE(text.borrow()));
    std::vector<uint8_t> expected(bytes.begin(), bytes.end());
    // If the package wrote these same bytes itself, the checks below could not tell kept bytes
    // from recomputed ones.
    ASSERT_NE(expected, package_bytes(medium_2));

    // A model without an object is enough for reading: read_json_data and from_bytes return a new
    // model and leave this one as it is.
    auto prototype = make_solvane_base_model(nullptr);
    auto read = std::dynamic_pointer_cast<SolvaneBaseModel>(
        prototype->read_json_data(Json(tessel::base64_encode(expected))));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->cached_bytes(), expected);
    std::vector<uint8_t> out;
    EXPECT_TRUE(read->to_bytes(out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(holds("v == " + std::string(medium_2), read->python_object));

    // The raw bytes must be kept just as they are when they arrive as base64 text in JSON.
    auto from_bytes = std::dynamic_pointer_cast<SolvaneBaseModel>(prototype->from_bytes(span_of(bytes)));
    ASSERT_NE(from_bytes, nullptr);
    EXPECT_EQ(from_bytes->cached_bytes(), expected);
}

TEST_F(SolvaneModel, OpaqueAndShortBytesAreWrittenAsBase64) {
    // A package whose serialized form is not the JSON shape: the JSON form is the base64 text.
    struct Case {
        const char* to_bytes;
        const char* text;
    };
    const Case cases[] = {{"lambda obj: b'\\x01\\x02\\x03'", "AQID"}, {"lambda obj: b'\\x00'", "AA=="}};
    PyObject* saved = module_state().package.solvane_to_bytes;
    for (const Case& c : cases) {
        PyRef replacement = value_of(c.to_bytes);
        // The module state receives a borrowed pointer, while `replacement` is released at the end
        // of each pass. The saved function therefore has to be put back within the same pass, or
        // the state would point to a released object.
        module_state().package.solvane_to_bytes = replacement.borrow();
        auto medium = medium_of(medium_2);
        Json form;
        // The result is stored and checked after the restore, so the replacement is in place no
        // longer than the write needs it.
        bool written = medium->write_json_data(form);
        module_state().package.solvane_to_bytes = saved;
        EXPECT_TRUE(written) << c.to_bytes;
        EXPECT_EQ(form, Json(c.text)) << c.to_bytes;
    }
}

TEST_F(SolvaneModel, FailedConversionsLeaveThePackageError) {
    auto prototype = make_solvane_base_model(nullptr);
    // The hex escape ends at the 'n', which is not a hexadecimal digit, so the first byte is 0x01
    // and the text follows.
    const std::string bad_bytes = "\x01not a model";
    EXPECT_EQ(prototype->from_bytes(span_of(bad_bytes)), nullptr);
    // rfind with position 0 looks for the text at the start alone, so this tests a prefix and
    // leaves room for the details the package appends.
    EXPECT_EQ(take_error().rfind("ValueError: Solvane data is invalid or corrupted", 0), 0u);
    EXPECT_EQ(prototype->read_json_data(Json::parse(R"({"type": "Unknown"})")), nullptr);
    EXPECT_EQ(take_error().rfind("ValueError: Solvane data is invalid or corrupted", 0), 0u);

    // An object the package cannot convert.
    auto foreign = medium_of("object()");
    std::vector<uint8_t> bytes;
    // The model was created from an arbitrary object without complaint; the failure appears when
    // its bytes are asked for.
    EXPECT_FALSE(foreign->to_bytes(bytes));
    EXPECT_EQ(take_error().rfind("TypeError: Expected a solvane model", 0), 0u);
}

TEST_F(SolvaneModel, BinaryJsonIsStrictCbor) {
    PyRef dict_text = value_of("json.dumps(" + std::string(medium_2) + ".to_dict())");
    std::vector<uint8_t> cbor = Json::to_cbor(Json::parse(PyUnicode_AsUTF8(dict_text.borrow())));
    auto prototype = make_solvane_base_model(nullptr);
    auto read = std::dynamic_pointer_cast<SolvaneBaseModel>(prototype->from_binary_json(cbor));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(holds("v == " + std::string(medium_2), read->python_object));

    std::vector<uint8_t> trailing = cbor;
    // 0x00 is a complete CBOR item, the integer 0, so the buffer holds a valid value followed by a
    // second one.
    trailing.push_back(0x00);
    std::vector<uint8_t> tagged(cbor.size() + 1, 0xC1);  // tag 1 (epoch time) ahead of the value
    // The vector was filled with the tag byte; copying from index 1 overwrites all but the first
    // of them.
    std::copy(cbor.begin(), cbor.end(), tagged.begin() + 1);
    std::vector<uint8_t> truncated(cbor.begin(), cbor.end() - 1);
    std::vector<uint8_t> deep(100000, 0x81);  // arrays of one element, nested
    // 0xF6 is CBOR null. It closes the innermost array, so the buffer is well formed and is
    // refused for its depth, not for being cut short.
    deep.push_back(0xF6);
    // The arrays number one less than the limit, and the null inside them adds the last level.
    std::vector<uint8_t> within(native_nesting_limit - 1, 0x81);
    within.push_back(0xF6);
    const std::vector<uint8_t>* refused[] = {&trailing, &tagged, &truncated, &deep};
    for (const auto* buffer : refused) {
        EXPECT_EQ(prototype->from_binary_json(*buffer), nullptr) << buffer->size();
        EXPECT_EQ(take_error().rfind("RuntimeError: ", 0), 0u) << buffer->size();
    }
    // The loop checks just the start of the message, which the refusals share. The deep buffer is
    // read again to pin the full text, which tells the depth limit apart from a parse error.
    prototype->from_binary_json(deep);
    EXPECT_EQ(take_error(), "RuntimeError: Solvane model data is nested too deeply.");
    // Nesting within the bound reaches the package, which wants a mapping.
    EXPECT_EQ(prototype->from_binary_json(within), nullptr);
    EXPECT_EQ(take_error().rfind("ValueError: Solvane data is invalid or corrupted", 0), 0u);
}

}  // namespace
}  // namespace veltrix::test_solvane_model
