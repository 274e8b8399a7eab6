// Parametric expressions: entries, compilation, evaluation, copies, text forms and equality.
#include "core/expression.hpp"

#include <utility>

#include "core/error_handler.hpp"
#include "core/text_utils.hpp"

namespace tessel {

// Keeps an ordered list of named values, parameters first, and turns the formula texts among the
// rest into trees that read earlier values by address. Entries are added first, then compile()
// closes the list and builds the trees. An evaluation stores the parameters and runs the trees
// from front to back, so a formula finds the results it depends on already updated. evaluate_in()
// does the same walk into a caller's buffer and leaves the entries untouched.
Expression::Expression(const std::vector<std::string>& parameter_names)
    : BaseType(StoreType::Expression), parameter_count(parameter_names.size()) {
    entries.reserve(parameter_names.size());
    for (const std::string& name : parameter_names) entries.push_back(ExpressionEntry{name, {}, 0, {}});
}

Expression::Expression(const Expression& other)
    : BaseType(other), parameter_count(other.parameter_count) {
    entries.reserve(other.entries.size());
    // The trees are left out because the source's trees point at the source's values. Compiling
    // again below binds new trees to this object's entries, and it also closes the copy to further
    // entries even if the source was still open.
    for (const ExpressionEntry& entry : other.entries)
        entries.push_back(ExpressionEntry{entry.name, entry.expression, entry.value, {}});
    ErrorHandler ignored;
    compile(ignored);
}

// Passing `other` to the base constructor moves only its base part, so the members read after it
// are still intact.
Expression::Expression(Expression&& other) noexcept
    : BaseType(std::move(other)),
      entries(std::move(other.entries)),
      parameter_count(std::exchange(other.parameter_count, 0)),
      compiled(std::exchange(other.compiled, false)) {
    other.entries.clear();
}

Expression::~Expression() = default;

std::shared_ptr<Expression> Expression::copy(const Expression& source) {
    return std::make_shared<Expression>(source);
}

void Expression::add_expression(std::string name, std::string text) {
    // Growing the vector could move the entries and leave compiled trees with dangling value
    // addresses.
    if (compiled) return;
    entries.push_back(ExpressionEntry{std::move(name), std::move(text), 0, {}});
}

void Expression::add_expression(std::string name, double number) {
    if (compiled) return;
    entries.push_back(ExpressionEntry{std::move(name), {}, number, {}});
}

bool Expression::compile(ErrorHandler& errors) {
    compiled = true;
    // Entry i sees the variables of entries 0 to i-1 only.
    std::vector<ExpressionVariable> variables;
    variables.reserve(entries.size());
    for (ExpressionEntry& entry : entries) {
        // Entries that already have a tree are skipped, so another call after a failure resumes at
        // the entry that failed.
        if (!entry.expression.empty() && !entry.tree) {
            int32_t position = 0;
            entry.tree = compile_expression_text(entry.expression.c_str(), variables.data(),
                                                 variables.size(), &position);
            if (!entry.tree) {
                errors.error("Compilation error near position " + std::to_string(position) +
                             " in expression \"" + entry.expression + "\".");
                return false;
            }
        }
        // Added after the entry's own compilation, so a formula cannot refer to itself. The name
        // pointer is needed only while parsing, but the value address ends up in the trees.
        variables.push_back(ExpressionVariable{entry.name.c_str(), &entry.value});
    }
    return true;
}

void Expression::recompute() {
    for (std::size_t i = parameter_count; i < entries.size(); ++i) {
        ExpressionEntry& entry = entries[i];
        // Entries without a tree keep their value, which is how fixed numbers survive every
        // evaluation.
        if (entry.tree) entry.value = evaluate_expression_tree(entry.tree.get());
    }
}

bool Expression::evaluate(double x) {
    if (parameter_count != 1) return false;
    entries[0].value = x;
    recompute();
    return true;
}

bool Expression::evaluate(const double* parameter_values, std::size_t count) {
    if (count != parameter_count) return false;
    for (std::size_t i = 0; i < count; ++i) entries[i].value = parameter_values[i];
    recompute();
    return true;
}

bool Expression::evaluate(const std::vector<double>& parameter_values) {
    return evaluate(parameter_values.data(), parameter_values.size());
}

std::vector<double> Expression::evaluation_values() const {
    std::vector<double> result;
    result.reserve(entries.size());
    for (const ExpressionEntry& entry : entries) result.push_back(entry.value);
    return result;
}

bool Expression::evaluate_in(const double* parameter_values, std::size_t count, double* values) const {
    if (count != parameter_count) return false;
    // Number entries are not written by this method, so the buffer must already hold their values
    // and have room for every entry.
    for (std::size_t i = 0; i < count; ++i) values[i] = parameter_values[i];
    if (entries.empty()) return true;
    // The trees read the entries' own values; the frame points them at `values`.
    const ExpressionFrame frame{&entries[0].value, sizeof(ExpressionEntry), entries.size(), values};
    for (std::size_t i = parameter_count; i < entries.size(); ++i) {
        if (entries[i].tree) values[i] = evaluate_expression_tree(entries[i].tree.get(), frame);
    }
    return true;
}

std::vector<double> Expression::values() const {
    std::vector<double> result;
    result.reserve(entries.size() - parameter_count);
    for (std::size_t i = parameter_count; i < entries.size(); ++i) result.push_back(entries[i].value);
    return result;
}

const double* Expression::value_at(int64_t index) const {
    if (entries.empty()) return nullptr;
    int64_t count = static_cast<int64_t>(entries.size());
    // The remainder takes the sign of the index, hence the correction below. With 3 entries, index
    // 4 gives 1, while index -1 gives -1 and then 2.
    int64_t i = index % count;
    if (i < 0) i += count;
    return &entries[static_cast<std::size_t>(i)].value;
}

std::string Expression::to_string(bool repr) const {
    std::string out;
    if (!repr) {
        for (std::size_t i = parameter_count; i < entries.size(); ++i) {
            const ExpressionEntry& entry = entries[i];
            if (i > parameter_count) out += '\n';
            out += entry.name;
            out += " = ";
            out += entry.expression.empty() ? format_number(entry.value) : entry.expression;
        }
        return out;
    }
    // With one parameter x and one formula y this gives Expression(parameter=x, expression=("y",
    // "x^2")). Brackets appear around either part only when it has more than one entry.
    out = "Expression(parameter=";
    if (parameter_count > 1) out += '[';
    for (std::size_t i = 0; i < parameter_count; ++i) {
        if (i > 0) out += ", ";
        out += entries[i].name;
    }
    if (parameter_count > 1) out += ']';
    out += ", expression=";
    bool bracket = entries.size() - parameter_count > 1;
    if (bracket) out += '[';
    for (std::size_t i = parameter_count; i < entries.size(); ++i) {
        const ExpressionEntry& entry = entries[i];
        if (i > parameter_count) out += ", ";
        out += "(\"" + entry.name + "\", ";
        out += entry.expression.empty() ? format_number(entry.value) : '"' + entry.expression + '"';
        out += ')';
    }
    if (bracket) out += ']';
    out += ')';
    return out;
}

bool operator==(const Expression& a, const Expression& b) {
    if (&a == &b) return true;
    if (a.parameter_count != b.parameter_count || a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const ExpressionEntry& x = a.entries[i];
        const ExpressionEntry& y = b.entries[i];
        if (x.name != y.name) return false;
        // A parameter's value is just the input of the last evaluation, so only its name counts.
        if (i < a.parameter_count) continue;
        if (x.expression != y.expression) return false;
        if (x.expression.empty() && !(x.value == y.value)) return false;
    }
    return true;
}

}  // namespace tessel
