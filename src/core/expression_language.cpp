// Lexer, recursive-descent parser, constant folding, evaluation and debug listing of formulas.
#include "core/expression_language.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <string_view>
#include <utility>

#include "core/c_number.hpp"

namespace tessel {

namespace {

// Turns formula text into a tree of nodes and computes its value. The parser holds one token of
// lookahead and builds nodes through one method per precedence level, from comma lists down to
// single operands. An error is a token that stays in place rather than an exception, so the
// parsing methods return normally and compile_expression_text rejects the result at the end. A
// tree that parsed completely has its constant parts folded, and evaluation then walks it through
// parent links, reading variables where they live or from a caller's frame.
constexpr int32_t function0 = (ExpressionNode::function + 0) | ExpressionNode::pure;
// The low five bits of a kind give the node type, with the argument count added to
// ExpressionNode::function. The pure flag lies outside them, which is why other code masks with 31
// before comparing.
constexpr int32_t function1 = (ExpressionNode::function + 1) | ExpressionNode::pure;
constexpr int32_t function2 = (ExpressionNode::function + 2) | ExpressionNode::pure;
constexpr int32_t function3 = (ExpressionNode::function + 3) | ExpressionNode::pure;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// "Positive" means greater than 0, so NaN counts as not positive.
double builtin_abs(double a) { return std::fabs(a); }
double builtin_acos(double a) { return std::acos(a); }
// The result is one of the arguments, not 0 or 1: and(2, 5) is 5 and and(-1, 5) is -1.
double builtin_and(double a, double b) { return a > 0 ? b : a; }
double builtin_asin(double a) { return std::asin(a); }
double builtin_atan(double a) { return std::atan(a); }
double builtin_atan2(double y, double x) { return std::atan2(y, x); }
double builtin_ceil(double a) { return std::ceil(a); }
double builtin_cos(double a) { return std::cos(a); }
double builtin_cosh(double a) { return std::cosh(a); }
double builtin_e() { return 2.718281828459045; }
double builtin_exp(double a) { return std::exp(a); }
double builtin_floor(double a) { return std::floor(a); }
// Both branches have been evaluated by the time this runs, so it selects a value and does not skip
// any work.
double builtin_if(double a, double b, double c) { return a > 0 ? b : c; }
double builtin_ln(double a) { return std::log(a); }
double builtin_log10(double a) { return std::log10(a); }
// fmax and fmin return the other argument when just one is NaN, so a NaN does not spread through
// max and min.
double builtin_max(double a, double b) { return std::fmax(a, b); }
double builtin_min(double a, double b) { return std::fmin(a, b); }
// The first argument wins when it is positive, otherwise the second is returned whatever its sign:
// or(-1, -4) is -4.
double builtin_or(double a, double b) { return a > 0 ? a : b; }
double builtin_pi() { return std::numbers::pi; }
double builtin_pow(double a, double b) { return std::pow(a, b); }
double builtin_sin(double a) { return std::sin(a); }
double builtin_sinh(double a) { return std::sinh(a); }
double builtin_sqrt(double a) { return std::sqrt(a); }
double builtin_tan(double a) { return std::tan(a); }
double builtin_tanh(double a) { return std::tanh(a); }

double operator_add(double a, double b) { return a + b; }
double operator_subtract(double a, double b) { return a - b; }
double operator_multiply(double a, double b) { return a * b; }
double operator_divide(double a, double b) { return a / b; }
// The result has the sign of the dividend: -7 % 3 is -1, not 2.
double operator_remainder(double a, double b) { return std::fmod(a, b); }
double operator_negate(double a) { return -a; }
// The left value is computed and dropped, so a comma list has the value of its last item.
double operator_comma(double, double b) { return b; }

// Token kinds after those of the built-ins (which are node kinds).
constexpr int32_t token_none = 24;
constexpr int32_t token_error = 25;
constexpr int32_t token_end = 26;
constexpr int32_t token_separator = 27;
constexpr int32_t token_open = 28;
constexpr int32_t token_close = 29;
constexpr int32_t token_number = 30;
constexpr int32_t token_variable = 31;
// One kind serves all six operator characters; `operator_` tells them apart.
constexpr int32_t token_infix = 32;

// Plain ASCII ranges keep the accepted names independent of the locale. A byte outside them cannot
// start a name.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Binary search, so the table must stay sorted by name. lower_bound finds the first name not less
// than the wanted one, and the equality test then rejects a mere neighbour.
const ExpressionBuiltin* find_builtin(std::string_view name) {
    auto it = std::lower_bound(expression_builtins.begin(), expression_builtins.end(), name,
                               [](const ExpressionBuiltin& b, std::string_view n) { return b.name < n; });
    return it != expression_builtins.end() && it->name == name ? &*it : nullptr;
}

// Calls the function of a node with its argument values; `arguments` holds arity() values.
double apply(const ExpressionNode& node, const double* arguments) {
    // The arity decides which payload member is read, so a node's kind and the function pointer
    // stored in it must always agree.
    switch (node.arity()) {
        case 0: return node.payload.function0();
        case 1: return node.payload.function1(arguments[0]);
        case 2: return node.payload.function2(arguments[0], arguments[1]);
        default: return node.payload.function3(arguments[0], arguments[1], arguments[2]);
    }
}

// A variable's value where it lives.
struct ReadInPlace {
    double operator()(const double* variable) const { return *variable; }
};

// A variable's value in a frame, when the frame covers its address.
struct ReadFrame {
    const ExpressionFrame& frame;
    double operator()(const double* variable) const {
        // Unsigned arithmetic lets one range test cover both sides: an address below the first
        // value wraps to a huge offset and fails the count check. With a stride of 80, offset 160
        // is slot 2, while offset 168 is not a multiple and is read in place.
        const auto offset = reinterpret_cast<uintptr_t>(variable) - reinterpret_cast<uintptr_t>(frame.first);
        if (offset % frame.stride == 0 && offset / frame.stride < frame.count) return frame.values[offset / frame.stride];
        return *variable;
    }
};

template <typename Read>
double leaf_value(const ExpressionNode& node, const Read& read) {
    // Reached only for nodes without arguments, so a function here is one that takes none.
    switch (node.kind & 31) {
        case ExpressionNode::constant: return node.payload.value;
        case ExpressionNode::variable: return read(node.payload.variable);
        case ExpressionNode::function: return node.payload.function0();
        default: return nan_value;
    }
}

bool is_constant(const ExpressionNode& node) { return (node.kind & 31) == ExpressionNode::constant; }

// Walks over a tree follow first arguments with loops: a long left-associative chain (1+1+...+1)
// is a chain of first arguments. Only later arguments are visited by recursion. Along any path
// from the root, a later argument is the right operand of ",", of "+" or "-", of "*", "/" or "%"
// (at most three such steps per nesting level of the text) or something the parser read one
// nesting level deeper, so the nesting bound also bounds the recursion of these walks.

// Value of the subtree below `top`.
template <typename Read>
double evaluate_node(const ExpressionNode* top, const Read& read) {
    const ExpressionNode* node = top;
    while (node->arity() > 0) node = node->children[0].get();
    // The descent ended at the leaf that is evaluated first. From here `value` is the result of
    // `node`, and the loop below carries it upwards.
    double value = leaf_value(*node, read);
    while (node != top) {
        node = node->parent;
        // The climb came up through first arguments only, so the value just computed belongs in
        // slot 0. For 1+x*2 with x at 3, slot 0 is 1, the recursion fills slot 1 with 6, and the
        // sum is 7.
        double arguments[ExpressionNode::max_arity] = {value};
        for (int i = 1; i < node->arity(); ++i) arguments[i] = evaluate_node(node->children[i].get(), read);
        value = apply(*node, arguments);
    }
    return value;
}

// Replaces every pure function node whose arguments all fold to constants by its value.
void fold_constant_subtrees(ExpressionNode* top) {
    // Starts at the bottom of the chain so that a node is looked at only after its first argument
    // has been folded. In 2*3+x the product becomes 6 first, then the sum stays because x is not
    // constant.
    ExpressionNode* node = top;
    while (node->is_pure() && node->arity() > 0) node = node->children[0].get();
    for (;;) {
        if (node->is_function() && node->is_pure()) {
            double arguments[ExpressionNode::max_arity] = {};
            bool all_constant = true;
            for (int i = 0; i < node->arity(); ++i) {
                ExpressionNode* child = node->children[i].get();
                // The first argument was handled by the previous round of the loop, so only later
                // ones need a call. They are folded even when an earlier argument is not constant.
                if (i > 0) fold_constant_subtrees(child);
                if (is_constant(*child))
                    arguments[i] = child->payload.value;
                else
                    all_constant = false;
            }
            if (all_constant) {
                // The function must be called before the payload is overwritten, because the value
                // takes the place of the function pointer.
                double value = apply(*node, arguments);
                // The argument values were copied into the array, so the children can go. The node
                // keeps its address and parent link, and nothing above it needs changing.
                for (auto& child : node->children) child.reset();
                node->kind = ExpressionNode::constant;
                node->payload.value = value;
            }
        }
        if (node == top) return;
        node = node->parent;
    }
}

void print_expression_node(const ExpressionNode& node, int depth) {
    // An empty string printed with a field width of `depth` gives the indentation.
    std::printf("%*s", depth, "");
    if (node.is_function()) {
        std::printf("f%d", node.arity());
        for (int i = 0; i < node.arity(); ++i)
            std::printf(" %p", static_cast<const void*>(node.children[i].get()));
        std::printf("\n");
    } else if ((node.kind & 31) == ExpressionNode::variable) {
        std::printf("bound %p\n", static_cast<const void*>(node.payload.variable));
    } else {
        std::printf("%f\n", node.payload.value);
    }
}

// State of one compilation. Once an error is found the token stays `token_error` and the read
// position stays where it is, so the position reported is that of the offending token.
class ExpressionParser {
public:
    // Text and variables are borrowed and must outlive the parser. A finished tree keeps the
    // variable addresses but neither the names nor the text.
    ExpressionParser(const char* text, const ExpressionVariable* variables, std::size_t variable_count)
        : start_(text), next_(text), variables_(variables), variable_count_(variable_count) {}

