// Parametric expressions: evaluation order, name binding, failures, addresses, copies, text forms
// and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"

namespace tessel::test_expression {
namespace {

// Parameter u; a = 2, b = u^(a - 1), c = a * b.
Expression chain_example() {
    Expression e({"u"});
    // Order matters: a formula can refer to the parameters and to entries added before it, so b
    // needs a, and c needs both. The result is handed out uncompiled.
    e.add_expression("a", 2.0);
    e.add_expression("b", "u^(a - 1)");
    e.add_expression("c", "a * b");
    return e;
}

bool compiles(Expression& e) {
    ErrorHandler errors;
    bool ok = e.compile(errors);
    // Besides returning the result, this checks that it agrees with the error handler: a failure
    // has to leave an error there, and a success must leave none.
    EXPECT_EQ(ok, !errors.has_error()) << errors.message;
    return ok;
}

TEST(Expression, EvaluatesEntriesInOrder) {
    Expression e = chain_example();
    EXPECT_EQ(e.store_type, StoreType::Expression);
    ASSERT_TRUE(compiles(e));
    ASSERT_TRUE(e.evaluate(3));
    // With u = 3, b is 3^(2 - 1) = 3 and c is 2 * 3 = 6. The parameter itself is not among the
    // values.
    EXPECT_EQ(e.values(), (std::vector<double>{2, 3, 6}));
    ASSERT_TRUE(e.evaluate(std::vector<double>{5}));
    EXPECT_EQ(e.values(), (std::vector<double>{2, 5, 10}));
}

TEST(Expression, EvaluateChecksTheParameterCount) {
    // No parameters: the one-value form refuses, the list form with no values recomputes.
    Expression none;
    none.add_expression("r", "1 + 1");
    ASSERT_TRUE(compiles(none));
    EXPECT_FALSE(none.evaluate(1));
    // Compiling computes nothing: the formula still shows 0 until the first accepted evaluation.
    EXPECT_EQ(none.values(), std::vector<double>{0});
    EXPECT_TRUE(none.evaluate(nullptr, 0));
    EXPECT_EQ(none.values(), std::vector<double>{2});

    // One parameter and nothing else: the value is stored and there is nothing to report.
    Expression alone({"t"});
    ASSERT_TRUE(compiles(alone));
    EXPECT_TRUE(alone.evaluate(4));
    EXPECT_TRUE(alone.values().empty());
    // Parameters come first in the numbering of value_at, so index 0 reaches the stored parameter
    // although values() is empty.
    EXPECT_EQ(*alone.value_at(0), 4);

    // Two parameters: wrong counts change nothing.
    Expression two({"x", "y"});
    two.add_expression("r", "x - y");
    ASSERT_TRUE(compiles(two));
    ASSERT_TRUE(two.evaluate({5.0, 3.0}));
    EXPECT_FALSE(two.evaluate(1));
    EXPECT_FALSE(two.evaluate(std::vector<double>{1}));
    EXPECT_FALSE(two.evaluate(std::vector<double>{1, 2, 3}));
    // The refused calls must not have stored even the first of their values; both parameters and
    // the result are still those of the last good call.
    EXPECT_EQ(*two.value_at(0), 5);
    EXPECT_EQ(*two.value_at(1), 3);
    EXPECT_EQ(two.values(), std::vector<double>{2});
}

// Evaluations into buffers of their own read the trees and the numbers, and leave the entries as
// they are: threads each evaluating into their own buffer, while one evaluates in place, all get
// their own results.
TEST(Expression, EvaluatesIntoValuesOfItsOwn) {
    Expression e = chain_example();
    ASSERT_TRUE(compiles(e));
    ASSERT_TRUE(e.evaluate(7));
    // The buffer has one slot for each parameter and then one for each entry, here u, a, b, c. It
    // also brings along plain numbers such as a = 2.
    std::vector<double> values = e.evaluation_values();
    EXPECT_EQ(values, (std::vector<double>{7, 2, 7, 14}));
    const double u = 3;
    // Only a bare pointer is passed, so the caller has to provide enough slots; evaluation_values
    // gives a buffer of the right size. The parameter count is still checked, as the refused call
    // below shows.
    ASSERT_TRUE(e.evaluate_in(&u, 1, values.data()));
    EXPECT_EQ(values, (std::vector<double>{3, 2, 3, 6}));
    EXPECT_EQ(e.values(), (std::vector<double>{2, 7, 14}));
    EXPECT_FALSE(e.evaluate_in(nullptr, 0, values.data()));
    EXPECT_EQ(values, (std::vector<double>{3, 2, 3, 6}));

    // One counter per thread, so no two threads write to the same element. They are plain ints
    // because vector<bool> packs its elements, and neighbours could not be written at the same
    // time.
    std::vector<int> wrong(3, 0);
    std::vector<std::vector<double>> buffers(3, e.evaluation_values());
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The
        // reference to the buffer is bound here, while the thread is being created, not later when
        // it runs.
        threads.emplace_back([&e, &wrong, &own = buffers[t], t] {
            for (int n = 0; n < 20000; ++n) {
                const double x = t + 1 + n % 5;
                if (t == 0) {
                    // This writes the values kept in the entries themselves, so a single thread
                    // may do it; the others must stay with evaluate_in.
                    e.evaluate(x);  // in place, beside the others
                    continue;
                }
                e.evaluate_in(&x, 1, own.data());
                // Slot 3 is c = a * b, which is 2 * x here. In thread 1, x runs through 2 to 6, so
                // the wanted result keeps changing and a number from another thread would mostly
                // show up.
                wrong[t] += own[3] != 2 * x;
            }
        });
    }
    // The counters may only be read once the threads have ended, and the buffers and the
    // expression have to live until then.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0}));
}

TEST(Expression, NamesBindToTheEarliestEntry) {
    Expression e({"a"});
    e.add_expression("a", 7.0);          // same name as the parameter: hidden from later formulas
    e.add_expression("y", 1.0);
    e.add_expression("y", 2.0);          // later duplicate: never referred to
    e.add_expression("pi", 3.0);         // hides the built-in constant
    e.add_expression("r", "a * 10 + y + pi");
    e.add_expression("empty", "");       // behaves as the number 0
    ASSERT_TRUE(compiles(e));
    ASSERT_TRUE(e.evaluate(2));
    // r is 2 * 10 + 1 + 3 = 24: a is the parameter and not the entry holding 7, y is the first of
    // the two, and pi is the entry with 3.
    EXPECT_EQ(e.values(), (std::vector<double>{7, 1, 2, 3, 24, 0}));
    ASSERT_TRUE(e.evaluate(-1));
    EXPECT_EQ(e.values(), (std::vector<double>{7, 1, 2, 3, -6, 0}));

    Expression call;
    call.add_expression("pi", 3.0);
    call.add_expression("t", "pi()");
    ErrorHandler errors;
    // An entry named pi acts as a variable, and a variable cannot be called, so the brackets that
    // the built-in constant accepts are an error here.
    EXPECT_FALSE(call.compile(errors));
    EXPECT_EQ(errors.message, "Compilation error near position 3 in expression \"pi()\".");
}

TEST(Expression, FailedCompilationKeepsEarlierEntries) {
    Expression e({"x"});
    e.add_expression("a", "x + 1");
    e.add_expression("b", "x +/ 2");
    e.add_expression("c", "a * 2");
    ErrorHandler errors;
    EXPECT_FALSE(e.compile(errors));
    EXPECT_EQ(errors.level, ErrorHandler::error_level);
    EXPECT_EQ(errors.message, "Compilation error near position 4 in expression \"x +/ 2\".");
    EXPECT_TRUE(e.compiled);
    // Entry 0 is the parameter x, so a sits at 1, the failing b at 2 and c at 3. Compilation stops
    // at b, which leaves c without a tree although its own formula is valid.
    EXPECT_NE(e.entries[1].tree, nullptr);
    EXPECT_EQ(e.entries[2].tree, nullptr);
    EXPECT_EQ(e.entries[3].tree, nullptr);

    ASSERT_TRUE(e.evaluate(1));
    // Evaluation still works on what was compiled: a is 1 + 1 = 2, while b and c have no tree and
    // keep their 0.
    EXPECT_EQ(e.values(), (std::vector<double>{2, 0, 0}));

    // Compiled, even though it failed: entries can no longer be added.
    e.add_expression("d", "1");
    e.add_expression("d", 1.0);
    EXPECT_EQ(e.entries.size(), 4u);

    // A retry fails again at the same entry.
    ErrorHandler again;
    EXPECT_FALSE(e.compile(again));
    EXPECT_EQ(again.message, errors.message);
}

TEST(Expression, NestingBoundFailsWithThePositionMessage) {
    std::string text = std::string(expression_max_nesting + 1, '(') + "x" + std::string(expression_max_nesting + 1, ')');
    Expression e({"x"});
    e.add_expression("r", text);
    ErrorHandler errors;
    EXPECT_FALSE(e.compile(errors));
    // The text opens one bracket more than allowed, and that last opening bracket is the one
    // reported. The message quotes the formula in full, however long it is.
    EXPECT_EQ(errors.message, "Compilation error near position " + std::to_string(expression_max_nesting + 1) +
                                  " in expression \"" + text + "\".");
}

TEST(Expression, ValueAtWrapsFloorModulo) {
    Expression e({"x"});
    e.add_expression("a", "x * 2");
    e.add_expression("b", "x * 3");
    ASSERT_TRUE(compiles(e));
    const int64_t count = 3;
    struct Case {
        int64_t index;
        std::size_t entry;
    };
    // The index wraps around the three entries x, a and b, and the result is never negative: -4
    // becomes 2, and -7 becomes -7 + 9 = 2. The smallest 64-bit value cannot be negated without
    // overflow, so it tests that the wrapping does without that; it leaves remainder 1.
    const Case cases[] = {{0, 0},         {2, 2},         {count, 0},    {-1, 2},
                          {-count, 0},    {-count - 1, 2}, {7, 1},        {-7, 2},
                          {std::numeric_limits<int64_t>::min(), 1}, {std::numeric_limits<int64_t>::max(), 1}};
    for (const Case& c : cases) EXPECT_EQ(e.value_at(c.index), &e.entries[c.entry].value) << c.index;

    // The address keeps showing each new result.
    const double* last = e.value_at(-1);
    ASSERT_TRUE(e.evaluate(2));
    EXPECT_EQ(*last, 6);
    ASSERT_TRUE(e.evaluate(5));
    EXPECT_EQ(*last, 15);

    // With no entries there is nothing to wrap around, and a remainder by zero would be undefined,
    // so the answer is null.
    EXPECT_EQ(Expression().value_at(0), nullptr);
    EXPECT_EQ(Expression().value_at(-1), nullptr);
}

TEST(Expression, TextForms) {
    struct Case {
        std::vector<std::string> parameters;
        std::function<void(Expression&)> fill;
        std::string repr;
        std::string text;
    };
    // A single parameter or entry is written bare, while several are put in square brackets. An
    // empty formula is written as the number 0. Numbers are cut to six significant digits, 1234567
    // to 1.23457e+06, so the text cannot be relied on to restore the exact value.
    const Case cases[] = {
        {{"u"},
         [](Expression& e) {
             e.add_expression("a", 2.0);
             e.add_expression("b", "u^(a - 1)");
             e.add_expression("c", "a * b");
         },
         R"~(Expression(parameter=u, expression=[("a", 2), ("b", "u^(a - 1)"), ("c", "a * b")]))~",
         "a = 2\nb = u^(a - 1)\nc = a * b"},
        {{"x", "y"},
         [](Expression& e) { e.add_expression("r", "sqrt(x^2 + y^2)"); },
         R"~(Expression(parameter=[x, y], expression=("r", "sqrt(x^2 + y^2)")))~",
         "r = sqrt(x^2 + y^2)"},
        {{"u"}, [](Expression&) {}, "Expression(parameter=u, expression=)", ""},
        {{},
         [](Expression& e) {
             e.add_expression("small", 1e-07);
             e.add_expression("large", 1234567.0);
             e.add_expression("blank", "");
         },
         R"~(Expression(parameter=, expression=[("small", 1e-07), ("large", 1.23457e+06), ("blank", 0)]))~",
         "small = 1e-07\nlarge = 1.23457e+06\nblank = 0"},
    };
    for (const Case& c : cases) {
        Expression e(c.parameters);
        c.fill(e);
        EXPECT_EQ(e.to_string(true), c.repr);
        EXPECT_EQ(e.to_string(false), c.text);
        ASSERT_TRUE(compiles(e));
        EXPECT_EQ(e.to_string(true), c.repr);  // evaluation state takes no part
    }
}

TEST(Expression, CopyIsCompiledAndIndependent) {
    Expression source = chain_example();
    BaseType::add_gds_property(source.properties, 1, "tag");
    std::string source_id = source.id();
    // The source is never compiled; the copy compiles itself.
    std::shared_ptr<Expression> copy = Expression::copy(source);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->compiled);
    EXPECT_FALSE(source.compiled);
    // Equal although only the copy is compiled: trees and the compiled flag take no part in the
    // comparison.
    EXPECT_EQ(*copy, source);
    EXPECT_NE(copy->id(), source_id);
    ASSERT_TRUE(copy->properties);
    // Different addresses with equal contents: the properties were duplicated, so the two objects
    // do not share them.
    EXPECT_NE(copy->properties.get(), source.properties.get());
    EXPECT_EQ(*copy->properties, *source.properties);
    EXPECT_EQ(copy->python_object, nullptr);

