// The translator of one expression formula into Verilog-A text, written while it parses.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel {

struct ErrorHandler;
class VerilogABuilder;

// Tokenizer and recursive-descent parser over one formula. Every binary operation and negation
// puts its operands in parentheses, so the emitted text never depends on Verilog-A operator
// precedence. It evaluates nothing but literal numbers. The first syntax error is reported as
// "Unsupported TinyExpr syntax at position <1-based byte>: <message>." (unless `errors` already
// holds an error); parsing then consumes nothing more and the result text is meaningless.
//
// Borrows everything it is given for its own lifetime; `builder` receives the auxiliary variables
// of the conditional functions if, and, or.
class ExpressionTranslator {
public:
    ExpressionTranslator(std::string_view text, const std::map<std::string, std::string>& variables,
                         VerilogABuilder& builder, std::string_view prefix, ErrorHandler& errors);

    // The whole formula: a comma list whose last element is the result, then the end of the text.
    std::string translate();

private:
    void next_token();
    void expect(char kind);
    void fail(std::string_view message);
    std::string parse_expr();
    std::string parse_term();
    std::string parse_factor();
    std::pair<std::string, bool> parse_power();
    std::string parse_base();
    std::string parse_list();
    std::string emit_call(std::string_view name, const std::vector<std::string>& arguments);

    std::string_view text_;
    const std::map<std::string, std::string>& variables_;
    VerilogABuilder& builder_;
    std::string_view prefix_;
    ErrorHandler& errors_;
    std::size_t position_ = 0;
    std::size_t token_start_ = 0;
    char token_kind_ = 0;
    std::string token_text_;
    bool failed_ = false;
    // Levels of parentheses and function calls currently open; bounded so that a hostile formula
    // cannot exhaust the stack.
    int depth_ = 0;
};

}  // namespace tessel
