// The formula language of parametric expressions: compiles text to a tree once, evaluates it often.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessel {

struct ExpressionNode;

// Frees a whole tree without recursing along long operator chains.
struct ExpressionNodeDeleter {
    void operator()(ExpressionNode* node) const noexcept;
};

// Exclusive owner of a compiled tree (or of one node and everything below it).
using ExpressionTree = std::unique_ptr<ExpressionNode, ExpressionNodeDeleter>;

// What a node holds; the node's kind says which member is live.
union ExpressionPayload {
    double value;                   // constant
    const double* variable;         // variable: read at every evaluation, owned by the caller
    double (*function0)();          // function of no argument
    double (*function1)(double);
    double (*function2)(double, double);
    double (*function3)(double, double, double);
};

// One node of a compiled tree.
struct ExpressionNode {
    // Low five bits of `kind`: variable, constant, or function + n for a function of n arguments.
    static constexpr int32_t variable = 0;
    static constexpr int32_t constant = 1;
    static constexpr int32_t function = 8;
    // Bit marking a function whose result depends only on its arguments (foldable).
    static constexpr int32_t pure = 32;
    // The language makes functions of at most three arguments.
    static constexpr int max_arity = 3;

    int32_t kind = constant;
    ExpressionPayload payload{};
    // The first arity() slots hold the arguments in order; the rest stay empty.
    std::array<ExpressionTree, max_arity> children;
    // The node whose child this is; null at the root. Not owning.
    ExpressionNode* parent = nullptr;

    bool is_function() const {
        int32_t low = kind & 31;
        return low >= function && low <= function + max_arity;
    }
    // Number of arguments of a function node, 0 for anything else.
    int arity() const { return is_function() ? (kind & 31) - function : 0; }
    bool is_pure() const { return (kind & pure) != 0; }
};

// One name a formula may refer to.
struct ExpressionVariable {
    const char* name;        // NUL-terminated; must outlive the compilation only
    const double* address;   // read at every evaluation; must outlive every tree compiled with it
    int32_t kind = ExpressionNode::variable;
};

// One row of the table of built-in functions and constants.
struct ExpressionBuiltin {
    const char* name;
    int32_t kind;   // function + arity, pure
    ExpressionPayload payload;
};

// Built-ins sorted by name in byte order, so that lookups can bisect.
extern const std::array<ExpressionBuiltin, 26> expression_builtins;

// Texts nested deeper than this (parentheses, function arguments, the operand of a one-argument
// function, the right-hand side of "^") do not compile: the error position is that of the token
// that opened the level too many. This keeps the parser, and every walk over a tree, on a bounded
// stack; long left-associative chains such as 1+1+...+1 are walked iteratively and have no limit.
inline constexpr int expression_max_nesting = 200;

// Compiles a NUL-terminated formula in which the first `variable_count` entries of `variables` are
// visible (the first match by name wins; a variable hides a built-in of the same name). Constant
// subtrees are folded. On success `*error_position` (when given) is 0; on a syntax error the tree
// is null and the position is the number of characters consumed up to and including the offending
// token, at least 1; when memory runs out the tree is null and the position is -1.
ExpressionTree compile_expression_text(const char* text, const ExpressionVariable* variables,
                                       std::size_t variable_count,
                                       int32_t* error_position = nullptr) noexcept;

// Value of a tree made by `compile_expression_text`, reading its variables now; NaN for null.
// Allocates nothing; several threads may evaluate one tree while nobody writes its variables.
double evaluate_expression_tree(const ExpressionNode* tree) noexcept;

// Where the variables of a tree are read when it is evaluated with values of the caller's: the
// variable at `first` plus i times `stride` bytes, for i below `count`, reads `values[i]` instead.
// Other variables are read where they are.
struct ExpressionFrame {
    const double* first = nullptr;
    std::size_t stride = 0;  // bytes
    std::size_t count = 0;
    const double* values = nullptr;
};

// As above, reading the variables the frame covers from its values: several threads may evaluate
// one tree, each with values of its own, while others write the variables themselves.
double evaluate_expression_tree(const ExpressionNode* tree, const ExpressionFrame& frame) noexcept;

// Frees a tree; an empty one is ignored. (Dropping the owner does the same.)
void free_expression_tree(ExpressionTree tree) noexcept;

// Compiles a formula without variables, evaluates it and frees it; NaN when it does not compile.
double interpret_expression_text(const char* text, int32_t* error_position = nullptr) noexcept;

// Debug listing of a tree on standard output, one node per line, indented by depth.
void print_expression_tree(const ExpressionNode* tree);

}  // namespace tessel