    // The copy's trees read the copy's own values.
    ASSERT_TRUE(compiles(source));
    ASSERT_TRUE(source.evaluate(3));
    ASSERT_TRUE(copy->evaluate(4));
    EXPECT_EQ(source.values(), (std::vector<double>{2, 3, 6}));
    EXPECT_EQ(copy->values(), (std::vector<double>{2, 4, 8}));
    Expression second(*copy);
    EXPECT_EQ(second.values(), copy->values());  // values are copied as they stand
    // Evaluating the second copy must leave the first as it was, which holds only if its trees
    // were bound to its own entries and not to those it was copied from.
    ASSERT_TRUE(second.evaluate(5));
    EXPECT_EQ(copy->values(), (std::vector<double>{2, 4, 8}));
    EXPECT_EQ(second.values(), (std::vector<double>{2, 5, 10}));
}

TEST(Expression, MoveKeepsTreesAndValueAddresses) {
    Expression source = chain_example();
    ASSERT_TRUE(compiles(source));
    // This address points into the entries of the source. The compiled trees read values by
    // address too, so a move has to hand over the same storage; entries placed elsewhere would
    // leave the trees reading the old ones.
    const double* last = source.value_at(-1);
    Expression moved(std::move(source));
    EXPECT_TRUE(moved.compiled);
    ASSERT_TRUE(moved.evaluate(3));
    EXPECT_EQ(*last, 6);
    EXPECT_EQ(moved.value_at(-1), last);
    EXPECT_TRUE(source.entries.empty());
    EXPECT_EQ(source.parameter_count, 0u);
    // The parameter count is cleared together with the entries. Were it still 1, this call would
    // accept a value with no entry to store it in.
    EXPECT_FALSE(source.evaluate(1));
}