    // Reads the first token ahead, because the parsing methods expect `token_` to hold the next
    // unread token. They stop at a token they cannot use, so the caller must check at_end(): for
    // "1 2" this returns the tree of 1 with the 2 left over.
    ExpressionTree parse() {
        read_next_token();
        return parse_list();
    }
    bool at_end() const { return token_ == token_end; }
    // Characters consumed so far, at least 1.
    int32_t error_position() const {
        // In "1+$" the bad character has been consumed, giving 3. In "1+" the end is not counted
        // as a character, giving 2.
        std::ptrdiff_t consumed = next_ - start_;
        if (consumed <= 0) return 1;
        return consumed > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(consumed);
    }

private:
    const char* start_;
    const char* next_;
    int32_t token_ = token_none;
    ExpressionPayload payload_{};
    char operator_ = 0;  // the character of an infix token
    const ExpressionVariable* variables_;
    std::size_t variable_count_;
    int depth_ = 0;

    // From here read_next_token() returns at once and no operator test matches, so the loops in
    // all parsing methods end.
    void fail() { token_ = token_error; }
    bool at_operator(char c) const { return token_ == token_infix && operator_ == c; }
    // Arity of a built-in token, -1 for any other token.
    int builtin_arity() const {
        return (token_ & ExpressionNode::pure) && (token_ & 31) >= ExpressionNode::function &&
                       (token_ & 31) <= ExpressionNode::function + ExpressionNode::max_arity
                   ? (token_ & 31) - ExpressionNode::function
                   : -1;
    }

