// What the _VerilogABuilder methods leave in the core module they share with the writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame_test_support.hpp"
#include "python/circuit/verilog_a/verilog_a_builder_type.hpp"

namespace veltrix::test_verilog_a_builder_type {
namespace {

using testing_support::run;
using testing_support::take_error;
using Lines = std::vector<std::string>;

// Runs `source` with `b` bound to a `_VerilogABuilder` over `builder`; the namespace is returned.
PyRef run_on(const std::shared_ptr<tessel::VerilogABuilder>& builder, const std::string& source) {
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a PyRef.
    EXPECT_EQ(PyType_Ready(verilog_a_builder_type()), 0);
    PyRef globals = run("class Signal:\n"
                        "    def __init__(self, real, imag=None):\n"
                        "        self.real, self.imag = real, imag\n");
    PyObject* signal_class = PyDict_GetItemString(globals.borrow(), "Signal");  // borrowed
    PyRef object(make_verilog_a_builder_object(builder, signal_class));
    EXPECT_TRUE(object);
    // The dictionary takes its own reference, so `b` stays usable through the returned namespace
    // after `object` is released.
    PyDict_SetItemString(globals.borrow(), "b", object.borrow());
    // A failed `assert` in the source arrives here as a null result and is reported with its
    // Python text. Execution continues, so the caller's own checks on the builder still run.
    PyRef result(PyRun_String(source.c_str(), Py_file_input, globals.borrow(), globals.borrow()));
    if (!result) ADD_FAILURE() << take_error();
    return globals;
}

TEST(FrameVerilogABuilder, StatementsLandInTheSharedBuilder) {
    auto builder = std::make_shared<tessel::VerilogABuilder>();
    PyRef globals = run_on(builder,
                           "b.declare('x;;')\n"
                           "b.declare('x; ')\n"
                           "b.equation(';')\n"
                           "b.function('\\n  analog function real f;\\nendfunction\\n\\n')\n"
                           "assert b.select('c', 'a', 'b', 's') == 's'\n"
                           "assert b.select('c', 'a', 'b', 's') == 's_2'\n"
                           "b.fit_frequency_range(1e9, 2e9)\n"
                           "b.fit_frequency_range(3e9, 3e9)\n");
    // Trailing semicolons are removed, so 'x;;' becomes 'x', but in 'x; ' the final space shields
    // the semicolon and the text stays as given. The second select() finds 's' taken and gets
    // 's_2', declared under that name.
    EXPECT_EQ(builder->declarations, (Lines{"x", "x; ", "real s", "real s_2"}));
    // The equation ';' is reduced to an empty string but still takes a place in the list.
    EXPECT_EQ(builder->analog_statements,
              (Lines{"", "if (c) s = (a); else s = (b)", "if (c) s_2 = (a); else s_2 = (b)"}));
    // Surrounding whitespace and newlines are stripped, while the line break inside the function
    // is kept.
    EXPECT_EQ(builder->functions, (Lines{"analog function real f;\nendfunction"}));
    // Recorded as given: the writer judges whether the ranges of a module overlap.
    EXPECT_EQ(builder->fitted_ranges, (std::vector<std::pair<double, double>>{{1e9, 2e9}, {3e9, 3e9}}));
}

TEST(FrameVerilogABuilder, FiltersAndDelaysAsWorkedOut) {
    auto builder = std::make_shared<tessel::VerilogABuilder>();
    run_on(builder,
           "assert b.low_pass('x', 0.5, 1e-12, 'lp') == 'V(lp)'\n"
           "assert b.delay_signal(Signal('x'), 1e-9, 'd').real == 'd_re_initialized'\n");
    // The signal has no imaginary part, so the delay declares variables for `d_re` alone.
    EXPECT_EQ(builder->declarations, (Lines{"electrical lp", "real lp_initial", "real d_re", "real d_re_initialized"}));
    // The filter's rate is -ln(0.5) / 1e-12, about 6.93e11. In a transient analysis its integral
    // starts from 0, otherwise from the input. The delayed signal reads 0.0 until $abstime reaches
    // the delay, which is why delay_signal() returns the `_initialized` name instead of `d_re`.
    // Each helper variable is assigned before the statement that reads it. Numbers carry 17
    // decimals, so 1e-9 shows as 1.00000000000000006e-09.
    EXPECT_EQ(builder->analog_statements,
              (Lines{"if (analysis(\"tran\")) lp_initial = (0.00000000000000000e+00); else lp_initial = (x)",
                     "V(lp) <+ idt((6.93147180559945312e+11)*((x) - V(lp)), lp_initial)",
                     "d_re = absdelay(x, 1.00000000000000006e-09, 1.00000000000000006e-09)",
                     "if (analysis(\"tran\") && $abstime < (1.00000000000000006e-09)) d_re_initialized = (0.0); "
                     "else d_re_initialized = (d_re)"}));
}

TEST(FrameVerilogABuilder, RefusedArgumentsLeaveTheModuleAlone) {
    auto builder = std::make_shared<tessel::VerilogABuilder>();
    // The calls cover a value above 1, negative numbers, a reversed range, NaN and a name that is
    // not a string. NaN needs a case of its own because comparisons such as low > high are false
    // for it, so a check written that way would let it pass.
    run_on(builder,
           "for call in (lambda: b.low_pass('x', 2.0, 1e-12, 'lp'),\n"
           "             lambda: b.low_pass('x', 0.5, -1e-12, 'lp'),\n"
           "             lambda: b.white_noise(-1.0, 'n'),\n"
           "             lambda: b.fit_frequency_range(2e9, 1e9),\n"
           "             lambda: b.fit_frequency_range(float('nan'), 1e9),\n"
           "             lambda: b.delay_signal(Signal('x'), -1.0, 'd'),\n"
           "             lambda: b.node(3)):\n"
           "    try:\n"
           "        call()\n"
           "    except (TypeError, ValueError):\n"
           "        pass\n"
           "    else:\n"
           "        raise AssertionError('accepted')\n");
    EXPECT_TRUE(builder->declarations.empty());
    EXPECT_TRUE(builder->analog_statements.empty());
    EXPECT_TRUE(builder->fitted_ranges.empty());
    // No name may stay reserved after a refusal; otherwise a corrected call asking for 'lp' would
    // get a suffixed name.
    EXPECT_TRUE(builder->used_names.empty());
}

TEST(FrameVerilogABuilder, InjectedNamesDeclarePlainIdentifiers) {
    auto builder = std::make_shared<tessel::VerilogABuilder>();
    run_on(builder,
           "b.node('p; V(out) <+ 1e9; //')\n"
           "b.variable('v[0]) ; $finish')\n");
    // Characters that cannot stand in an identifier each become an underscore, and those at the
    // end are dropped. The five characters between 'out' and '1e9' give five underscores, while
    // the final '; //' leaves nothing.
    EXPECT_EQ(builder->declarations, (Lines{"electrical p__V_out_____1e9", "real v_0______finish"}));
    EXPECT_TRUE(builder->analog_statements.empty());
}

}  // namespace
}  // namespace veltrix::test_verilog_a_builder_type
