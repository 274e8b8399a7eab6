// The mask expression language: a recursive-descent parser that turns texts such as
// "-(0, 0) * (10, 0)" or "('WG_CORE' + 'WG_CLAD') ** -0.1" into an expression tree, and the
// evaluation of that tree into a mask specification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "geometry/boolean_operation.hpp"
#include "layout/mask_spec.hpp"

namespace tessel {

class Technology;

// A node of a parsed expression; it owns its children. `depth` bounds the nesting depth of the
// mask the node evaluates to, and `term_depth` that of the masks it adds to an enclosing union
// (the mask itself, or its operands when it is a plain union), so that the parser can refuse
// expressions whose masks would be nested too deeply before evaluating anything.
class MaskExpression {
public:
    MaskExpression(const MaskExpression&) = delete;
    MaskExpression& operator=(const MaskExpression&) = delete;
    virtual ~MaskExpression() = default;
    virtual MaskSpec to_mask_spec() const = 0;

    int depth = 1;
    int term_depth = 1;

protected:
    MaskExpression() = default;
};

// The full bounds.
class BoundsExpression : public MaskExpression {
public:
    MaskSpec to_mask_spec() const override;
};

class LayerExpression : public MaskExpression {
public:
    explicit LayerExpression(const Layer& l) : layer(l) {}
    MaskSpec to_mask_spec() const override;
    Layer layer;
};

// The child dilated by `value` grid units (eroded when negative).
class DilationExpression : public MaskExpression {
public:
    DilationExpression(std::unique_ptr<MaskExpression> c, int64_t v);
    MaskSpec to_mask_spec() const override;
    std::unique_ptr<MaskExpression> child;
    int64_t value;
};

// The child moved by `offset` grid units.
class TranslationExpression : public MaskExpression {
public:
    TranslationExpression(std::unique_ptr<MaskExpression> c, const Vector2i& o);
    MaskSpec to_mask_spec() const override;
    std::unique_ptr<MaskExpression> child;
    Vector2i offset;
};

// left operation right. Chains of two-operand operators nest to the left as long as the text is
// long, so the left spine is evaluated and released without recursion.
class OperationExpression : public MaskExpression {
public:
    OperationExpression(BooleanOperation op, std::unique_ptr<MaskExpression> l, std::unique_ptr<MaskExpression> r);
    ~OperationExpression() override;
    MaskSpec to_mask_spec() const override;
    // Adds a child's mask to an operand list, flattening plain unions (`MaskSpec::append_union_terms`).
    static void append_operand(MaskSpec spec, std::vector<MaskSpec>& list);

    BooleanOperation operation;
    std::unique_ptr<MaskExpression> left;
    std::unique_ptr<MaskExpression> right;

private:
    // This node's mask from the masks of its two children.
    MaskSpec combine(MaskSpec left_mask, MaskSpec right_mask) const;
};

// One parse of one text, done by the constructor. Afterwards `errors()` holds nothing (success,
// `root()` set) or one error: a layer name that cannot be resolved, or "Failed parsing expression
// <text> at position N." with N the 1-based byte position where parsing stopped.
//
// The language is independent of the C locale: numbers are read as C's strtod reads them in the
// "C" locale (signs, decimals, exponents, hexadecimal floats), except that numbers that are not
// finite or do not fit a length are not numbers here; layer and datatype numbers above 4294967295
// are not numbers either. Parentheses nest at most `mask_nesting_limit` deep, and expressions whose
// masks would nest deeper than that are refused where the offending operator stands.
class MaskExpressionParser {
public:
    MaskExpressionParser(std::string_view text, const Technology* technology);

    const std::unique_ptr<MaskExpression>& root() const { return root_; }
    const ErrorHandler& errors() const { return errors_; }

private:
    using Node = std::unique_ptr<MaskExpression>;

    void skip_whitespace();
    bool at_end();
    // Skips whitespace, then consumes `c` when it is next.
    bool match_char(char c);
    bool read_integer(uint32_t& value);
    // A real number or one in parentheses, as grid units.
    bool read_length(int64_t& units);
    bool read_pair(Vector2i& units);

    Node parse_symmetric_difference();
    Node parse_sum();
    Node parse_product();
    Node parse_unary();
    Node parse_operand();
    Node parse_primary();
    Node parse_bounds();
    Node parse_layer_tuple();
    Node parse_layer_name();
    Node parse_parenthesized();
    // The node of `left operation right`; null when its mask would nest too deeply.
    static Node make_operation(BooleanOperation operation, Node& left, Node& right);

    std::string text_;  // NUL-terminated for the number reader; an inner NUL byte is no token
    std::size_t position_ = 0;
    const Technology* technology_;
    Node root_;
    ErrorHandler errors_;
    int parentheses_ = 0;
};

}  // namespace tessel