TEST(Expression, CopyDropsCompilationErrors) {
    Expression source({"x"});
    source.add_expression("a", "x + 1");
    source.add_expression("b", "nope");
    source.add_expression("c", "a");
    Expression copy(source);
    EXPECT_TRUE(copy.compiled);
    ASSERT_TRUE(copy.evaluate(1));
    // Copying compiles but has no error handler to report to, so the unknown name shows only in
    // the values: a is 1 + 1 = 2, b failed, and c was not reached.
    EXPECT_EQ(copy.values(), (std::vector<double>{2, 0, 0}));
    // Ignored, because the copy counts as compiled even though its compilation failed.
    copy.add_expression("d", 1.0);
    EXPECT_EQ(copy.entries.size(), 4u);
}

TEST(Expression, Equality) {
    auto make = [](std::vector<std::string> parameters, std::vector<std::pair<std::string, std::string>> formulas,
                   std::vector<std::pair<std::string, double>> numbers = {}) {
        Expression e(parameters);
        // Formulas go in before numbers, whatever the order of the arguments at the call, so a
        // case needing a number ahead of a formula cannot be built with this helper.
        for (auto& [name, text] : formulas) e.add_expression(name, text);
        for (auto& [name, value] : numbers) e.add_expression(name, value);
        return e;
    };
    struct Case {
        const char* what;
        Expression a;
        Expression b;
        bool equal;
    };
    // Formulas are compared as text, so spacing counts and so does a renamed parameter, even where
    // the results would be the same. A number and a formula differ even if both give 1.
    Case cases[] = {
        {"same text", make({"u"}, {{"r", "2 * u"}}), make({"u"}, {{"r", "2 * u"}}), true},
        {"spacing differs", make({"u"}, {{"r", "2 * u"}}), make({"u"}, {{"r", "2*u"}}), false},
        {"parameter renamed", make({"v"}, {{"r", "2 * v"}}), make({"u"}, {{"r", "2 * u"}}), false},
        {"entry renamed", make({"u"}, {{"r", "u"}}), make({"u"}, {{"s", "u"}}), false},
        {"same number", make({"u"}, {}, {{"a", 1}}), make({"u"}, {}, {{"a", 1.0}}), true},
        {"other number", make({"u"}, {}, {{"a", 1}}), make({"u"}, {}, {{"a", 2}}), false},
        {"number against formula", make({"u"}, {}, {{"a", 1}}), make({"u"}, {{"a", "1"}}), false},
        {"more parameters", make({"u"}, {{"r", "u"}}), make({"u", "v"}, {{"r", "u"}}), false},
        {"more entries", make({"u"}, {{"r", "u"}}), make({"u"}, {{"r", "u"}, {"s", "u"}}), false},
        {"no entries", make({}, {}), make({}, {}), true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }

    // Computed values, parameter values and properties take no part.
    Expression evaluated = make({"u"}, {{"r", "2 * u"}});
    ASSERT_TRUE(compiles(evaluated));
    ASSERT_TRUE(evaluated.evaluate(9));
    BaseType::add_gds_property(evaluated.properties, 1, "tag");
    EXPECT_EQ(evaluated, make({"u"}, {{"r", "2 * u"}}));

    // A NaN number makes two expressions unequal, but an object is equal to itself.
    Expression with_nan = make({"u"}, {}, {{"a", std::numeric_limits<double>::quiet_NaN()}});
    // NaN is unequal to itself, so comparing the entries alone would fail here. The object is
    // equal to itself only because identity is enough, and its copy, which has no such way out, is
    // unequal.
    EXPECT_EQ(with_nan, with_nan);
    EXPECT_NE(with_nan, Expression(with_nan));
}

}  // namespace
}  // namespace tessel::test_expression
