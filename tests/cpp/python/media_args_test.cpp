// Layer and path-profile tuples, medium pairs and permittivities per frequency.
#include <gtest/gtest.h>

#include "native_codec_support.hpp"
#include "python/frame/convert.hpp"
#include "python/layout/media_args.hpp"
#include "python/solver/solvane_model.hpp"

namespace veltrix::test_media_args {
namespace {

using testing_support::eval;
using testing_support::run;
using testing_support::take_error;

// These tests check the conversions between Python arguments and the core's media, tuples and
// number lists. Each one parses a Python value, then compares the C++ result, the value converted
// back, or the exact error text. The fixture starts the codec before each test, because the media
// hold Python solver objects and need the solver table and package attributes in place. The
// start-up work runs once per process, and later calls only check its stored result. A failed
// parse leaves a Python error pending, so a test takes that error before it goes on.
class FrameMediaArgs : public ::testing::Test {
protected:
    void SetUp() override { codec_testing::start_codec(); }

    PyRef model(const char* source = "__import__('solvane').ConstantMedium(permittivity=2.0)") { return eval(source); }
};

TEST_F(FrameMediaArgs, Tuples) {
    // 4294967295 is the largest 32-bit unsigned value, so a conversion through a signed int would
    // show up here as -1.
    PyRef layer(layer_to_tuple({4294967295u, 7}));
    EXPECT_EQ(PyObject_RichCompareBool(layer.borrow(), eval("(4294967295, 7)").borrow(), Py_EQ), 1);
    // The two lengths are scaled by 1e-5 on the way out, so 3 becomes 3e-05 and -3 becomes -3e-05,
    // while the layer pair stays integer.
    PyRef profile(path_profile_to_tuple(3, -3, {1, 0}));
    EXPECT_EQ(PyObject_RichCompareBool(profile.borrow(), eval("(3e-05, -3e-05, (1, 0))").borrow(), Py_EQ), 1);
}

TEST_F(FrameMediaArgs, OneModelIsTheOpticalMedium) {
    PyRef m = model();
    tessel::Media media = parse_media(m.borrow(), "medium", true);
    ASSERT_TRUE(media.optical);
    EXPECT_FALSE(media.electrical);
    // With no electrical medium given, a request for it falls back to the optical one, although
    // the electrical member itself stays empty.
    EXPECT_EQ(media.get(tessel::MediumClassification::electrical), media.optical);
    PyRef back(media_to_python(media));
    // Pointer equality: a lone model comes back as the very object passed in, not as a copy or a
    // dictionary.
    EXPECT_EQ(back.borrow(), m.borrow());
}

TEST_F(FrameMediaArgs, Dictionaries) {
    PyRef m = model();
    PyRef electrical_only(PyDict_New());
    PyDict_SetItemString(electrical_only.borrow(), "electrical", m.borrow());
    tessel::Media media = parse_media(electrical_only.borrow(), "medium", true);
    // An electrical medium alone does not fill the optical member, so the way back has to be a
    // dictionary with just that key.
    EXPECT_FALSE(media.optical);
    ASSERT_TRUE(media.electrical);
    PyRef back(media_to_python(media));
    ASSERT_TRUE(PyDict_Check(back.borrow()));
    EXPECT_EQ(PyDict_Size(back.borrow()), 1);
    EXPECT_EQ(PyDict_GetItemString(back.borrow(), "electrical"), m.borrow());

    PyRef empty(media_to_python(parse_media(eval("{}").borrow(), "medium", true)));
    EXPECT_EQ(PyDict_Size(empty.borrow()), 0);

    // None under a valid key is an error and does not count as a missing key.
    PyRef with_none(eval("{'optical': None}"));
    parse_media(with_none.borrow(), "medium", true);
    EXPECT_EQ(take_error(), "TypeError: Dictionary value 'medium['optical']' is expected to be a Solvane base model.");
    parse_media(eval("3").borrow(), "medium", true);
    EXPECT_EQ(take_error(), "TypeError: Argument 'medium' is expected to be a Solvane base model or a dictionary.");
}

TEST_F(FrameMediaArgs, UnknownKeysWarnOrRaise) {
    // The warning catcher is entered by hand so that it stays active after this script ends, while
    // the C++ code below raises the warnings. The 'always' filter keeps Python from dropping a
    // repeated warning.
    PyRef names = run(
        "import warnings, solvane\n"
        "m = solvane.ConstantMedium(permittivity=3.0)\n"
        "value = {'optical': m, 'foo': 1}\n"
        "catcher = warnings.catch_warnings(record=True)\n"
        "log = catcher.__enter__()\n"
        "warnings.simplefilter('always')\n");
    PyObject* value = PyDict_GetItemString(names.borrow(), "value");
    tessel::Media media = parse_media(value, "medium", true);
    EXPECT_EQ(take_error(), "");
    EXPECT_TRUE(media.optical);
    PyObject* log = PyDict_GetItemString(names.borrow(), "log");
    ASSERT_EQ(PyList_Size(log), 1);
    PyRef text(PyObject_Str(PyObject_GetAttrString(PyList_GetItem(log, 0), "message")));
    EXPECT_STREQ(PyUnicode_AsUTF8(text.borrow()),
                 "Key 'foo' in 'medium' is invalid and will be ignored. Valid keys are 'optical' and 'electrical' only.");
    // With the 'error' filter the same warning becomes an exception, which the parser has to leave
    // pending.
    run("import warnings\nwarnings.simplefilter('error')\n");
    parse_media(value, "medium", true);
    EXPECT_EQ(take_error().rfind("RuntimeWarning: Key 'foo'", 0), 0u);
    // Puts back the warning filters saved on entry, so that 'error' does not stay in force for
    // later tests.
    PyRef closed(PyObject_CallMethod(PyDict_GetItemString(names.borrow(), "catcher"), "__exit__", "OOO", Py_None,
                                     Py_None, Py_None));
}

TEST_F(FrameMediaArgs, Permittivity) {
    const std::vector<double> f = {1e14, 2e14, 3e14};
    // No medium at all means a permittivity of 1 at each frequency.
    EXPECT_EQ(parse_medium_permittivity(nullptr, f), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(parse_medium_permittivity(eval("2.25").borrow(), f), (std::vector<double>{2.25, 2.25, 2.25}));
    EXPECT_EQ(parse_medium_permittivity(eval("[1, 2, 3]").borrow(), f), (std::vector<double>{1, 2, 3}));
    // Two values for three frequencies and None end in the same size error, with an empty vector
    // as the result.
    for (const char* wrong : {"[1, 2]", "None"}) {
        EXPECT_TRUE(parse_medium_permittivity(eval(wrong).borrow(), f).empty());
        EXPECT_EQ(take_error(), "RuntimeError: Arguments 'frequency' and 'medium' must have the same size.");
    }
    PyRef medium = eval("__import__('solvane').ConstantMedium(permittivity=2.0, conductivity=1.0)");
    auto values = parse_medium_permittivity(medium.borrow(), f);
    ASSERT_EQ(values.size(), 3u);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The expected value is the real part of the model's own component (0, 0) at that
        // frequency, compared exactly.
        PyRef component(PyObject_CallMethod(medium.borrow(), "eps_comp", "iid", 0, 0, f[i]));
        EXPECT_EQ(values[i], PyComplex_RealAsDouble(component.borrow()));
    }
    parse_medium_permittivity(eval("object()").borrow(), f);
    EXPECT_EQ(take_error().rfind("TypeError: Unable to get 'eps_comp' from medium object.", 0), 0u);
}

TEST_F(FrameMediaArgs, RealSequence) {
    // A single number is accepted as a sequence of one.
    EXPECT_EQ(parse_real_sequence(eval("3").borrow(), "x", true), std::vector<double>{3});
    EXPECT_EQ(parse_real_sequence(eval("__import__('numpy').array([1.5])").borrow(), "x", true), std::vector<double>{1.5});
    parse_real_sequence(eval("2j").borrow(), "x", true);
    EXPECT_EQ(take_error(), "RuntimeError: Unable to get value from 'x'.");
}

}  // namespace
}  // namespace veltrix::test_media_args
