// The mask expression parser: the grammar's worked examples, operand grouping, layer names, error
// messages with their positions, numbers read independently of the C locale, and the limits on
// numbers and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/comma_locale.hpp"
#include "core/error_handler.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_parser.hpp"
#include "layout/mask_spec.hpp"
#include "layout/technology.hpp"
#include "mask_test_support.hpp"

namespace tessel::test_mask_parser {
namespace {

using namespace mask_test_support;

std::shared_ptr<Technology> named_layers() {
    auto technology = std::make_shared<Technology>();
    technology->name = "Test";
    auto add = [&](const std::string& name, Layer layer) {
        technology->layers[name] = std::make_shared<LayerSpec>(layer, name, Color{}, LayerPattern::solid);
    };
    add("WG_CORE", {2, 0});
    add("SLAB", {3, 0});
    add("WG_CLAD", {1, 0});
    add("A\\'B", {7, 7});
    add("with space", {8, 0});
    return technology;
}

std::shared_ptr<MaskSpec> parse(const std::string& text, const Technology* technology = nullptr) {
    ErrorHandler errors;
    auto spec = MaskSpec::parse(text, technology, errors);
    EXPECT_TRUE(spec) << text << ": " << errors.message;
    EXPECT_EQ(errors.level, 0) << text;
    return spec;
}

std::string parse_error(const std::string& text, const Technology* technology = nullptr) {
    ErrorHandler errors;
    EXPECT_EQ(MaskSpec::parse(text, technology, errors), nullptr) << text;
    EXPECT_TRUE(errors.warnings.empty());
    return errors.message;
}

std::string failed_at(const std::string& text, std::size_t position) {
    return "Failed parsing expression <" + text + "> at position " + std::to_string(position) + ".";
}

std::vector<Layer> layers_of(const std::vector<MaskSpec>& list) {
    std::vector<Layer> result;
    for (const MaskSpec& m : list) result.push_back(m.layer);
    return result;
}

TEST(MaskParser, TextsThatDenoteTheFullBounds) {
    for (const char* text : {"", "   ", " \t\r\n", "()", "(())", " ( ( ) ) ", "() + ()"}) {
        SCOPED_TRACE(text);
        auto spec = parse(text);
        ASSERT_TRUE(spec);
        EXPECT_TRUE(*spec == MaskSpec());
        EXPECT_FALSE(spec->has_operands());
    }
}

TEST(MaskParser, WorkedExamples) {
    struct Case {
        const char* text;
        MaskSpec expected;
    };
    const MaskSpec dilated_moved = MaskSpec::layer_mask({1, 0}, 10000, Vector2i{{100000, 200000}});
    const Case cases[] = {
        {"(1,0)", layer(1)},
        {" ( 1 , 0 ) ", layer(1)},
        {"(4294967295, 12)", layer(4294967295u, 12)},
        // Prefix "-" binds tighter than "*".
        {"-(0, 0) * (10, 0)", node({node({MaskSpec()}, {layer(0)}, boolean_difference)}, {layer(10)},
                                   boolean_intersection)},
        {"(1, 0) + (2, 0) * (3, 0)", node({layer(1), node({layer(2)}, {layer(3)}, boolean_intersection)}, {},
                                          boolean_union)},
        {"(1, 0) ^ (2, 0) + (3, 0)", node({layer(1)}, {layer(2), layer(3)}, boolean_symmetric_difference)},
        {"(1, 0)**0.1@(1, 2)", dilated_moved},
        {"(1, 0)@(1, 2)**0.1", dilated_moved},
        {"(1, 0) * * 0.1", MaskSpec::layer_mask({1, 0}, 10000)},
        {"(1, 0) ** (-0.1)", MaskSpec::layer_mask({1, 0}, -10000)},
        {"(1, 0) ** -0.1", MaskSpec::layer_mask({1, 0}, -10000)},
        {"(1, 0) ** ( -1e-1 )", MaskSpec::layer_mask({1, 0}, -10000)},
        {"(1, 0)@((0.5), -2)", MaskSpec::layer_mask({1, 0}, 0, Vector2i{{50000, -200000}})},
        // Hexadecimal floats, as C reads them: 0x1p-3 is 0.125 and 0x1.8p1 is 3.
        {"(1, 0)**0x1p-3", MaskSpec::layer_mask({1, 0}, 12500)},
        {"(1,0)@(0x1.8p1, -1e-1)", MaskSpec::layer_mask({1, 0}, 0, Vector2i{{300000, -10000}})},
        // Lengths round to the nearest unit, halves away from zero.
        {"(1, 0)**0.000005", MaskSpec::layer_mask({1, 0}, 1)},
        {"(1, 0)**-0.000015", MaskSpec::layer_mask({1, 0}, -2)},
        {"(1, 0)**1e-400", layer(1)},  // underflows to 0
        {"-(1, 0)", node({MaskSpec()}, {layer(1)}, boolean_difference)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto spec = parse(c.text);
        ASSERT_TRUE(spec);
        EXPECT_TRUE(*spec == c.expected) << spec->to_string(true) << " vs " << c.expected.to_string(true);
    }
}

TEST(MaskParser, OperandGrouping) {
    // Differences chain into one subtrahend list.
    auto chain = parse("(1, 0) - (2, 0) - (3, 0)");
    EXPECT_EQ(chain->operation, boolean_difference);
    EXPECT_EQ(layers_of(chain->operand1), (std::vector<Layer>{{1, 0}}));
    EXPECT_EQ(layers_of(chain->operand2), (std::vector<Layer>{{2, 0}, {3, 0}}));
    // Unions flatten and keep the written order.
    auto flat = parse("(3, 0) + ((1, 0) + (2, 0))");
    EXPECT_EQ(layers_of(flat->operand1), (std::vector<Layer>{{3, 0}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(flat->operand2.empty());
    // A parenthesised union becomes the operand list of an intersection.
    auto product = parse("((1, 0) + (2, 0)) * (3, 0)");
    EXPECT_EQ(product->operation, boolean_intersection);
    EXPECT_EQ(layers_of(product->operand1), (std::vector<Layer>{{1, 0}, {2, 0}}));
    EXPECT_EQ(layers_of(product->operand2), (std::vector<Layer>{{3, 0}}));
    // An inner erosion under a dilation stays its own node.
    auto kept = parse("((1, 0)**-0.1)**0.1");
    EXPECT_FALSE(kept->is_layer());
    EXPECT_EQ(kept->operation, boolean_union);
    EXPECT_EQ(kept->dilation, 10000);
    ASSERT_EQ(kept->operand1.size(), 1u);
    EXPECT_TRUE(kept->operand1[0] == MaskSpec::layer_mask({1, 0}, -10000));
    // A dilated or moved operand is kept whole inside a union.
    auto whole = parse("(1, 0) + ((2, 0) + (3, 0))**0.1");
    ASSERT_EQ(whole->operand1.size(), 2u);
    EXPECT_EQ(whole->operand1[1].dilation, 10000);
    EXPECT_EQ(layers_of(whole->operand1[1].operand1), (std::vector<Layer>{{2, 0}, {3, 0}}));
}

TEST(MaskParser, ExpressionTextsReadBack) {
    // The expression text of a parsed mask is the text it came from, for texts in that form.
    for (const char* text : {"(1, 0)", "(1, 0)**0.1@(1, 2)", "() - (0, 0)", "((1, 0) + (2, 0)) * (3, 0)",
                             "((1, 0) + (2, 0))**(-0.1)", "(1, 0) - ((2, 0) + (3, 0))", "(5, 0) + (3, 0) + (1, 0)",
                             "((1, 0) ^ ((2, 0) * (4, 1)))@(-0.0025, 3)", "(() - (0, 0)) * (10, 0)"}) {
        SCOPED_TRACE(text);
        auto spec = parse(text);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->to_string(false), text);
    }
}

TEST(MaskParser, LayerNames) {
    const auto technology = named_layers();
    auto spec = parse("('SLAB' - 'WG_CORE') * (9, 10)", technology.get());
    ASSERT_TRUE(spec);
    EXPECT_TRUE(*spec == node({node({layer(3)}, {layer(2)}, boolean_difference)}, {layer(9, 10)}, boolean_intersection));
    auto eroded = parse("('WG_CORE' + \"WG_CLAD\") ** -0.1", technology.get());
    EXPECT_TRUE(*eroded == node({layer(2), layer(1)}, {}, boolean_union, -10000));
    // A backslash keeps the quote after it in the name, and both characters belong to the name;
    // blanks inside quotes belong to the name too.
    EXPECT_TRUE(*parse("'A\\'B'", technology.get()) == layer(7, 7));
    EXPECT_TRUE(*parse(" 'with space' ", technology.get()) == layer(8));
}

TEST(MaskParser, ErrorsAndTheirPositions) {
    const auto technology = named_layers();
    struct Case {
        std::string text;
        const Technology* technology;
        std::string message;
    };
    const Case cases[] = {
        {"(0, 0) +", nullptr, failed_at("(0, 0) +", 8)},
        {"(0, 0", nullptr, failed_at("(0, 0", 1)},
        {"(0, 0) $", nullptr, failed_at("(0, 0) $", 8)},
        {"(1.5, 0)", nullptr, failed_at("(1.5, 0)", 1)},
        {"(-1, 0)", nullptr, failed_at("(-1, 0)", 1)},
        {"(1, 0)**0.1**0.1", nullptr, failed_at("(1, 0)**0.1**0.1", 12)},
        {"--(1, 0)", nullptr, failed_at("--(1, 0)", 1)},
        {"  $", nullptr, failed_at("  $", 3)},
        // Only the first message is kept: the layer name's, not the parse failure's.
        {"'MISSING' + (1, 0)", technology.get(), "LayerSpec name 'MISSING' not found in technology 'Test'."},
        {"'WG_CORE' + 'NOPE'", technology.get(), "LayerSpec name 'NOPE' not found in technology 'Test'."},
        {"'WG_CORE", technology.get(), failed_at("'WG_CORE", 1)},
        {"'WG_CORE\\'", technology.get(), failed_at("'WG_CORE\\'", 1)},
        {"'WG_CORE'", nullptr, "Technology must be provided to parse layer name 'WG_CORE'."},
        // Layer numbers beyond 32 bits are refused, not wrapped.
        {"(4294967296, 0)", nullptr, failed_at("(4294967296, 0)", 1)},
        {"(1, 99999999999999999999999)", nullptr, failed_at("(1, 99999999999999999999999)", 1)},
        // Numbers that are not finite, or lengths beyond the int64 range, are not numbers.
        {"(1, 0)**inf", nullptr, failed_at("(1, 0)**inf", 7)},
        {"(1, 0)**nan", nullptr, failed_at("(1, 0)**nan", 7)},
        {"(1, 0)**1e999", nullptr, failed_at("(1, 0)**1e999", 7)},
        {"(1, 0)**1e300", nullptr, failed_at("(1, 0)**1e300", 7)},
        {"(1, 0)@(INFINITY, 0)", nullptr, failed_at("(1, 0)@(INFINITY, 0)", 7)},
        {"(1, 0)**", nullptr, failed_at("(1, 0)**", 7)},
        // A NUL byte is no token.
        {std::string("(1, 0)\0", 7), nullptr, failed_at(std::string("(1, 0)\0", 7), 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text, c.technology), c.message);
    }
}

TEST(MaskParser, ParseStateKeepsTheRootAfterAFailure) {
    MaskExpressionParser parser("(1, 0) + $", nullptr);
    EXPECT_TRUE(parser.errors().has_error());
    ASSERT_TRUE(parser.root());
    EXPECT_TRUE(parser.root()->to_mask_spec() == layer(1));
    MaskExpressionParser empty("", nullptr);
    EXPECT_EQ(empty.errors().level, 0);
    EXPECT_TRUE(empty.root()->to_mask_spec() == MaskSpec());
}

TEST(MaskParser, NumbersIgnoreTheCLocale) {
    test_support::CommaLocale comma_locale;
    if (!comma_locale.installed()) GTEST_SKIP() << test_support::comma_locale_missing;
    auto spec = parse("(1, 0)**0.25@(1.5, -0.5)");
    comma_locale.restore();
    ASSERT_TRUE(spec);
    EXPECT_TRUE(*spec == MaskSpec::layer_mask({1, 0}, 25000, Vector2i{{150000, -50000}}));
}

TEST(MaskParser, NestingIsBounded) {
    auto wrapped = [](int count) {
        return std::string(std::size_t(count), '(') + "(1, 0)" + std::string(std::size_t(count), ')');
    };
    EXPECT_TRUE(*parse(wrapped(mask_nesting_limit)) == layer(1));
    const std::string too_deep = wrapped(mask_nesting_limit + 1);
    EXPECT_EQ(parse_error(too_deep), failed_at(too_deep, 1));

    // Each intersection nests the masks one level deeper; the operator that would pass the limit
    // is where parsing stops.
    auto intersections = [](int count) {
        std::string text = "(1, 0)";
        for (int i = 0; i < count; ++i) text += " * (2, 0)";
        return text;
    };
    auto deepest = parse(intersections(mask_nesting_limit - 1));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->nesting_depth(), mask_nesting_limit);
    const std::string refused = intersections(mask_nesting_limit);
    EXPECT_EQ(parse_error(refused), failed_at(refused, refused.rfind(" * ") + 2));

    // Unions and differences stay flat however long they are.
    std::string sum = "(0, 0)";
    std::string difference = "(0, 0)";
    for (int i = 1; i < 2000; ++i) {
        sum += " + (" + std::to_string(i) + ", 0)";
        difference += " - (" + std::to_string(i) + ", 0)";
    }
    auto flat = parse(sum);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->operand1.size(), 2000u);
    EXPECT_EQ(flat->nesting_depth(), 2);
    auto subtracted = parse(difference);
    ASSERT_TRUE(subtracted);
    EXPECT_EQ(subtracted->operand2.size(), 1999u);
    EXPECT_EQ(subtracted->nesting_depth(), 2);
}

}  // namespace
}  // namespace tessel::test_mask_parser
