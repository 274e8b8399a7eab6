// The binding's codecs against objects of other classes: each kind refuses them in both stored
// forms with its own error, writes nothing and leaves no Python error pending; and every codec
// entered with a Python error pending runs nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "../support/model_double.hpp"
#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "core/native.hpp"
#include "core/parametric_data.hpp"
#include "core/random_variable.hpp"
#include "core/time_stepper.hpp"
#include "core/update_kwargs.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "frame_test_support.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_py_object_codecs {
namespace {

using tessel::ErrorHandler;

// The Foreign types derive from the core classes and not from the binding's own, so a codec that
// casts to the binding's class finds no match. Their overrides return null, false or fixed values
// because the tests are about the refusal, not about what the objects do.
struct ForeignNative : tessel::Native {
    std::shared_ptr<tessel::Native> from_string(const std::string&) const override { return nullptr; }
};

struct ForeignMedium : tessel::Medium {
    std::shared_ptr<tessel::Medium> copy(bool) const override { return nullptr; }
    bool equals(const std::shared_ptr<tessel::Medium>&) const override { return false; }
    uint64_t hash() const override { return 0; }
};

struct ForeignModel : tessel::test_support::ModelDouble {
    std::shared_ptr<tessel::Model> copy(bool, tessel::CopyMemo&) const override { return nullptr; }
    bool equals(const std::shared_ptr<tessel::Model>&, ErrorHandler&) const override { return false; }
};

// The core class has nothing that must be overridden, so an empty derived type is enough to be
// foreign.
struct ForeignVariable : tessel::RandomVariable {};

struct ForeignParametricData : tessel::ParametricData {
    std::string function_name() const override { return "foreign"; }
    std::shared_ptr<tessel::ParametricData> copy(bool, tessel::CopyMemo&) const override { return nullptr; }
    bool equals(const std::shared_ptr<tessel::ParametricData>&, ErrorHandler&) const override { return false; }
};

struct ForeignUpdateKwargs : tessel::UpdateKwargs {
    std::shared_ptr<tessel::UpdateKwargs> copy(bool, tessel::CopyMemo&) const override { return nullptr; }
    bool equals(const std::shared_ptr<tessel::UpdateKwargs>&) const override { return false; }
    std::shared_ptr<tessel::UpdateKwargs> for_instance(std::size_t) const override { return nullptr; }
};

// One kind: its foreign object written through the installed codec, in the vxf form (`json`
// false) or the JSON form.
struct Case {
    // Shown in the failure trace, together with the stored form.
    const char* kind;
    // Returns what the codec returned. `out` is for the vxf form and `value` for the JSON form;
    // the tests check both after each run, so a write to the wrong one is noticed too.
    std::function<bool(bool json, std::ostream& out, nlohmann::json& value, ErrorHandler& errors)> write;
    // The exact text expected in the ErrorHandler. The test with a pending Python error passes ""
    // and does not read it.
    const char* message;
};

// K picks the codec and Foreign the object to write. Both are template parameters, so the lambda
// captures nothing and the cases can sit in a plain array.
template <typename K, typename Foreign>
Case make_case(const char* kind, const char* message) {
    auto write = [](bool json, std::ostream& out, nlohmann::json& value, ErrorHandler& errors) {
        const Foreign object;
        // The lookup happens when the case runs, not when it is built, so a Namespace has to exist
        // by then.
        const tessel::ObjectCodec<K>* codec = tessel::object_codecs.of<K>();
        EXPECT_NE(codec, nullptr);
        // The tests expect false from a write, so returning true fails the case there as well,
        // without calling through a null codec.
        if (!codec) return true;
        if (json) {
            tessel::Store store(errors);
            return codec->write_json_data(object, value, store, errors);
        }
        // The stream serves as context for the codec; the object's bytes go to `out`, which the
        // tests inspect.
        tessel::VxfStream stream(tessel::test_support::memory(), tessel::VxfStream::write_mode, errors);
        return codec->write_vxf_data(object, out, stream, errors);
    };
    return {kind, write, message};
}

TEST(FrameObjectCodecs, ObjectsOfOtherClassesAreRefused) {
    record_testing::Namespace names;  // start-up's prototypes and codecs
    const Case cases[] = {
        make_case<tessel::Native, ForeignNative>("native", "Only Python values can be stored as native values."),
        make_case<tessel::Medium, ForeignMedium>("medium", "Only media of the solver package can be stored."),
        make_case<tessel::Model, ForeignModel>("model", "Only models defined in Python can be stored."),
        make_case<tessel::RandomVariable, ForeignVariable>("random variable",
                                                           "Only random variables made in Python can be stored."),
        make_case<tessel::ParametricData, ForeignParametricData>("parametric data",
                                                                 "Only parametric data made in Python can be stored."),
        make_case<tessel::UpdateKwargs, ForeignUpdateKwargs>(
            "update keyword set", "Only update keyword sets made in Python can be stored."),
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (json ? " (JSON)" : " (vxf)"));
            // The collector and both outputs are new for each run, so a message left by the vxf
            // form cannot satisfy the check for the JSON form.
            ErrorHandler errors;
            std::ostringstream out;
            // A marker value: a codec that cleared or partly filled its output before refusing
            // would change it, while a default null could hide that.
            nlohmann::json value = "untouched";
            EXPECT_FALSE(c.write(json, out, value, errors));
            EXPECT_EQ(errors.message, c.message);
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(value, "untouched");
            // The refusal travels through the ErrorHandler alone. A Python error left behind as
            // well would surface later in unrelated code.
            EXPECT_EQ(PyErr_Occurred(), nullptr);
        }
    }
}

