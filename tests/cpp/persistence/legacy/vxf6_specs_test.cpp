// Legacy layer specifications, mask specifications (nodes, bad types and operations, nesting) and
// labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/label.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_loading.hpp"

namespace tessel::test_vxf6_specs {
namespace {

using test::load_vxf6;
using test::open_legacy;
using test::value_input;
using test::Vxf6Bytes;
using test::Vxf6File;

// The versions the legacy reader accepts. A stored 0 or anything from 7 up is refused while the
// header is checked, so a record test has no use for them.
constexpr uint16_t all_versions[] = {1, 2, 3, 4, 5, 6};

TEST(Vxf6LayerSpec, FieldsInEveryVersion) {
    for (uint16_t version : all_versions) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        // The first byte is consumed before read_layer_spec starts, which is why the null marker
        // test below seeks one byte past the record's start. The second byte is the null marker: 0
        // means that the fields follow, 1 that there is no object.
        Vxf6Bytes record;
        // Layer numbers keep their low 32 bits.
        record.byte(4).byte(0).unsigned_int((uint64_t(1) << 32) | 31).unsigned_int(2).text("metal 1");
        // The four colour bytes reach Color in stored order, and the stored code 11 becomes
        // double_cross. Only the base part that ends the record depends on the version.
        record.byte(200).byte(100).byte(50).byte(128).byte(11).base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto spec = load_vxf6<LayerSpec>(file, LegacyKind::layer_spec, at, errors);
        ASSERT_TRUE(spec) << errors.message;
        EXPECT_EQ(errors.level, ErrorHandler::none);
        // The stored number is 4294967327, which is 2^32 + 31, so cutting it to 32 bits leaves 31.
        EXPECT_EQ(spec->layer, (Layer{31, 2}));
        EXPECT_EQ(spec->description, "metal 1");
        EXPECT_EQ(spec->color, (Color{200, 100, 50, 128}));
        EXPECT_EQ(spec->pattern, LayerPattern::double_cross);
        // The record stores none of the fields checked from here on, so they must hold their
        // defaults whatever the version.
        EXPECT_FALSE(spec->conductive);
        EXPECT_FALSE(spec->device_marker);
        EXPECT_EQ(spec->min_width, 0);
        EXPECT_EQ(spec->min_spacing, 0);
        EXPECT_FALSE(spec->properties);
    }
}

TEST(Vxf6LayerSpec, NullMarkerGivesNoObjectAndConsumesOneByte) {
    const uint16_t version = 6;
    Vxf6File file(version);
    Vxf6Bytes record;
    // 0xEE stands right behind the marker as a tripwire: a reader that went on to the fields would
    // consume it and end beyond at + 2.
    record.byte(4).byte(1).byte(0xEE);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto stream = open_legacy(file, errors);
    // An empty result without an error is the correct answer for a null record, so a caller cannot
    // take an empty pointer alone as a failure.
    EXPECT_FALSE(stream->load_object(LegacyKind::layer_spec, at, errors));
    EXPECT_EQ(errors.level, ErrorHandler::none);

    ByteReader& in = stream->input();
    in.seek(at + 1);
    EXPECT_FALSE(stream->read_layer_spec(errors));
    EXPECT_EQ(test_support::tell(in), static_cast<std::streamoff>(at + 2));
    EXPECT_EQ(errors.level, ErrorHandler::none);
}

TEST(Vxf6Label, OptionalFieldsFollowTheirFlags) {
    struct Case {
        // Bit 0 is the reflection itself and has no field of its own. Bits 1, 2 and 3 announce a
        // rotation, a scaling and an anchor. 0x0B is 1 + 2 + 8, so the label is reflected, has
        // rotation 45.0 and a stored anchor, and keeps the default scaling of 1.0.
        uint8_t flags;
        bool x_reflection;
        double rotation;
        double scaling;
        LabelAnchor anchor;
    };
    const Case cases[] = {
        {0x00, false, 0.0, 1.0, LabelAnchor::NW},
        {0x0B, true, 45.0, 1.0, LabelAnchor::SE},
        {0x0F, true, 45.0, 2.5, LabelAnchor::SE},
        {0x04, false, 0.0, 2.5, LabelAnchor::NW},
    };
    for (uint16_t version : {1, 6}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(version);
            SCOPED_TRACE(int(c.flags));
            Vxf6File file(version);
            Vxf6Bytes record;
            record.byte(12).byte(c.flags).text("PORT A").signed_int(-1500).signed_int(2500);
            // The optional fields have no tags, so their order is fixed and a field may be present
            // only if its bit is set; one extra or missing field would shift everything after it,
            // the base part included.
            if (c.flags & 2) record.real(45.0);
            if (c.flags & 4) record.real(2.5);
            // The stored code 10 stands for SE. Without bit 3 the anchor stays at NW.
            if (c.flags & 8) record.byte(10);
            const uint64_t at = file.add(record.base(version));
            ErrorHandler errors;
            auto label = load_vxf6<Label>(file, LegacyKind::label, at, errors);
            ASSERT_TRUE(label) << errors.message;
            EXPECT_EQ(errors.level, ErrorHandler::none);
            EXPECT_EQ(label->text, "PORT A");
            EXPECT_EQ(label->origin, (Vector2i{-1500, 2500}));
            EXPECT_EQ(label->x_reflection, c.x_reflection);
            EXPECT_EQ(label->rotation, c.rotation);
            EXPECT_EQ(label->scaling, c.scaling);
            EXPECT_EQ(label->anchor, c.anchor);
        }
    }
}