    // Limits how deep the parser can recurse on input such as a long run of opening parentheses.
    // On false the depth was not raised, so leave_nested() must be called only after a true
    // result.
    bool enter_nested() {
        if (depth_ >= expression_max_nesting) {
            fail();
            return false;
        }
        ++depth_;
        return true;
    }
    void leave_nested() { --depth_; }

    static ExpressionTree make_node(int32_t kind, ExpressionPayload payload) {
        // The node is owned from the moment it exists, so an allocation failure further on frees
        // what has been built.
        ExpressionTree node(new ExpressionNode);
        node->kind = kind;
        node->payload = payload;
        return node;
    }
    static ExpressionTree make_constant(double value) {
        ExpressionPayload payload{};
        payload.value = value;
        return make_node(ExpressionNode::constant, payload);
    }
    // Stands in for an operand that could not be read; never evaluated since compilation fails.
    static ExpressionTree placeholder() { return make_constant(nan_value); }
    static void attach(ExpressionNode& parent, int index, ExpressionTree child) {
        // The parent pointer stays valid when the owning handle is moved, since the node itself
        // remains in place. The child must not be null, which is why failed operands return a
        // placeholder.
        child->parent = &parent;
        parent.children[index] = std::move(child);
    }
    static ExpressionTree make_unary(double (*f)(double), ExpressionTree a) {
        ExpressionPayload payload{};
        payload.function1 = f;
        ExpressionTree node = make_node(function1, payload);
        attach(*node, 0, std::move(a));
        return node;
    }
    static ExpressionTree make_binary(double (*f)(double, double), ExpressionTree a, ExpressionTree b) {
        ExpressionPayload payload{};
        payload.function2 = f;
        ExpressionTree node = make_node(function2, payload);
        attach(*node, 0, std::move(a));
        attach(*node, 1, std::move(b));
        return node;
    }

