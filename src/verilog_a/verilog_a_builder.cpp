// Identifiers, declarations and statements of the Verilog-A module under construction.
#include "verilog_a/verilog_a_builder.hpp"

namespace tessel {

namespace {

// Removes the whole run at the end and keeps inner semicolons: "a = 1;;" becomes "a = 1", and a
// text of semicolons alone becomes empty.
std::string_view without_trailing_semicolons(std::string_view text) {
    const size_t last = text.find_last_not_of(';');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Space, tab, line feed, carriage return, vertical tab, form feed and the separators 0x1C-0x1F.
constexpr std::string_view function_padding = " \t\n\r\v\f\x1c\x1d\x1e\x1f";

}  // namespace

VerilogABuilder::VerilogABuilder(std::string loop_variable_, std::string loop_count_)
    : loop_variable(std::move(loop_variable_)), loop_count(std::move(loop_count_)) {
    used_names.max_load_factor(1.0F);
    reserve(loop_variable);
    declare("genvar " + loop_variable);
}

// Insertion both tests and claims a name, so a returned name is taken at once. Three requests for
// x on a fresh builder give x, x_2 and x_3.
std::string VerilogABuilder::unique(std::string_view name) {
    const std::string base = sanitize_identifier(name);
    if (used_names.insert(base).second) return base;
    // Names are never given back, so every suffix below the one stored for this base is still
    // taken: resuming there gives the name a search from "_2" would, without rescanning them.
    uint64_t& n = next_suffix.try_emplace(base, 2).first->second;
    // If x and x_2 are both reserved, a first request for x tries x_2, moves on to x_3, and leaves
    // 4 stored for the next request.
    std::string candidate = base + "_" + std::to_string(n);
    while (!used_names.insert(candidate).second) candidate = base + "_" + std::to_string(++n);
    ++n;
    return candidate;
}

// The text is taken as it stands, without sanitizing, and a repeated name is silently accepted, so
// callers that care about collisions must check for them first.
void VerilogABuilder::reserve(std::string identifier) { used_names.insert(std::move(identifier)); }

void VerilogABuilder::declare(std::string_view text) {
    declarations.emplace_back(without_trailing_semicolons(text));
}

void VerilogABuilder::initial(std::string_view text) {
    initial_statements.emplace_back(without_trailing_semicolons(text));
}

void VerilogABuilder::equation(std::string_view text) {
    analog_statements.emplace_back(without_trailing_semicolons(text));
}

// Unlike the other statement texts, a function keeps its trailing semicolons and loses only the
// padding at both ends; blank text still adds an empty entry.
void VerilogABuilder::function(std::string_view text) {
    const size_t first = text.find_first_not_of(function_padding);
    if (first == std::string_view::npos) {
        functions.emplace_back();
        return;
    }
    const size_t last = text.find_last_not_of(function_padding);
    functions.emplace_back(text.substr(first, last - first + 1));
}

// Returns text for use in expressions, not always the bare identifier: with loop variable i and
// count N, a node n is declared as "electrical [0:N-1] n" and returned as "n[i]".
std::string VerilogABuilder::node(std::string_view name) {
    std::string n = unique(name);
    if (loop_variable.empty()) {
        declare("electrical " + n);
        return n;
    }
    declare("electrical [0:" + loop_count + "-1] " + n);
    return n + "[" + loop_variable + "]";
}

std::string VerilogABuilder::variable(std::string_view name) {
    std::string n = unique(name);
    if (loop_variable.empty()) {
        declare("real " + n);
        return n;
    }
    // For a real array the range follows the name, whereas for a node it precedes it.
    declare("real " + n + "[0:" + loop_count + "-1]");
    return n + "[" + loop_variable + "]";
}

// The assignment is appended immediately, so it comes before any equation the caller then builds
// from the returned variable. The semicolon before "else" ends the first branch and must stay in
// the text; the closing one is left off, as for every stored statement.
std::string VerilogABuilder::select(std::string_view condition, std::string_view if_true,
                                    std::string_view if_false, std::string_view name) {
    std::string v = variable(name);
    std::string statement = "if (";
    statement.append(condition).append(") ").append(v).append(" = (").append(if_true);
    statement.append("); else ").append(v).append(" = (").append(if_false).append(")");
    equation(statement);
    return v;
}

}  // namespace tessel
