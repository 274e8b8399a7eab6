// Expression formulas into Verilog-A texts: the tokenizer, the parser and the builder operation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/c_number.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/expression_language.hpp"
#include "verilog_a/expression_translator.hpp"
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

namespace {

// Parentheses and calls nest at most this deep. Every formula the evaluator compiles stays far
// below it (a call with parentheses counts twice here), while the recursion stays well within
// any thread's stack.
constexpr int max_translation_depth = 4 * expression_max_nesting;

// Kinds of the tokens that are not operators. An operator token uses its own character as its
// kind, so these three must stay distinct from the characters in is_operator; letters are.
constexpr char end_token = 'e';
constexpr char number_token = 'n';
constexpr char identifier_token = 'a';

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, independent of the locale. Bytes above 127 fail them whether char is signed
// or not.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_operator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^' || c == '(' ||
           c == ')' || c == ',';
}

// Length of the run of bytes from `at` that satisfy `test`.
template <class Test>
std::size_t run_length(std::string_view text, std::size_t at, Test test) {
    std::size_t end = at;
    while (end < text.size() && test(text[end])) ++end;
    return end - at;
}

// Length of the exponent that starts at `at` ('marker', an optional sign, decimal digits); 0 when
// no digit follows, so that the number ends before the marker.
std::size_t exponent_length(std::string_view text, std::size_t at, char lower, char upper) {
    if (at >= text.size() || (text[at] != lower && text[at] != upper)) return 0;
    std::size_t digits_at = at + 1;
    // The sign counts only if a digit follows it. In "1e+2" the exponent is 3 bytes long; in
    // "1e+x" it is 0, the number is "1", and the letter e starts the next token.
    if (digits_at < text.size() && (text[digits_at] == '+' || text[digits_at] == '-')) ++digits_at;
    std::size_t digits = run_length(text, digits_at, is_digit);
    return digits == 0 ? 0 : digits_at + digits - at;
}

// Length of the mantissa at `at` over digits of `test`: digits with an optional fraction, or a
// period and at least one digit; 0 when neither form matches.
template <class Test>
std::size_t mantissa_length(std::string_view text, std::size_t at, Test test) {
    std::size_t whole = run_length(text, at, test);
    std::size_t end = at + whole;
    if (end < text.size() && text[end] == '.') {
        std::size_t fraction = run_length(text, end + 1, test);
        // A lone period is no number, while "5." and ".5" both are, with length 2.
        if (whole == 0 && fraction == 0) return 0;
        return whole + 1 + fraction;
    }
    return whole;
}

// Length of the number token at `at`: hexadecimal (with an optional binary exponent) when "0x"
// is followed by a hexadecimal mantissa, else decimal; 0 when no number form matches.
std::size_t number_length(std::string_view text, std::size_t at) {
    // Without a hexadecimal digit after the "0x" the code falls through to the decimal form: "0xg"
    // yields the number "0", and "xg" is left as an identifier.
    if (text[at] == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        std::size_t mantissa = mantissa_length(text, at + 2, is_hex_digit);
        if (mantissa > 0) {
            std::size_t end = at + 2 + mantissa;
            // The exponent length is 0 when there is none, so "0x1F" gives 4 and "0x1p3" gives 5.
            return end + exponent_length(text, end, 'p', 'P') - at;
        }
    }
    std::size_t mantissa = mantissa_length(text, at, is_digit);
    if (mantissa == 0) return 0;
    return mantissa + exponent_length(text, at + mantissa, 'e', 'E');
}

// A left-associative chain "L op R op R ..." written with all its opening parentheses first, so
// that a long chain costs linear time rather than one copy of the text per operator.
std::string left_chain(std::string first, const std::vector<std::pair<char, std::string>>& rest) {
    // A single operand passes through without parentheses; whoever embeds the text adds them. With
    // first a and rest (+ b), (- c) the result is "((a) + (b)) - (c)".
    if (rest.empty()) return first;
    std::size_t size = rest.size() + first.size();
    // The 6 bytes are the fixed characters around each operand: ") ", the operator, " (" and ")".
    // The other byte per operator, its opening parenthesis, is counted by rest.size() above.
    for (const auto& [op, operand] : rest) size += operand.size() + 6;
    std::string out;
    out.reserve(size);
    out.append(rest.size(), '(');
    out += first;
    for (const auto& [op, operand] : rest) {
        out += ") ";
        out += op;
        out += " (";
        out += operand;
        out += ')';
    }
    return out;
}

}  // namespace