    void read_next_token();
    void read_identifier();
    ExpressionTree parse_list();
    ExpressionTree parse_sum();
    ExpressionTree parse_term();
    ExpressionTree parse_factor();
    ExpressionTree parse_power_tail(ExpressionTree base);
    bool read_signs();
    ExpressionTree parse_power();
    ExpressionTree parse_base();
    ExpressionTree parse_call(int arity);
};

void ExpressionParser::read_next_token() {
    // Keeps the first error and its position, whatever the parsing methods ask for while they
    // return.
    if (token_ == token_error) return;
    token_ = token_none;
    while (token_ == token_none) {
        char c = *next_;
        // The terminator is not stepped over, so reading again at the end gives the end token
        // again.
        if (c == '\0') {
            token_ = token_end;
        } else if (is_digit(c) || c == '.') {
            char* after = nullptr;
            // Signs never reach this call because they are tokens of their own, and `payload_`
            // carries the value to parse_base().
            double value = c_strtod(next_, &after);
            if (after == next_) {
                // A "." without digits: the parse fails here, the "." not counted as consumed.
                token_ = token_error;
            } else {
                next_ = after;
                payload_.value = value;
                token_ = token_number;
            }
        } else if (is_letter(c)) {
            read_identifier();
        } else {
            ++next_;
            switch (c) {
                case '+': case '-': case '*': case '/': case '^': case '%':
                    token_ = token_infix;
                    operator_ = c;
                    break;
                case '(': token_ = token_open; break;
                case ')': token_ = token_close; break;
                case ',': token_ = token_separator; break;
                // White space leaves the kind at token_none, so the loop goes on to the next
                // character.
                case ' ': case '\t': case '\n': case '\r': break;
                default: token_ = token_error;
            }
        }
    }
}

void ExpressionParser::read_identifier() {
    // The whole name is consumed before it is looked up, so an unknown name is reported at its
    // last character: position 3 for "foo+1".
    const char* begin = next_;
    while (is_letter(*next_) || is_digit(*next_) || *next_ == '_') ++next_;
    std::size_t length = static_cast<std::size_t>(next_ - begin);
    for (std::size_t i = 0; i < variable_count_; ++i) {
        const char* name = variables_[i].name;
        // The terminator test rejects longer names: for x in the text, a variable x1 matches over
        // one character but goes on after it. A shorter name already differs at its terminator, so
        // name[length] is not read past the end.
        if (name && std::strncmp(name, begin, length) == 0 && name[length] == '\0') {
            token_ = token_variable;
            payload_.variable = variables_[i].address;
            return;
        }
    }
    // Searched only after the variables, which is what lets a variable take over the name of a
    // built-in.
    const ExpressionBuiltin* builtin = find_builtin(std::string_view(begin, length));
    if (!builtin) {
        token_ = token_error;
        return;
    }
    token_ = builtin->kind;
    payload_ = builtin->payload;
}

// list = sum { "," sum }
ExpressionTree ExpressionParser::parse_list() {
    // Grouped from the left, so (1, 2, 3) evaluates to 3. Call arguments are read with parse_sum()
    // instead, which leaves their commas to parse_call().
    ExpressionTree left = parse_sum();
    while (token_ == token_separator) {
        read_next_token();
        ExpressionTree right = parse_sum();
        left = make_binary(operator_comma, std::move(left), std::move(right));
    }
    return left;
}

// sum = term { ("+" | "-") term }
ExpressionTree ExpressionParser::parse_sum() {
    ExpressionTree left = parse_term();
    while (at_operator('+') || at_operator('-')) {
        // The operator must be picked before the next token is read, since that may overwrite
        // `operator_`.
        auto f = operator_ == '+' ? operator_add : operator_subtract;
        read_next_token();
        ExpressionTree right = parse_term();
        // The tree so far becomes the left operand, so 5-2-1 is (5-2)-1, which is 2.
        left = make_binary(f, std::move(left), std::move(right));
    }
    return left;
}

// term = factor { ("*" | "/" | "%") factor }
ExpressionTree ExpressionParser::parse_term() {
    ExpressionTree left = parse_factor();
    while (at_operator('*') || at_operator('/') || at_operator('%')) {
        auto f = operator_ == '*' ? operator_multiply : operator_ == '/' ? operator_divide : operator_remainder;
        read_next_token();
        ExpressionTree right = parse_factor();
        // Equal precedence groups from the left: 8/4*2 is (8/4)*2, which is 4.
        left = make_binary(f, std::move(left), std::move(right));
    }
    return left;
}

// factor = power { "^" power }, grouping from the right. Signs written in front of the first
// power apply to the whole chain: -2^2 is -(2^2). A parenthesised negative base keeps its sign:
// (-2)^2 is 4.
ExpressionTree ExpressionParser::parse_factor() {
    bool negative = read_signs();
    // The sign is held back until the chain is complete, so the negation ends up above the power.
    ExpressionTree chain = parse_power_tail(parse_base());
    return negative ? make_unary(operator_negate, std::move(chain)) : std::move(chain);
}

// base { "^" power } with `base` already read; every "^" opens one nesting level.
ExpressionTree ExpressionParser::parse_power_tail(ExpressionTree base) {
    if (!at_operator('^')) return base;
    if (!enter_nested()) return base;
    read_next_token();
    // The rest of the chain is read into the exponent first: 2^3^2 is 2^9, or 512. A sign inside
    // the chain belongs to its own power only, so 2^-3^2 is 2^((-3)^2), also 512.
    ExpressionTree exponent = parse_power_tail(parse_power());
    leave_nested();
    return make_binary(builtin_pow, std::move(base), std::move(exponent));
}

// { "+" | "-" }: true when the number of minus signs is odd.
bool ExpressionParser::read_signs() {
    bool negative = false;
    while (at_operator('+') || at_operator('-')) {
        if (operator_ == '-') negative = !negative;
        read_next_token();
    }
    return negative;
}

// power = { "+" | "-" } base
ExpressionTree ExpressionParser::parse_power() {
    bool negative = read_signs();
    ExpressionTree base = parse_base();
    return negative ? make_unary(operator_negate, std::move(base)) : std::move(base);
}

ExpressionTree ExpressionParser::parse_base() {
    switch (token_) {
        case token_number: {
            // The node must take the payload before the next token replaces it.
            ExpressionTree node = make_constant(payload_.value);
            read_next_token();
            return node;
        }
        case token_variable: {
            ExpressionTree node = make_node(ExpressionNode::variable, payload_);
            read_next_token();
            return node;
        }
        case token_open: {
            if (!enter_nested()) return placeholder();
            read_next_token();
            // A full list is allowed here, so a comma inside plain parentheses acts as the comma
            // operator.
            ExpressionTree node = parse_list();
            leave_nested();
            if (token_ != token_close) {
                fail();
                return node;
            }
            read_next_token();
            return node;
        }
        default: {
            // An operator, a closing parenthesis, a comma or the end cannot start an operand. They
            // give -1 and fail, as the end does in "2*".
            int arity = builtin_arity();
            if (arity >= 0) return parse_call(arity);
            fail();
            return placeholder();
        }
    }
}

// A built-in name and its arguments: none (optionally "()"), one power, or a parenthesised list
// of exactly two or three sums.
ExpressionTree ExpressionParser::parse_call(int arity) {
    // Built before any further reading, while the token and payload still describe the function.
    // Its arguments are attached as they are read.
    ExpressionTree node = make_node(token_, payload_);
    if (arity == 0) {
        read_next_token();
        // Lets pi and pi() mean the same; anything between the parentheses is an error.
        if (token_ == token_open) {
            read_next_token();
            if (token_ != token_close) {
                fail();
                return node;
            }
            read_next_token();
        }
        return node;
    }
    if (arity == 1) {
        if (!enter_nested()) return placeholder();
        read_next_token();
        // Only one signed operand is taken, so a following "^" applies to the result of the call:
        // sqrt 4^2 is (sqrt 4)^2, which is 4. Parentheses are not required, and abs -3 is 3.
        attach(*node, 0, parse_power());
        leave_nested();
        return node;
    }
    read_next_token();
    if (token_ != token_open) {
        fail();
        return placeholder();
    }
    if (!enter_nested()) return placeholder();
    for (int i = 0; i < arity; ++i) {
        // Steps over the opening parenthesis in the first round and over a comma in later ones.
        read_next_token();
        attach(*node, i, parse_sum());
        if (i + 1 < arity && token_ != token_separator) {
            fail();
            break;
        }
    }
    leave_nested();
    // Catches surplus arguments: after two sums in atan2(1, 2, 3) the token is a comma. Too few,
    // as in atan2(1), already failed in the loop.
    if (token_ != token_close) {
        fail();
        return placeholder();
    }
    read_next_token();
    return node;
}

}  // namespace

// Must stay in ascending byte order for find_builtin(), so atan comes before atan2 and log before
// log10. In a new entry the kind has to match the payload member that is set, because apply()
// picks the call by arity. Both ln and log are the natural logarithm.
const std::array<ExpressionBuiltin, 26> expression_builtins = {{
    {"abs", function1, {.function1 = builtin_abs}},
    {"acos", function1, {.function1 = builtin_acos}},
    {"and", function2, {.function2 = builtin_and}},
    {"asin", function1, {.function1 = builtin_asin}},
    {"atan", function1, {.function1 = builtin_atan}},
    {"atan2", function2, {.function2 = builtin_atan2}},
    {"ceil", function1, {.function1 = builtin_ceil}},
    {"cos", function1, {.function1 = builtin_cos}},
    {"cosh", function1, {.function1 = builtin_cosh}},
    {"e", function0, {.function0 = builtin_e}},
    {"exp", function1, {.function1 = builtin_exp}},
    {"floor", function1, {.function1 = builtin_floor}},
    {"if", function3, {.function3 = builtin_if}},
    {"ln", function1, {.function1 = builtin_ln}},
    {"log", function1, {.function1 = builtin_ln}},
    {"log10", function1, {.function1 = builtin_log10}},
    {"max", function2, {.function2 = builtin_max}},
    {"min", function2, {.function2 = builtin_min}},
    {"or", function2, {.function2 = builtin_or}},
    {"pi", function0, {.function0 = builtin_pi}},
    {"pow", function2, {.function2 = builtin_pow}},
    {"sin", function1, {.function1 = builtin_sin}},
    {"sinh", function1, {.function1 = builtin_sinh}},
    {"sqrt", function1, {.function1 = builtin_sqrt}},
    {"tan", function1, {.function1 = builtin_tan}},
    {"tanh", function1, {.function1 = builtin_tanh}},
}};

void ExpressionNodeDeleter::operator()(ExpressionNode* node) const noexcept {
    // Unlink the first argument before deleting its parent, so that a long chain is freed by this
    // loop; the node's destructor frees the later arguments, which are shallow.
    while (node) {
        ExpressionNode* next = node->children[0].release();
        delete node;
        node = next;
    }
}

// Reports 0 on success, the position of the error from 1 upwards, or -1 when memory ran out, and
// returns a null tree in the last two cases. A null text is treated as empty, which is itself an
// error at position 1 because an operand is required.
ExpressionTree compile_expression_text(const char* text, const ExpressionVariable* variables,
                                       std::size_t variable_count, int32_t* error_position) noexcept {
    int32_t position = -1;
    ExpressionTree root;
    try {
        ExpressionParser parser(text ? text : "", variables, variable_count);
        root = parser.parse();
        if (parser.at_end()) {
            // Done only for a complete parse, since a failed one may contain placeholders and is
            // discarded anyway.
            fold_constant_subtrees(root.get());
            position = 0;
        } else {
            root.reset();
            position = parser.error_position();
        }
    } catch (const std::bad_alloc&) {
        root.reset();
        position = -1;
    }
    if (error_position) *error_position = position;
    return root;
}

double evaluate_expression_tree(const ExpressionNode* tree) noexcept {
    return tree ? evaluate_node(tree, ReadInPlace{}) : nan_value;
}

double evaluate_expression_tree(const ExpressionNode* tree, const ExpressionFrame& frame) noexcept {
    if (!tree) return nan_value;
    // A zero stride would make the frame lookup divide by zero, so such a frame is ignored and
    // variables are read in place.
    if (frame.stride == 0 || frame.count == 0) return evaluate_node(tree, ReadInPlace{});
    return evaluate_node(tree, ReadFrame{frame});
}

void free_expression_tree(ExpressionTree tree) noexcept { tree.reset(); }

double interpret_expression_text(const char* text, int32_t* error_position) noexcept {
    // Without variables the formula consists of numbers and built-ins, so 2+3*4 is already folded
    // to 14 here. A failed text evaluates as a null tree and gives NaN. Since sqrt(-1) gives NaN
    // too, only the error position tells the two apart.
    ExpressionTree tree = compile_expression_text(text, nullptr, 0, error_position);
    return evaluate_expression_tree(tree.get());
}

void print_expression_tree(const ExpressionNode* tree) {
    // Pre-order walk over parent links, so that long chains need no deep stack here either.
    const ExpressionNode* node = tree;
    int depth = 0;
    while (node) {
        print_expression_node(*node, depth);
        if (node->arity() > 0) {
            node = node->children[0].get();
            ++depth;
            continue;
        }
        const ExpressionNode* next = nullptr;
        // Climbs until an ancestor has an argument not yet printed. Stopping at `tree` keeps the
        // walk inside the given subtree even when that node has a parent, and leaves `next` null
        // to end the outer loop.
        while (node != tree && !next) {
            const ExpressionNode* parent = node->parent;
            int index = 0;
            while (parent->children[index].get() != node) ++index;
            if (index + 1 < parent->arity()) {
                // A sibling is on the same level, so the depth stays as it is.
                next = parent->children[index + 1].get();
            } else {
                node = parent;
                --depth;
            }
        }
        node = next;
    }
}

}  // namespace tessel
