// Mask specifications: masks computed from the layers of a component as a tree of boolean
// operations on layers and the full bounds, each node grown or shrunk and moved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base_type.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "geometry/boolean_operation.hpp"

namespace tessel {

class CopyMemo;
class Technology;
struct ErrorHandler;

enum MaskType : int32_t {
    mask_type_boolean = 0,  // a node combining its operands (the full bounds without any)
    mask_type_layer = 1,    // a leaf: the polygons of one layer
};

// Deepest nesting of mask specifications that the stored forms write and read and the expression
// parser builds (a leaf counts as one level), so that recursive walks over masks from files or
// texts stay far from the stack's end.
inline constexpr int mask_nesting_limit = 400;

// Texts written for layers instead of their (layer, datatype) pair, for example quoted names.
using LayerNames = std::unordered_map<Layer, std::string, LayerHash>;

// Store type 8. A value: operands are owned by value, so copies are deep and no two masks share a
// node. Meaning: a layer leaf is the layer's polygons; a boolean node without operands is the
// full bounds; otherwise (union of operand1) operation (union of operand2), or the union of
// operand1 alone when operand2 is empty. Every node is then dilated by `dilation` (eroded when
// negative) and moved by `translation`; lengths in grid units.
//
// Operand lists keep the order in which their elements were given: simplification drops later
// duplicates and keeps the first of equal elements, so text and stored forms are the same on
// every run. Equality and hash treat the lists as sets.
class MaskSpec : public BaseType {
public:
    // The full bounds.
    MaskSpec() : BaseType(StoreType::MaskSpec) {}
    // A boolean node of the given operands, then simplified.
    MaskSpec(std::vector<MaskSpec> operand1, std::vector<MaskSpec> operand2, BooleanOperation operation,
             int64_t dilation, const Vector2i& translation);
    // Copies every field and the whole tree; a deep copy of the properties and a new identity.
    MaskSpec(const MaskSpec&) = default;
    MaskSpec(MaskSpec&&) noexcept = default;
    MaskSpec& operator=(const MaskSpec&) = default;
    MaskSpec& operator=(MaskSpec&&) noexcept = default;
    ~MaskSpec() override = default;

    // A layer leaf (not simplified).
    static MaskSpec layer_mask(const Layer& layer, int64_t dilation = 0, const Vector2i& translation = {});
    // The simplified union of two layer leaves (a single leaf when the layers are equal).
    static MaskSpec layer_union(const Layer& first, const Layer& second);
    // Appends to `terms` masks whose union is `mask`: a new leaf of a plain layer leaf (without
    // properties), the full bounds for a plain node without operands, the operands of a plain
    // union (or of a node with a single operand), and a copy of `mask` itself otherwise (a
    // dilated or moved mask, or another operation of several operands).
    static void append_union_terms(const MaskSpec& mask, std::vector<MaskSpec>& terms);
    // The same, moving the terms out of `mask`.
    static void append_union_terms(MaskSpec&& mask, std::vector<MaskSpec>& terms);

    // Canonical form: a node without operands is the plain full bounds (operation union, no
    // dilation, translation kept); an empty operand1 takes operand2 as a union; duplicates are
    // dropped (a union merges operand2 into operand1); a lone operand is folded into its node
    // (dilations and translations added) unless the two dilations have opposite signs. Layer
    // leaves are left alone. Sums saturate at the int64 ends.
    void simplify();

    // The same mask tree: dilation, translation, layer or operation equal, operand lists equal as
    // sets. Properties and identity take no part.
    friend bool operator==(const MaskSpec& a, const MaskSpec& b);
    // Agrees with equality: operand lists contribute the sum of their distinct elements' hashes.
    uint64_t hash() const;

    // Deep copy inside a running copy: a mask already copied through `memo` yields that copy.
    static std::shared_ptr<MaskSpec> copy(const MaskSpec& source, CopyMemo& memo);

    // The repr form (MaskSpec((1, 0), dilation=0.1), MaskSpec(operand1=[...], operand2=[...],
    // operation='-')) when `repr`, otherwise the mask expression text ((1, 0)**0.1@(1, 2),
    // () - (0, 0)). Layers found in `layer_names` are written as their text there; `nested` is set
    // for an operand inside another expression. Lengths in user units, six significant digits.
    static std::string print(const MaskSpec& spec, const LayerNames& layer_names, bool repr, bool nested);
    std::string to_string(bool repr) const override;

    // Parses a mask expression; layer names in quotes are looked up in `technology` (which may be
    // null). Null, with the parser's message in `errors`, when the text is no mask expression.
    // Defined with the parser (layout/mask_parser.cpp).
    static std::shared_ptr<MaskSpec> parse(std::string_view expression, const Technology* technology,
                                           ErrorHandler& errors);

    bool is_layer() const { return mask_type == mask_type_layer; }
    bool has_operands() const { return !operand1.empty() || !operand2.empty(); }
    bool is_moved_or_dilated() const { return dilation != 0 || translation[0] != 0 || translation[1] != 0; }
    // Levels of the tree: 1 for a node without operands; found without recursion.
    int nesting_depth() const;

    MaskType mask_type = mask_type_boolean;
    BooleanOperation operation = boolean_union;
    std::vector<MaskSpec> operand1;
    std::vector<MaskSpec> operand2;
    Layer layer;  // meaningful for layer leaves only
    int64_t dilation = 0;
    Vector2i translation;
};

// "+", "*", "-" or "^"; "+" for codes outside 0..3.
char boolean_operation_letter(BooleanOperation operation);

}  // namespace tessel