// A codec reading `{}` (which every reader refuses, most by throwing) with a Python error pending.
template <typename K>
std::function<bool(ErrorHandler&)> read_empty_json() {
    // The function returns true if an object was read, so the caller expects false. The codec is
    // looked up and called without a null check, which relies on the Namespace made at the start
    // of the test.
    return [](ErrorHandler& errors) {
        tessel::Store store(errors);
        return tessel::object_codecs.of<K>()->read_json_data(nlohmann::json::object(), store, errors) != nullptr;
    };
}

// A reader that went on after a failure must not run Python code on top of it: every codec entered
// with a Python error pending fails at once, touching neither its output nor that error.
TEST(FrameObjectCodecs, ACodecEnteredWithAPythonErrorPendingRunsNothing) {
    record_testing::Namespace names;
    const Case writes[] = {
        make_case<tessel::Native, ForeignNative>("native", ""),
        make_case<tessel::Medium, ForeignMedium>("medium", ""),
        make_case<tessel::Model, ForeignModel>("model", ""),
        make_case<tessel::RandomVariable, ForeignVariable>("random variable", ""),
        make_case<tessel::ParametricData, ForeignParametricData>("parametric data", ""),
        make_case<tessel::UpdateKwargs, ForeignUpdateKwargs>("update keyword set", ""),
    };
    for (const Case& c : writes) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (json ? " (JSON write)" : " (vxf write)"));
            ErrorHandler errors;
            std::ostringstream out;
            nlohmann::json value = "untouched";
            // Set last, so that nothing but the codec runs between raising the error and checking
            // it.
            PyErr_SetString(PyExc_RuntimeError, "the first failure");
            EXPECT_FALSE(c.write(json, out, value, errors));
            // This check also clears the error, so the next run starts without one.
            EXPECT_EQ(testing_support::take_error(), "RuntimeError: the first failure");
            // The pending Python error stays the one reason for the failure; the codec adds no
            // second message to the collector.
            EXPECT_EQ(errors.level, 0) << errors.message;
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(value, "untouched");
        }
    }
    // The time stepper is covered here although it has no foreign object among the writes, since
    // reading needs no object to start from.
    const std::pair<const char*, std::function<bool(ErrorHandler&)>> reads[] = {
        {"native", read_empty_json<tessel::Native>()},
        {"medium", read_empty_json<tessel::Medium>()},
        {"model", read_empty_json<tessel::Model>()},
        {"time stepper", read_empty_json<tessel::TimeStepper>()},
        {"random variable", read_empty_json<tessel::RandomVariable>()},
        {"parametric data", read_empty_json<tessel::ParametricData>()},
        {"update keyword set", read_empty_json<tessel::UpdateKwargs>()},
    };
    for (const auto& [kind, read] : reads) {
        SCOPED_TRACE(std::string(kind) + " (JSON read)");
        ErrorHandler errors;
        PyErr_SetString(PyExc_RuntimeError, "the first failure");
        // Starts as true so that a read that throws, and so never assigns it, fails the check
        // below too.
        bool read_something = true;
        // An empty object would make most readers throw while they look for their members. No
        // exception therefore shows that the pending error is noticed before the value is looked
        // at.
        EXPECT_NO_THROW(read_something = read(errors));
        EXPECT_FALSE(read_something);
        EXPECT_EQ(testing_support::take_error(), "RuntimeError: the first failure");
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
}

}  // namespace
}  // namespace veltrix::test_py_object_codecs
