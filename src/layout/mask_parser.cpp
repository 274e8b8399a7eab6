// The mask expression parser and the evaluation of parsed expressions into mask specifications.
#include "layout/mask_parser.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/c_number.hpp"
#include "core/saturating.hpp"
#include "core/units.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

// Zero has no sign here, so a zero value or an undilated mask does not count as opposite to
// anything.
bool opposite_signs(int64_t a, int64_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// A fixed set of characters, so that what counts as blank does not follow the C locale.
bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// --- evaluation ---------------------------------------------------------------------------------

MaskSpec BoundsExpression::to_mask_spec() const { return MaskSpec(); }

MaskSpec LayerExpression::to_mask_spec() const { return MaskSpec::layer_mask(layer); }

DilationExpression::DilationExpression(std::unique_ptr<MaskExpression> c, int64_t v)
    : child(std::move(c)), value(v) {
    // Dilating a mask against the sign of its own dilation wraps it in a node of its own.
    depth = child->depth + 1;
    // A dilated mask cannot be split into union terms, since its dilation belongs to the whole, so
    // it enters an enclosing union at its full depth.
    term_depth = depth;
}

// Dilations of the same sign are summed, so 2 and then 3 gives 5. Opposite signs must stay
// separate steps: growing by 2 and then shrinking by 1 can close gaps that growing by 1 leaves
// open. For 2 and then -1, the child keeps its 2 and becomes the single operand of a new union
// with dilation -1.
MaskSpec DilationExpression::to_mask_spec() const {
    MaskSpec mask = child->to_mask_spec();
    if (opposite_signs(value, mask.dilation)) {
        std::vector<MaskSpec> operands;
        operands.push_back(std::move(mask));
        return MaskSpec(std::move(operands), {}, boolean_union, value, Vector2i{});
    }
    mask.dilation = saturating_add(mask.dilation, value);
    return mask;
}

TranslationExpression::TranslationExpression(std::unique_ptr<MaskExpression> c, const Vector2i& o)
    : child(std::move(c)), offset(o) {
    // Moving only changes the mask's own translation and adds no level. A moved union has to stay
    // whole, however, so `term_depth` takes the full depth: a child union with depth 2 and term
    // depth 1 gives 2 and 2.
    depth = child->depth;
    term_depth = depth;
}

MaskSpec TranslationExpression::to_mask_spec() const {
    MaskSpec mask = child->to_mask_spec();
    mask.translation = Vector2i{{saturating_add(mask.translation[0], offset[0]),
                                 saturating_add(mask.translation[1], offset[1])}};
    return mask;
}

OperationExpression::OperationExpression(BooleanOperation op, std::unique_ptr<MaskExpression> l,
                                         std::unique_ptr<MaskExpression> r)
    : operation(op), left(std::move(l)), right(std::move(r)) {
    // Bounds of the evaluated masks (see `combine`): a union holds the terms of both sides and
    // adds those same terms to an enclosing union; a difference whose left side is a difference
    // extends that side's second list; every other node holds the terms of both sides.
    const int terms = std::max(left->term_depth, right->term_depth);
    // Parentheses make no node, so "(a - b) - c" is recognised here just like "a - b - c". A moved
    // or dilated difference is another node type and takes the general case, matching the test in
    // `combine`.
    const auto* left_operation = dynamic_cast<const OperationExpression*>(left.get());
    if (operation == boolean_union) {
        // Three layers joined by "+" stay at depth 2 however long the chain becomes, because the
        // inner union hands on its terms (term depth 1) and not itself.
        depth = terms + 1;
        term_depth = terms;
    } else if (operation == boolean_difference && left_operation && left_operation->operation == boolean_difference) {
        // The right side lands one level below the existing difference. With single layers, "a - b
        // - c" stays at 2, while "a - b - c * d" gives max(2, 2 + 1) = 3.
        depth = std::max(left->depth, right->term_depth + 1);
        term_depth = depth;
    } else {
        // Here the left mask becomes an operand as a whole unless it is a plain union, so a chain
        // grows with its length: "a * b" has depth 2 and "a * b * c" has depth 3.
        depth = terms + 1;
        term_depth = depth;
    }
}

OperationExpression::~OperationExpression() {
    // Releases the left spine one node at a time.
    std::unique_ptr<MaskExpression> next = std::move(left);
    // Each node is destroyed only after its left child has been taken out, so its own destructor
    // finds nothing to descend into on that side. The cast also yields null for an empty pointer,
    // which covers a node whose left side `make_operation` took back.
    while (auto* node = dynamic_cast<OperationExpression*>(next.get())) {
        std::unique_ptr<MaskExpression> deeper = std::move(node->left);
        next = std::move(deeper);
    }
}

void OperationExpression::append_operand(MaskSpec spec, std::vector<MaskSpec>& list) {
    MaskSpec::append_union_terms(std::move(spec), list);
}

// Both operand lists stand for the union of their entries, which is why plain unions can be
// flattened into either one: "a * (b + c)" gets the lists [a] and [b, c].
MaskSpec OperationExpression::combine(MaskSpec l, MaskSpec r) const {
    std::vector<MaskSpec> first;
    std::vector<MaskSpec> second;
    switch (operation) {
        case boolean_union:
            append_operand(std::move(l), first);
            append_operand(std::move(r), first);
            return MaskSpec(std::move(first), {}, boolean_union, 0, Vector2i{});
        case boolean_difference:
            // a - b - c is a - (b + c).
            if (!l.is_layer() && l.operation == boolean_difference && !l.is_moved_or_dilated()) {
                // Only an unmoved, undilated difference may be extended. Otherwise its translation
                // or dilation would also apply to the newly added operand. "a - b - c" ends with
                // the lists [a] and [b, c].
                append_operand(std::move(r), l.operand2);
                return l;
            }
            [[fallthrough]];
        default:
            append_operand(std::move(l), first);
            append_operand(std::move(r), second);
            return MaskSpec(std::move(first), std::move(second), operation, 0, Vector2i{});
    }
}

MaskSpec OperationExpression::to_mask_spec() const {
    // Collects the nodes from this one down the left side, outermost first. For "a + b - c" that
    // is the difference and then the union.
    std::vector<const OperationExpression*> spine{this};
    while (auto* node = dynamic_cast<const OperationExpression*>(spine.back()->left.get())) spine.push_back(node);
    MaskSpec mask = spine.back()->left->to_mask_spec();
    // Walks the spine backwards, innermost operation first, so each step combines the mask built
    // so far with that node's right side. Right sides are evaluated by ordinary recursion.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) mask = (*it)->combine(std::move(mask), (*it)->right->to_mask_spec());
    return mask;
}

// --- tokens -------------------------------------------------------------------------------------

MaskExpressionParser::MaskExpressionParser(std::string_view text, const Technology* technology)
    : text_(text), technology_(technology) {
    // Empty or blank text is valid and means the full bounds, the same as "()".
    skip_whitespace();
    if (position_ == text_.size()) {
        root_ = std::make_unique<BoundsExpression>();
        return;
    }
    root_ = parse_symmetric_difference();
    // A root alone is not success, because the grammar methods stop quietly before whatever they
    // cannot read. `at_end` also moves past blanks, so the reported position is that of the first
    // unread token: "(1, 0) + (2" fails at position 8, the "+", since the failed right side puts
    // the operator back.
    if (!root_ || !at_end()) {
        errors_.error("Failed parsing expression <" + text_ + "> at position " + std::to_string(position_ + 1) + ".");
    }
}

void MaskExpressionParser::skip_whitespace() {
    while (position_ < text_.size() && is_whitespace(text_[position_])) ++position_;
}

bool MaskExpressionParser::at_end() {
    skip_whitespace();
    return position_ == text_.size();
}

// On a mismatch the skipped whitespace stays skipped, so callers that must leave the position
// untouched save it beforehand.
bool MaskExpressionParser::match_char(char c) {
    skip_whitespace();
    if (position_ < text_.size() && text_[position_] == c) {
        ++position_;
        return true;
    }
    return false;
}

bool MaskExpressionParser::read_integer(uint32_t& value) {
    skip_whitespace();
    const std::size_t start = position_;
    uint64_t number = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
        number = number * 10 + uint64_t(text_[position_] - '0');
        ++position_;
        // Checking after each digit keeps the accumulator far below the 64-bit limit, however many
        // digits follow. 4294967295 is accepted and 4294967296 is refused; `value` is written only
        // on success.
        if (number > UINT32_MAX) {
            position_ = start;
            return false;
        }
    }
    if (position_ == start) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

bool MaskExpressionParser::read_length(int64_t& units) {
    const std::size_t start = position_;
    const bool enclosed = match_char('(');
    const char* begin = text_.c_str() + position_;
    char* end = nullptr;
    const double value = c_strtod(begin, &end);
    position_ += static_cast<std::size_t>(end - begin);
    // `end == begin` means no number was found. The finite check comes before the conversion to
    // grid units. `units` may already be written when the closing parenthesis turns out to be
    // missing, so it is meaningful only after a true result.
    if (end == begin || !std::isfinite(value) || round_to_int64(value * units_per_user_length, units) != Rounding::ok ||
        (enclosed && !match_char(')'))) {
        position_ = start;
        return false;
    }
    return true;
}

bool MaskExpressionParser::read_pair(Vector2i& units) {
    const std::size_t start = position_;
    // Each component goes through `read_length` and may have parentheses of its own, as in "((1),
    // 2)". A failure can leave the first component overwritten.
    if (match_char('(') && read_length(units[0]) && match_char(',') && read_length(units[1]) && match_char(')'))
        return true;
    position_ = start;
    return false;
}

// --- grammar ------------------------------------------------------------------------------------

MaskExpressionParser::Node MaskExpressionParser::make_operation(BooleanOperation operation, Node& left, Node& right) {
    auto node = std::make_unique<OperationExpression>(operation, std::move(left), std::move(right));
    // The node is built first because its constructor computes the depth. On refusal the right
    // side is destroyed with the node.
    if (node->depth <= mask_nesting_limit) return node;
    left = std::move(node->left);  // given back: the caller keeps its left side
    return nullptr;
}

// The loosest binding level. Below it come "+" and "-", then "*", then the leading "-", and
// tightest "**" and "@". Operators of one level group to the left.
MaskExpressionParser::Node MaskExpressionParser::parse_symmetric_difference() {
    Node left = parse_sum();
    while (left) {
        const std::size_t before = position_;
        Node right;
        if (match_char('^')) right = parse_sum();
        Node combined = right ? make_operation(boolean_symmetric_difference, left, right) : nullptr;
        if (!combined) {
            // Not an error at this point: the operator is left unread, and the enclosing rule or
            // the constructor decides what to make of it.
            position_ = before;
            break;
        }
        left = std::move(combined);
    }
    return left;
}

MaskExpressionParser::Node MaskExpressionParser::parse_sum() {
    Node left = parse_product();
    while (left) {
        const std::size_t before = position_;
        Node combined;
        for (auto [symbol, operation] : {std::pair{'+', boolean_union}, std::pair{'-', boolean_difference}}) {
            // A failed attempt moves the position, even if only past blanks, so each symbol starts
            // again from the same place.
            position_ = before;
            if (!match_char(symbol)) continue;
            Node right = parse_product();
            if (right) combined = make_operation(operation, left, right);
            if (combined) break;
        }
        if (!combined) {
            position_ = before;
            break;
        }
        left = std::move(combined);
    }
    return left;
}

MaskExpressionParser::Node MaskExpressionParser::parse_product() {
    Node left = parse_unary();
    while (left) {
        const std::size_t before = position_;
        Node right;
        // A second dilation also arrives here: in "a ** 1 ** 2" the first star of the second "**"
        // matches, no operand can start with the other one, and parsing stops there. Such a text
        // needs parentheses around "a ** 1".
        if (match_char('*')) right = parse_unary();
        Node combined = right ? make_operation(boolean_intersection, left, right) : nullptr;
        if (!combined) {
            position_ = before;
            break;
        }
        left = std::move(combined);
    }
    return left;
}

// A leading "-" means the full bounds minus the operand. It covers the operand's own "**" and "@"
// but not a following "*", so "-a * b" is (bounds - a) * b. Only one is accepted: "--a" does not
// parse.
MaskExpressionParser::Node MaskExpressionParser::parse_unary() {
    const std::size_t start = position_;
    const bool inverted = match_char('-');
    Node operand = parse_operand();
    if (operand && inverted) {
        Node bounds = std::make_unique<BoundsExpression>();
        operand = make_operation(boolean_difference, bounds, operand);
    }
    if (!operand) position_ = start;
    return operand;
}

MaskExpressionParser::Node MaskExpressionParser::parse_operand() {
    // primary "**" number ["@" pair]  |  primary ["@" pair] ["**" number]. The primary is parsed
    // once: both forms start with it.
    Node node = parse_primary();
    if (!node) return nullptr;
    auto dilated = [&]() {
        const std::size_t before = position_;
        int64_t value = 0;
        // Dilation adds a level, so the depth is tested before the node is built. A lone "*" fails
        // at the second star and is put back for `parse_product`.
        if (node->depth < mask_nesting_limit && match_char('*') && match_char('*') && read_length(value)) {
            node = std::make_unique<DilationExpression>(std::move(node), value);
            return true;
        }
        position_ = before;
        return false;
    };
    auto translated = [&]() {
        const std::size_t before = position_;
        Vector2i offset;
        if (match_char('@') && read_pair(offset)) {
            node = std::make_unique<TranslationExpression>(std::move(node), offset);
            return true;
        }
        position_ = before;
        return false;
    };
    // Each suffix applies at most once, in the order written. Dilating first leaves only the
    // translation to try; otherwise the translation is tried and then the dilation.
    if (dilated()) {
        translated();
    } else {
        translated();
        dilated();
    }
    return node;
}

// Each alternative restores the position when it fails, so the next one starts afresh. The three
// forms that open with "(" do not overlap: a bare number cannot start an expression, so "(1, 0)"
// is only ever a layer.
MaskExpressionParser::Node MaskExpressionParser::parse_primary() {
    if (Node node = parse_bounds()) return node;
    if (Node node = parse_layer_tuple()) return node;
    if (Node node = parse_layer_name()) return node;
    return parse_parenthesized();
}

MaskExpressionParser::Node MaskExpressionParser::parse_bounds() {
    const std::size_t start = position_;
    if (match_char('(') && match_char(')')) return std::make_unique<BoundsExpression>();
    position_ = start;
    return nullptr;
}

MaskExpressionParser::Node MaskExpressionParser::parse_layer_tuple() {
    const std::size_t start = position_;
    Layer layer;
    if (match_char('(') && read_integer(layer.layer) && match_char(',') && read_integer(layer.datatype) &&
        match_char(')'))
        return std::make_unique<LayerExpression>(layer);
    position_ = start;
    return nullptr;
}

MaskExpressionParser::Node MaskExpressionParser::parse_layer_name() {
    const std::size_t before = position_;
    skip_whitespace();
    const std::size_t start = position_;
    if (position_ == text_.size() || (text_[position_] != '\'' && text_[position_] != '"')) {
        position_ = before;
        return nullptr;
    }
    // The name runs to the next unescaped quote of the same kind; a backslash and the character it
    // escapes both belong to the name.
    const char quote = text_[position_];
    std::size_t end = position_ + 1;
    while (end < text_.size() && text_[end] != quote) end += text_[end] == '\\' ? 2 : 1;
    // Set back before the checks below, so that every failing return leaves the position as it was
    // on entry. The loop above can step past the end of the text after a trailing backslash, hence
    // the `>=` in the next test.
    position_ = before;
    if (end >= text_.size()) return nullptr;  // no closing quote
    const std::string name = text_.substr(start + 1, end - start - 1);
    // The technology is needed only once a name is met; expressions using layer numbers alone
    // parse with a null one.
    if (!technology_) {
        errors_.error("Technology must be provided to parse layer name '" + name + "'.");
        return nullptr;
    }
    auto found = technology_->layers.find(name);
    if (found == technology_->layers.end() || !found->second) {
        errors_.error("LayerSpec name '" + name + "' not found in technology '" + technology_->name + "'.");
        return nullptr;
    }
    position_ = end + 1;
    // Only the layer numbers are copied, so the node keeps no link to the technology.
    return std::make_unique<LayerExpression>(found->second->layer);
}

MaskExpressionParser::Node MaskExpressionParser::parse_parenthesized() {
    const std::size_t start = position_;
    // Bounds the recursion of the parser itself, which the depth test on nodes cannot do, since
    // parentheses create no node and "((((" would otherwise recurse as deep as the text is long.
    if (parentheses_ >= mask_nesting_limit || !match_char('(')) return nullptr;
    ++parentheses_;
    Node inner = parse_symmetric_difference();
    --parentheses_;
    if (inner && match_char(')')) return inner;
    position_ = start;
    return nullptr;
}

// --- entry point --------------------------------------------------------------------------------

std::shared_ptr<MaskSpec> MaskSpec::parse(std::string_view expression, const Technology* technology,
                                          ErrorHandler& errors) {
    MaskExpressionParser parser(expression, technology);
    // The errors are tested, not the root, because a text that parsed only in part still leaves a
    // root for that part.
    if (parser.errors().has_error()) {
        errors.error(parser.errors().message);
        return nullptr;
    }
    return std::make_shared<MaskSpec>(parser.root()->to_mask_spec());
}

}  // namespace tessel
