// Text forms of mask specifications: the repr form and the mask expression text.
#include <string>
#include <vector>

#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "layout/mask_spec.hpp"

namespace tessel {

namespace {

// A name is written exactly as stored, so any quotes must already be part of it.
void write_layer(std::string& out, const Layer& layer, const LayerNames& names) {
    auto found = names.find(layer);
    if (found != names.end()) {
        out += found->second;
    } else {
        out += layer_pair_text(layer);
    }
}

// The conversion to double comes before the division, so fractions of a user unit survive.
std::string dilation_text(int64_t dilation) { return format_number(double(dilation) / units_per_user_length); }

std::string translation_text(const Vector2i& t) {
    std::string text = "(";
    text += format_number(double(t[0]) * user_length_per_unit);
    text += ", ";
    text += format_number(double(t[1]) * user_length_per_unit);
    text += ")";
    return text;
}

bool is_moved(const MaskSpec& spec) { return spec.translation[0] != 0 || spec.translation[1] != 0; }

// The dilation is written before the translation, the order in which a node applies them. A
// negative dilation gets its own parentheses, as in **(-0.1).
void write_suffixes(std::string& out, const MaskSpec& spec) {
    if (spec.dilation > 0) {
        out += "**";
        out += dilation_text(spec.dilation);
    } else if (spec.dilation < 0) {
        out += "**(";
        out += dilation_text(spec.dilation);
        out += ")";
    }
    if (is_moved(spec)) {
        out += "@";
        out += translation_text(spec.translation);
    }
}

// Declared ahead because a node writes its lists and a list writes its nodes.
void write_repr(std::string& out, const MaskSpec& spec, const LayerNames& names);

void write_repr_list(std::string& out, const std::vector<MaskSpec>& list, const LayerNames& names) {
    out += "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        write_repr(out, list[i], names);
    }
    out += "]";
}

void write_repr(std::string& out, const MaskSpec& spec, const LayerNames& names) {
    out += "MaskSpec(";
    if (spec.is_layer()) {
        write_layer(out, spec.layer, names);
    } else {
        // Both lists and the operation are written even when empty, so the full bounds read
        // MaskSpec(operand1=[], operand2=[], operation='+').
        out += "operand1=";
        write_repr_list(out, spec.operand1, names);
        out += ", operand2=";
        write_repr_list(out, spec.operand2, names);
        out += ", operation='";
        out += boolean_operation_letter(spec.operation);
        out += "'";
    }
    if (spec.dilation != 0) {
        out += ", dilation=";
        out += dilation_text(spec.dilation);
    }
    if (is_moved(spec)) {
        out += ", translation=";
        out += translation_text(spec.translation);
    }
    out += ")";
}

void write_expression(std::string& out, const MaskSpec& spec, const LayerNames& names, bool nested);

// The elements joined by " + ", in parentheses when `enclose`.
void write_sum(std::string& out, const std::vector<MaskSpec>& list, const LayerNames& names, bool enclose) {
    if (enclose) out += "(";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += " + ";
        // Elements are written as nested, so a union or other operation inside the sum brings its
        // own parentheses.
        write_expression(out, list[i], names, true);
    }
    if (enclose) out += ")";
}

// Parentheses are added only where the text would otherwise group differently: around a compound
// operand within another expression, and around anything that a suffix must cover as a whole.
void write_expression(std::string& out, const MaskSpec& spec, const LayerNames& names, bool nested) {
    if (spec.is_layer()) {
        write_layer(out, spec.layer, names);
        write_suffixes(out, spec);
        return;
    }
    if (!spec.has_operands()) {
        out += "()";
        return;
    }
    const bool suffixed = spec.is_moved_or_dilated();
    if (spec.operand1.empty() || spec.operand2.empty()) {
        // With one list empty the operation letter is left out and the other list is written as a
        // plain sum.
        const auto& list = spec.operand1.empty() ? spec.operand2 : spec.operand1;
        // Even a lone operand is enclosed when the node has a suffix. A node of dilation -0.1
        // around a leaf of 0.1 gives ((1, 0)**0.1)**(-0.1), keeping the two dilations apart.
        write_sum(out, list, names, (list.size() > 1 && nested) || suffixed);
    } else {
        const bool outer = nested || suffixed;
        if (outer) out += "(";
        // Each side is enclosed only when it has several elements: [A, B] minus [C] gives (A + B)
        // - C.
        write_sum(out, spec.operand1, names, spec.operand1.size() > 1);
        out += " ";
        out += boolean_operation_letter(spec.operation);
        out += " ";
        write_sum(out, spec.operand2, names, spec.operand2.size() > 1);
        if (outer) out += ")";
    }
    // Comes after the closing parenthesis, so the suffixes apply to the whole node.
    write_suffixes(out, spec);
}

}  // namespace

std::string MaskSpec::print(const MaskSpec& spec, const LayerNames& layer_names, bool repr, bool nested) {
    std::string out;
    if (repr) {
        write_repr(out, spec, layer_names);
    } else {
        write_expression(out, spec, layer_names, nested);
    }
    return out;
}

// An empty name table makes layers print as their number pairs, and the outermost expression is
// not treated as nested.
std::string MaskSpec::to_string(bool repr) const { return print(*this, LayerNames(), repr, false); }

}  // namespace tessel