// Mask nodes as the format stores them.
Vxf6Bytes layer_node(uint32_t layer, uint32_t datatype) {
    Vxf6Bytes node;
    // No flags, then type 1 for a layer node. Flag bits 0 and 1 would put a dilation and a
    // translation between the type and the layer.
    node.byte(0).byte(1).layer(layer, datatype);
    return node;
}

// Builds a node of type 0. The dilation and translation arguments are written only if their bits
// in flags are set, so passing them with flags 0 has no effect. Operands are complete nodes
// themselves, which is how nesting is stored.
Vxf6Bytes operation_node(uint8_t operation, const std::vector<Vxf6Bytes>& first, const std::vector<Vxf6Bytes>& second,
                         uint8_t flags = 0, int64_t dilation = 0, int64_t dx = 0, int64_t dy = 0) {
    Vxf6Bytes node;
    node.byte(flags).byte(0);
    if (flags & 1) node.signed_int(dilation);
    if (flags & 2) node.signed_int(dx).signed_int(dy);
    // Both counts are written even for empty lists: an operation without operands still ends in
    // two zero counts.
    node.byte(operation).unsigned_int(first.size());
    for (const Vxf6Bytes& operand : first) node.append(operand);
    node.unsigned_int(second.size());
    for (const Vxf6Bytes& operand : second) node.append(operand);
    return node;
}

TEST(Vxf6MaskSpec, LayerNodeWithDilationAndTranslation) {
    Vxf6Bytes node;
    // Flags 3 announce both optional parts: -20 is the dilation, 5 and -5 the translation, and the
    // layer comes last.
    node.byte(3).byte(1).signed_int(-20).signed_int(5).signed_int(-5).layer(2, 1);
    auto in = value_input(node);
    ErrorHandler errors;
    const MaskSpec mask = read_vxf6_mask_spec(in, errors);
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_EQ(mask, MaskSpec::layer_mask(Layer{2, 1}, -20, Vector2i{5, -5}));
    // The reader must stop exactly at the end of the node, since a node is followed directly by
    // the next operand, a count or the base part.
    EXPECT_EQ(test_support::tell(in), std::streamoff(node.size()));
}

