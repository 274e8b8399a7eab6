// Readers of the older vxf records of layer specifications, mask specifications and labels.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/color.hpp"
#include "layout/label.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// Mask node flags and types.
constexpr uint8_t has_dilation = 1;
constexpr uint8_t has_translation = 2;
constexpr int operation_node = 0;
constexpr int layer_node = 1;
constexpr int last_operation = boolean_symmetric_difference;

// Label flags.
constexpr uint8_t is_x_reflected = 1;
constexpr uint8_t has_rotation = 2;
constexpr uint8_t has_scaling = 4;
constexpr uint8_t has_anchor = 8;

MaskSpec read_mask_node(ByteReader& in, int depth, ErrorHandler& errors);

// Operand nodes one level down, as many as the count says or as the data holds.
std::vector<MaskSpec> read_mask_operands(ByteReader& in, int depth, ErrorHandler& errors) {
    std::vector<MaskSpec> operands;
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        MaskSpec operand = read_mask_node(in, depth + 1, errors);
        if (in) operands.push_back(std::move(operand));  // nothing is made of data that ran out
    }
    return operands;
}

// One node `depth` levels down (the top node is 1). Nesting beyond the limit of every other mask
// reader would only exhaust the call stack: it is reported and the input left failed, so that the
// record fails and the levels above stop reading.
MaskSpec read_mask_node(ByteReader& in, int depth, ErrorHandler& errors) {
    if (depth > mask_nesting_limit) {
        errors.error("Mask specifications nested too deeply: invalid or corrupted file.");
        in.fail();
        return MaskSpec();
    }
    const auto flags = static_cast<uint8_t>(in.get());
    const int type = in.get();
    const int64_t dilation = flags & has_dilation ? read_vxf6_signed_varint(in) : 0;
    Vector2i translation{};
    if (flags & has_translation) {
        translation[0] = read_vxf6_signed_varint(in);
        translation[1] = read_vxf6_signed_varint(in);
    }
    // Data that ends here is the loader's to report.
    if (!in) return MaskSpec();
    if (type == layer_node) return MaskSpec::layer_mask(read_vxf6_layer(in), dilation, translation);
    if (type != operation_node) {
        errors.error("Unexpected MaskSpec type: invalid or corrupted file.");
        return MaskSpec();
    }
    int operation = in.get();
    if (!in) return MaskSpec();
    if (operation > last_operation) {
        errors.error("Unexpected MaskSpec operation: invalid or corrupted file.");
        operation = boolean_union;
    }
    std::vector<MaskSpec> first = read_mask_operands(in, depth, errors);
    std::vector<MaskSpec> second = read_mask_operands(in, depth, errors);
    // The constructor simplifies: duplicate operands go and a single one is folded in.
    return MaskSpec(std::move(first), std::move(second), BooleanOperation(operation), dilation,
                    translation);
}

}  // namespace

MaskSpec read_vxf6_mask_spec(ByteReader& in, ErrorHandler& errors) { return read_mask_node(in, 1, errors); }

std::shared_ptr<LayerSpec> Vxf6Stream::read_layer_spec(ErrorHandler&) {
    ByteReader& in = input();
    if (in.get() != 0) return nullptr;
    auto result = std::make_shared<LayerSpec>();
    LayerSpec& s = *result;
    s.layer = read_vxf6_layer(in);
    s.description = read_vxf6_string(in);
    for (uint8_t& component : s.color) component = static_cast<uint8_t>(in.get());
    s.pattern = static_cast<LayerPattern>(static_cast<uint32_t>(static_cast<uint8_t>(in.get())));
    if (layer_pattern_name(s.pattern).empty()) s.pattern = LayerPattern::solid;  // no pattern of that number
    read_vxf6_base(s, in, version);
    return result;
}

std::shared_ptr<MaskSpec> Vxf6Stream::read_mask_spec(ErrorHandler& errors) {
    ByteReader& in = input();
    auto result = std::make_shared<MaskSpec>(read_vxf6_mask_spec(in, errors));
    read_vxf6_base(*result, in, version);
    return result;
}

std::shared_ptr<Label> Vxf6Stream::read_label(ErrorHandler&) {
    ByteReader& in = input();
    const auto flags = static_cast<uint8_t>(in.get());
    auto result = std::make_shared<Label>();
    Label& label = *result;
    label.x_reflection = (flags & is_x_reflected) != 0;
    label.text = read_vxf6_string(in);
    label.origin[0] = read_vxf6_signed_varint(in);
    label.origin[1] = read_vxf6_signed_varint(in);
    if (flags & has_rotation) label.rotation = read_vxf6_double(in);
    if (flags & has_scaling) label.scaling = read_vxf6_double(in);
    if (flags & has_anchor) label.anchor = static_cast<LabelAnchor>(static_cast<int32_t>(static_cast<uint8_t>(in.get())));
    if (label_anchor_name(label.anchor).empty()) label.anchor = LabelAnchor::NW;  // a byte that is no anchor
    read_vxf6_base(label, in, version);
    return result;
}

}  // namespace tessel
