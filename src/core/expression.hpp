// Numerical parametric expression: named parameters followed by numbers and formulas over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/expression_language.hpp"

namespace tessel {

struct ErrorHandler;

// One named entry. Move-only: an entry is never duplicated while it owns a tree.
struct ExpressionEntry {
    std::string name;
    std::string expression;  // formula text; empty for parameters and number entries
    double value = 0;        // parameter value, fixed number, or last computed result
    // Compiled formula; null before compilation, for empty texts, and for an entry whose
    // compilation failed and every entry after it. Declared last so that it is freed first.
    ExpressionTree tree;
};

// Parameters come first; every later entry is a number or a formula that sees the parameters and
// all entries before it by name (the first of equal names wins, and an entry hides a built-in of
// its name). Formulas are compiled once and evaluated in order. One thread at a time.
class Expression : public BaseType {
public:
    // One parameter entry (value 0) per name, in order.
    explicit Expression(const std::vector<std::string>& parameter_names = {});
    // The copy has the source's names, texts and values and its own trees, compiled here; errors
    // of that compilation are dropped.
    Expression(const Expression& other);
    // Takes the entries with their trees (value addresses stay valid); the source is left with no
    // entries, no parameters and not compiled.
    Expression(Expression&& other) noexcept;
    Expression& operator=(const Expression&) = delete;
    ~Expression() override;

    static std::shared_ptr<Expression> copy(const Expression& source);

    // Appends a formula entry (an empty text behaves as the number 0). Ignored once compiled.
    void add_expression(std::string name, std::string text);
    // Appends a number entry. Ignored once compiled.
    void add_expression(std::string name, double number);

    // Compiles every formula entry that has no tree yet; stops at the first failure, reporting
    // "Compilation error near position <p> in expression "<text>"." Marks the expression compiled
    // (no more entries) whatever the outcome. True when every formula compiled.
    bool compile(ErrorHandler& errors);

    // Stores the parameter values and recomputes, in order, every entry that has a tree. False,
    // changing nothing, when the number of values differs from the parameter count (the first
    // form needs exactly one parameter).
    bool evaluate(double x);
    bool evaluate(const double* parameter_values, std::size_t count);
    bool evaluate(const std::vector<double>& parameter_values);

    // A buffer for `evaluate_in`: one value per entry, the values the entries hold now.
    std::vector<double> evaluation_values() const;
    // As `evaluate`, with the values in `values` (from `evaluation_values`) rather than in the
    // entries, which it only reads: several threads may evaluate one expression at once, each into
    // a buffer of its own, while another evaluates it in place. False, changing nothing, on a count
    // other than the parameter count.
    bool evaluate_in(const double* parameter_values, std::size_t count, double* values) const;

    // Values of the entries after the parameters, in order.
    std::vector<double> values() const;
    // Address of the value of entry `index` floor-modulo the entry count (-1 is the last entry);
    // null when there are no entries. Once compiled, the address stays valid for the life of the
    // expression and shows the result of every later evaluation.
    const double* value_at(int64_t index) const;

    std::string to_string(bool repr) const override;

    // Same parameter names by position, and the same names and texts of the other entries, byte
    // for byte; number entries must also have equal values (a NaN number is equal to nothing but
    // the object itself). Properties, identities and computed values take no part.
    friend bool operator==(const Expression& a, const Expression& b);

    // Parameters first, then number and formula entries in evaluation order. Trees hold the
    // addresses of earlier entries' values, so entries are appended only while `compiled` is false
    // and the list is never reallocated, reordered or copied entry by entry while a tree exists
    // (exchanging whole lists keeps the addresses valid).
    std::vector<ExpressionEntry> entries;
    // Number of leading entries that are parameters; at most entries.size().
    uint64_t parameter_count = 0;
    // Set when compilation starts, whatever its outcome.
    bool compiled = false;

private:
    void recompute();
};

}  // namespace tessel