TEST(Vxf6MaskSpec, OperationNodesAreSimplified) {
    const MaskSpec l1 = MaskSpec::layer_mask(Layer{1, 0});
    const MaskSpec l2 = MaskSpec::layer_mask(Layer{2, 0});
    struct Case {
        const char* name;
        uint8_t stored_operation;
        std::vector<Vxf6Bytes> first;
        std::vector<Vxf6Bytes> second;
        // Built by the MaskSpec constructor from the unreduced operands, so the reader has to
        // arrive at the same simplified form as the constructor.
        MaskSpec expected;
        std::string message;
    };
    const Case cases[] = {
        {"intersection with a repeated operand", 1, {layer_node(1, 0), layer_node(1, 0)}, {layer_node(2, 0)},
         MaskSpec({l1, l1}, {l2}, boolean_intersection, 40, Vector2i{0, 7}), ""},
        {"single operand folded in", 2, {layer_node(2, 0)}, {}, MaskSpec({l2}, {}, boolean_difference, 40, Vector2i{0, 7}),
         ""},
        {"operation 7 becomes a union", 7, {layer_node(1, 0)}, {layer_node(2, 0)},
         MaskSpec({l1}, {l2}, boolean_union, 40, Vector2i{0, 7}), "Unexpected MaskSpec operation: invalid or corrupted file."},
        {"no operands", 3, {}, {}, MaskSpec({}, {}, boolean_symmetric_difference, 40, Vector2i{0, 7}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With flags 3, each case carries dilation 40 and translation {0, 7}, so folding a single
        // operand into its parent must not lose them.
        const Vxf6Bytes node = operation_node(c.stored_operation, c.first, c.second, 3, 40, 0, 7);
        auto in = value_input(node);
        ErrorHandler errors;
        const MaskSpec mask = read_vxf6_mask_spec(in, errors);
        // For operation 7 the error comes together with a usable result: the operands, dilation
        // and translation are kept and the node is read to its end.
        EXPECT_EQ(errors.message, c.message);
        EXPECT_EQ(mask, c.expected);
        EXPECT_EQ(mask.operation, c.expected.operation);
        EXPECT_EQ(mask.operand1.size(), c.expected.operand1.size());
        EXPECT_EQ(test_support::tell(in), std::streamoff(node.size()));
    }
}

TEST(Vxf6MaskSpec, UnexpectedTypeGivesAnEmptyNodeAndReadingGoesOn) {
    Vxf6Bytes node;
    // Type 2 is neither an operation (0) nor a layer (1). The parts announced by flags 3 are still
    // stored in front of whatever the type would bring.
    node.byte(3).byte(2).signed_int(-20).signed_int(5).signed_int(-5);
    const std::streamoff end_of_node = node.size();
    node.layer(9, 9);  // read by whoever comes next
    auto in = value_input(node);
    ErrorHandler errors;
    const MaskSpec mask = read_vxf6_mask_spec(in, errors);
    EXPECT_EQ(errors.message, "Unexpected MaskSpec type: invalid or corrupted file.");
    // The dilation and translation are consumed but not kept; the result equals a default mask.
    EXPECT_EQ(mask, MaskSpec());
    EXPECT_EQ(mask.dilation, 0);
    EXPECT_EQ(mask.translation, (Vector2i{0, 0}));
    EXPECT_EQ(mask.mask_type, mask_type_boolean);
    EXPECT_EQ(test_support::tell(in), end_of_node);
}

// A chain of `depth` operation nodes, each holding the next, around a layer node.
Vxf6Bytes nested_nodes(int depth) {
    std::string head;
    std::string tail;
    for (int i = 0; i < depth; ++i) {
        Vxf6Bytes open;
        // An intersection (1) whose first list announces one operand, which is the next node
        // inward.
        open.byte(0).byte(0).byte(1).unsigned_int(1);
        head += open.str();
        Vxf6Bytes close;
        // The empty second list of one level. These endings are identical, so their order does not
        // matter: depth 2 gives open, open, layer, close, close.
        close.unsigned_int(0);
        tail += close.str();
    }
    Vxf6Bytes all;
    all.raw(head).append(layer_node(5, 0)).raw(tail);
    return all;
}

TEST(Vxf6MaskSpec, NestingIsBounded) {
    {
        // The top node is level 1, so the layer node sits at the limit.
        const Vxf6Bytes bytes = nested_nodes(mask_nesting_limit - 1);
        auto in = value_input(bytes);
        ErrorHandler errors;
        const MaskSpec mask = read_vxf6_mask_spec(in, errors);
        EXPECT_EQ(errors.level, ErrorHandler::none) << errors.message;
        // An intersection with a single operand folds into that operand, so the whole chain
        // collapses to the bare layer mask.
        EXPECT_EQ(mask, MaskSpec::layer_mask(Layer{5, 0}));
    }
    // As many operation nodes as the limit allows push the layer node one level beyond it, the
    // smallest depth refused. A depth of 100000 could exhaust the stack of a reader that recursed
    // without a bound.
    for (int depth : {mask_nesting_limit, 100000}) {
        SCOPED_TRACE(depth);
        const Vxf6Bytes bytes = nested_nodes(depth);
        auto in = value_input(bytes);
        ErrorHandler errors;
        read_vxf6_mask_spec(in, errors);
        EXPECT_EQ(errors.message, "Mask specifications nested too deeply: invalid or corrupted file.");
        // The input is left failed, so later reads do not take the rest of the chain for other
        // data.
        EXPECT_TRUE(in.failed());
    }
}

TEST(Vxf6MaskSpec, OperandCountBeyondTheDataStopsAtTheEnd) {
    Vxf6Bytes node;
    // The first list claims 2^60 operands but holds one. Memory must therefore not be reserved by
    // the stored count, and the loop has to end when the input fails.
    node.byte(0).byte(0).byte(0).unsigned_int(uint64_t(1) << 60).append(layer_node(1, 0));
    auto in = value_input(node);
    ErrorHandler errors;
    const MaskSpec mask = read_vxf6_mask_spec(in, errors);
    // The shortage is the loader's to report, as for every short record.
    EXPECT_EQ(errors.level, ErrorHandler::none);
    EXPECT_TRUE(in.failed());
    EXPECT_LE(mask.operand1.size() + mask.operand2.size(), 1u);
}

TEST(Vxf6MaskSpec, RecordEndsWithItsBasePart) {
    for (uint16_t version : all_versions) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        Vxf6Bytes record;
        // Operation 0 is a union, and its two layer operands must come out equal to layer_union.
        record.byte(6).append(operation_node(0, {layer_node(1, 0), layer_node(2, 0)}, {}));
        if (version == 6) {
            // Two skipped texts and one property: "tag" holding the text "x".
            record.text("").text("").unsigned_int(1).text("tag").unsigned_int(1).byte(3).text("x");
        } else {
            record.base(version);
        }
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto mask = load_vxf6<MaskSpec>(file, LegacyKind::mask_spec, at, errors);
        ASSERT_TRUE(mask) << errors.message;
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_EQ(*mask, MaskSpec::layer_union(Layer{1, 0}, Layer{2, 0}));
        // Only the version 6 record carries a property; the earlier ones must leave the pointer
        // null.
        EXPECT_EQ(mask->properties != nullptr, version == 6);
    }
}

}  // namespace
}  // namespace tessel::test_vxf6_specs