ExpressionTranslator::ExpressionTranslator(std::string_view text,
                                           const std::map<std::string, std::string>& variables,
                                           VerilogABuilder& builder, std::string_view prefix,
                                           ErrorHandler& errors)
    : text_(text), variables_(variables), builder_(builder), prefix_(prefix), errors_(errors) {}

// The parser looks one token ahead, so the first token must be loaded before any parse function
// runs. Each parse function starts on its first token and leaves the token after its construct
// current. The caller has to check `errors` before using the text.
std::string ExpressionTranslator::translate() {
    next_token();
    std::string result = parse_list();
    if (token_kind_ != end_token) fail("unexpected token " + quote(token_text_));
    return result;
}

void ExpressionTranslator::next_token() {
    while (position_ < text_.size()) {
        char c = text_[position_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++position_;
    }
    // Recorded after the white space, so an error message points at the token itself and not at
    // the gap before it.
    token_start_ = position_;
    token_text_.clear();
    if (position_ >= text_.size()) {
        token_kind_ = end_token;
        return;
    }
    char c = text_[position_];
    if (is_digit(c) || c == '.') {
        std::size_t length = number_length(text_, position_);
        // Reached when a period has no digit on either side. A leading digit always gives a length
        // of at least 1.
        if (length == 0) {
            fail("invalid number");
            return;
        }
        token_kind_ = number_token;
        token_text_.assign(text_.substr(position_, length));
        position_ += length;
        return;
    }
    if (is_letter(c)) {
        // The first byte must be a letter; digits and underscores are accepted from the second
        // byte on.
        std::size_t length =
            1 + run_length(text_, position_ + 1, [](char b) { return is_letter(b) || is_digit(b) || b == '_'; });
        token_kind_ = identifier_token;
        token_text_.assign(text_.substr(position_, length));
        position_ += length;
        return;
    }
    if (c != '\0' && is_operator(c)) {
        // The character becomes the kind, which lets the parser compare token_kind_ with '+' or
        // '(' directly.
        token_kind_ = c;
        token_text_.assign(1, c);
        ++position_;
        return;
    }
    // A non-ASCII character is reported whole: its lead byte and every continuation byte.
    std::size_t length = 1 + run_length(text_, position_ + 1, [](char b) {
                             auto byte = static_cast<unsigned char>(b);
                             return byte >= 0x80 && byte <= 0xBF;
                         });
    fail("unsupported character " + quote(text_.substr(position_, length)));
}

// Consumes the token if it has the wanted kind. On a mismatch nothing is consumed and the parse is
// marked as failed.
void ExpressionTranslator::expect(char kind) {
    if (token_kind_ == kind) {
        next_token();
        return;
    }
    fail("expected " + quote(std::string_view(&kind, 1)));
}

void ExpressionTranslator::fail(std::string_view message) {
    // Later failures are mostly consequences of the first, so they add no message.
    if (!failed_) {
        std::string text = "Unsupported TinyExpr syntax at position ";
        text += std::to_string(token_start_ + 1);
        text += ": ";
        text += message;
        text += ".";
        errors_.error(text);
    }
    failed_ = true;
    // The end token unwinds the parser without exceptions: the operator loops stop on it, expect()
    // fails on it, and parse_base() returns an empty text.
    token_kind_ = end_token;
}

// Precedence follows from the call chain: sums are built from terms, terms from factors, factors
// from signed bases. Operands are collected first and joined once at the end. "a - b - c" becomes
// "((a) - (b)) - (c)", so subtraction groups from the left.
std::string ExpressionTranslator::parse_expr() {
    std::string first = parse_term();
    std::vector<std::pair<char, std::string>> rest;
    while (token_kind_ == '+' || token_kind_ == '-') {
        char op = token_kind_;
        next_token();
        rest.emplace_back(op, parse_term());
    }
    return left_chain(std::move(first), rest);
}

std::string ExpressionTranslator::parse_term() {
    std::string first = parse_factor();
    std::vector<std::pair<char, std::string>> rest;
    while (token_kind_ == '*' || token_kind_ == '/' || token_kind_ == '%') {
        char op = token_kind_;
        next_token();
        // After this the current token is the end token, so parse_factor() below returns without
        // consuming anything and the loop ends.
        if (op == '%') fail("modulo operator is not supported");
        rest.emplace_back(op, parse_factor());
    }
    return left_chain(std::move(first), rest);
}

std::string ExpressionTranslator::parse_factor() {
    // The sign of the first operand is held back and applied to the whole power, so "-2^2" is
    // -(pow((2), (2))), that is -4 and not 4.
    auto [first, negated] = parse_power();
    std::vector<std::string> operands;
    operands.push_back(std::move(first));
    while (token_kind_ == '^') {
        next_token();
        auto [operand, operand_negated] = parse_power();
        // From the second operand on, a sign belongs to that operand alone: "a^-b" becomes
        // pow((a), (-(b))).
        operands.push_back(operand_negated ? "-(" + operand + ")" : std::move(operand));
    }
    // Folded from the right, "pow((a), (pow((b), (c))))", built front to back in linear time.
    std::string out;
    if (negated) out += "-(";
    // Writes one "pow((x), (" per operand except the last, then the last operand, then one "))"
    // for each opened call. For a, b, c that is two openings and two closings. A single operand
    // skips both loops.
    for (std::size_t i = 0; i + 1 < operands.size(); ++i) {
        out += "pow((";
        out += operands[i];
        out += "), (";
    }
    out += operands.back();
    for (std::size_t i = 0; i + 1 < operands.size(); ++i) out += "))";
    if (negated) out += ")";
    return out;
}

// Folds a run of signs into one flag: "--+x" is not negated and "---x" is. The sign is returned
// apart from the text because the caller decides whether it covers one operand or a whole power.
// The loop also means a long run of signs costs no recursion.
std::pair<std::string, bool> ExpressionTranslator::parse_power() {
    bool negated = false;
    while (token_kind_ == '+' || token_kind_ == '-') {
        if (token_kind_ == '-') negated = !negated;
        next_token();
    }
    return {parse_base(), negated};
}

// A comma list whose value is its last element.
std::string ExpressionTranslator::parse_list() {
    // Earlier elements are parsed for syntax, but their text is dropped. Conditional functions in
    // them have still passed through the builder by then.
    std::string text = parse_expr();
    while (token_kind_ == ',') {
        next_token();
        text = parse_expr();
    }
    return text;
}

std::string ExpressionTranslator::parse_base() {
    if (token_kind_ == number_token) {
        // The number's position is saved because next_token() moves token_start_, and a rejected
        // number must be reported where it stands. An overflowing literal such as 1e999 converts
        // to infinity and ends in that error.
        std::size_t start = token_start_;
        char* end = nullptr;
        double value = c_strtod(token_text_.c_str(), &end);
        next_token();
        if (std::isfinite(value)) return verilog_a_number(value, errors_);
        token_start_ = start;
        fail("non-finite numbers are not supported");
        return {};
    }
    if (token_kind_ == identifier_token) {
        std::string name = token_text_;
        // Variables are looked up before constants and functions, so a parameter named "e" or
        // "sin" hides the built-in meaning.
        if (auto found = variables_.find(name); found != variables_.end()) {
            next_token();
            return found->second;
        }
        if (name == "e" || name == "pi") {
            next_token();
            // The constants may also be written as calls without arguments: "pi" and "pi()" give
            // the same number.
            if (token_kind_ == '(') {
                next_token();
                expect(')');
            }
            return verilog_a_number(name == "e" ? 2.718281828459045 : std::numbers::pi, errors_);
        }
        int32_t arity = expression_function_arity(name);
        if (arity == 0) {
            fail("unknown identifier " + quote(name));
            return {};
        }
        // Counted here as well as at parentheses, because a one-argument function needs none: "sin
        // sin sin x" recurses once per name.
        if (++depth_ > max_translation_depth) {
            fail("expression is nested too deeply");
            return {};
        }
        next_token();
        std::vector<std::string> arguments;
        if (arity == 1) {
            // A one-argument function takes just the next signed base, so "sin x^2" is the square
            // of sin(x). With "sin(a, b)" the parentheses are an ordinary group, whose value is b.
            auto [argument, negated] = parse_power();
            arguments.push_back(negated ? "-(" + argument + ")" : std::move(argument));
        } else {
            expect('(');
            // The number of arguments is fixed by the arity. Each is parsed with parse_expr(), not
            // parse_list(), so that a comma separates arguments instead of dropping the one before
            // it.
            for (int32_t i = 0; i < arity; ++i) {
                if (i > 0) expect(',');
                arguments.push_back(parse_expr());
            }
            expect(')');
        }
        --depth_;
        // Must precede emit_call(), which may add to the builder; after a failure the arguments
        // can be empty texts.
        if (failed_) return {};
        return emit_call(name, arguments);
    }
    if (token_kind_ == '(') {
        if (++depth_ > max_translation_depth) {
            fail("expression is nested too deeply");
            return {};
        }
        next_token();
        // The group's own parentheses are not copied. The constructs that embed this text put
        // their own around it.
        std::string text = parse_list();
        expect(')');
        --depth_;
        return text;
    }
    fail("unexpected token " + quote(token_text_));
    return {};
}

std::string ExpressionTranslator::emit_call(std::string_view name, const std::vector<std::string>& arguments) {
    auto argument = [&](std::size_t i) -> std::string_view { return arguments[i]; };
    // These three become a selection on whether the first argument is above zero. "and" gives the
    // second argument if it is, else the first: and(2, 3) is 3 and and(0, 3) is 0. "or" gives the
    // first if it is, else the second: or(2, 3) is 2. The result is thus one of the arguments, not
    // a plain 0 or 1.
    if (name == "if" || name == "and" || name == "or") {
        std::string condition = "(" + arguments[0] + ") > 0.0";
        std::string hint = std::string(prefix_) + "_condition";
        if (name == "if") return builder_.select(condition, argument(1), argument(2), hint);
        if (name == "and") return builder_.select(condition, argument(1), argument(0), hint);
        return builder_.select(condition, argument(0), argument(1), hint);
    }
    // Written with floor: for 1.2 this gives -floor(-1.2) = -(-2) = 2.
    if (name == "ceil") return "-floor(-(" + arguments[0] + "))";
    // In the formula "log" is the natural logarithm, which Verilog-A calls ln; Verilog-A's own log
    // is base 10 and serves "log10" below.
    if (name == "log") return "ln(" + arguments[0] + ")";
    if (name == "log10") return "log(" + arguments[0] + ")";
    return std::string(name) + "(" + join(arguments, ", ") + ")";
}

bool VerilogABuilder::expression(const Expression& expression, const std::vector<VerilogASignal>& inputs,
                                 std::string_view prefix, std::vector<VerilogASignal>& outputs,
                                 ErrorHandler& errors) {
    // Makes inputs[i] valid for each parameter index used below.
    if (inputs.size() != expression.parameter_count) {
        errors.error("Expression parameters do not match the inputs.");
        return false;
    }
    // The parameter count is the expression's own claim; never read past its entries.
    std::size_t parameters = std::min<std::size_t>(expression.parameter_count, expression.entries.size());
    std::map<std::string, std::string> variables;
    // The signal texts are copied into the map, so `inputs` is not read again once `outputs` is
    // cleared.
    for (std::size_t i = 0; i < parameters; ++i) variables[expression.entries[i].name] = inputs[i].real;
    outputs.clear();
    // Entries are translated in list order, and a formula can use the parameters and the entries
    // before it. A reference to a later entry is reported as an unknown identifier unless the name
    // has a built-in meaning.
    for (std::size_t i = parameters; i < expression.entries.size(); ++i) {
        const ExpressionEntry& entry = expression.entries[i];
        std::string result;
        if (!entry.expression.empty()) {
            ExpressionTranslator translator(entry.expression, variables, *this, prefix, errors);
            result = translator.translate();
        } else {
            result = verilog_a_number(entry.value, errors);
        }
        // Also true for an error present before this call. `outputs` may then hold the entries
        // finished so far.
        if (errors.has_error()) return false;
        // The first definition of a name stays in effect: no entry shadows a parameter.
        variables.emplace(entry.name, result);
        outputs.push_back(VerilogASignal{std::move(result), {}});
    }
    return true;
}

}  // namespace tessel
