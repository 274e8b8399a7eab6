// Legacy records of media, planar shapes, technologies, ports, models, references and components for
// the reader's tests, with the fakes that read the parts of them that Python data would hold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../support/codec_guard.hpp"
#include "../../support/config_guards.hpp"
#include "../../support/model_double.hpp"
#include "../../support/test_medium.hpp"
#include "../../support/test_parametric_data.hpp"
#include "../../support/test_update_kwargs.hpp"
#include "core/global_config.hpp"
#include "core/model.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "vxf6_bytes.hpp"

namespace tessel::test {

// A model known by its name.
class LegacyNamedModel : public test_support::ModelDouble {
public:
    explicit LegacyNamedModel(std::string own_name) : own_name_(std::move(own_name)) {}
    std::string name() const override { return own_name_; }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override { return other.get() == this; }
    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<LegacyNamedModel>(own_name_); }

private:
    std::string own_name_;
};

// Reads the legacy data of a named model, its name as a legacy text; the current forms are not
// part of these tests.
class LegacyNamedModelCodec : public ModelCodec {
public:
    bool write_vxf_data(const Model&, std::ostream&, VxfStream&, ErrorHandler& errors) const override {
        return refuse(errors);
    }
    std::shared_ptr<Model> read_vxf_data(VxfStream&, ErrorHandler& errors) const override {
        refuse(errors);
        return nullptr;
    }
    bool write_json_data(const Model&, nlohmann::json&, Store&, ErrorHandler& errors) const override {
        return refuse(errors);
    }
    std::shared_ptr<Model> read_json_data(const nlohmann::json&, Store&, ErrorHandler& errors) const override {
        refuse(errors);
        return nullptr;
    }
    std::shared_ptr<Model> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        std::string text = read_vxf6_string(stream.input());
        if (!stream.input()) return nullptr;
        return std::make_shared<LegacyNamedModel>(text);
    }

private:
    static bool refuse(ErrorHandler& errors) {
        errors.error("The legacy test model has only the older stored form.");
        return false;
    }
};

// Media, parametric data, update keyword sets and models known by name are readable through codecs
// while it lives; configuration and codecs go back after.
class LegacyPrototypes : public test_support::ConfigGuard, public test_support::CodecGuard {
public:
    LegacyPrototypes() {
        global_config.solver_model_prototype = std::make_shared<test_support::NamedMedium>("prototype");
        object_codecs.medium = std::make_shared<test_support::NamedMediumCodec>();
        object_codecs.parametric_data = std::make_shared<test_support::NamedParametricCodec>();
        object_codecs.update_kwargs = std::make_shared<test_support::NamedUpdateKwargsCodec>();
        object_codecs.model = std::make_shared<LegacyNamedModelCodec>();
    }
};

// A read stream over the file's bytes.
inline std::shared_ptr<Vxf6Stream> open_legacy(const Vxf6File& file, ErrorHandler& errors) {
    return std::make_shared<Vxf6Stream>(memory_reader(file.bytes()), errors);
}

// Kind 2: the medium's bytes, a binary JSON text up to version 3 and the name's own bytes after, so
// that a NamedMedium of that name comes back.
inline Vxf6Bytes medium_record(uint16_t version, std::string_view name) {
    std::string bytes(name);
    if (version <= 3) {
        const std::vector<uint8_t> cbor = nlohmann::json::to_cbor(nlohmann::json(name));
        bytes.assign(cbor.begin(), cbor.end());
    }
    Vxf6Bytes record;
    record.byte(2).text(bytes);
    return record;
}

// Kind 8, type 0: an unrotated rectangle.
inline Vxf6Bytes rectangle_record(uint16_t version, int64_t cx, int64_t cy, int64_t width, int64_t height) {
    Vxf6Bytes record;
    record.byte(8).byte(0).byte(0).signed_int(cx).signed_int(cy).signed_int(width).signed_int(height).base(version);
    return record;
}

// Kind 12: a label with default rotation, scaling and anchor.
inline Vxf6Bytes label_record(uint16_t version, std::string_view text, int64_t x, int64_t y) {
    Vxf6Bytes record;
    record.byte(12).byte(0).text(text).signed_int(x).signed_int(y).base(version);
    return record;
}

// Kind 3: a technology without layers, extrusions or port specifications, whose optical background
// medium is at `medium` and whose parametric data is named `parametric`.
inline Vxf6Bytes technology_record(uint16_t version, std::string_view name, std::string_view technology_version,
                                   uint64_t medium, std::string_view parametric = "technology data") {
    Vxf6Bytes record;
    record.byte(3).text(name).text(technology_version).unsigned_int(0).unsigned_int(0).unsigned_int(0);
    if (version >= 3) record.unsigned_int(0).byte(1);  // no connected layers; optical medium only
    record.location(medium).text(parametric).base(version);
    return record;
}

// Kind 7: a single-mode port specification without path profiles.
inline Vxf6Bytes port_spec_record(uint16_t version, std::string_view description, int64_t width) {
    Vxf6Bytes record;
    record.byte(7).byte(0).text(description).signed_int(width).signed_int(-width).signed_int(width);
    record.unsigned_int(1).byte(0).real(2.5).unsigned_int(0).base(version);
    return record;
}

// Kind 10: a port on the grid, so that snapping keeps its center.
inline Vxf6Bytes port_record(uint16_t version, int64_t x, int64_t y, double direction, uint64_t spec) {
    Vxf6Bytes record;
    record.byte(10).byte(0).signed_int(x).signed_int(y).real(direction).location(spec).base(version);
    return record;
}

// Kind 1: a model named `name` (the fake's data) with parametric data named `parametric`.
inline Vxf6Bytes model_record(uint16_t version, std::string_view name, std::string_view parametric = "model data",
                              uint8_t marker = 0) {
    Vxf6Bytes record;
    record.byte(1).byte(marker);
    if (marker == 0) record.text(name).text(parametric).base(version);
    return record;
}

// One entry of a reference's virtual connection list.
struct LegacyConnection {
    uint8_t marker = 2;    // 1: the far end is the reference at `far`; 2: this reference
    uint64_t far = 0;
    std::string near_port{};
    uint64_t near_index = 0;
    std::string far_port{};
    uint64_t far_index = 0;
};

// Kind 14. Locations are written padded, so that the record's size does not depend on them and it
// can be placed before the records it names.
struct LegacyReference {
    uint64_t component = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool x_reflection = false;
    std::optional<double> rotation{};
    std::optional<double> scaling{};
    std::optional<std::pair<uint64_t, uint64_t>> columns_rows{};
    std::pair<int64_t, int64_t> spacing{0, 0};
    std::vector<LegacyConnection> connections{};
    std::string update_kwargs = "kwargs";

    Vxf6Bytes bytes(uint16_t version) const {
        Vxf6Bytes record;
        record.byte(14);
        record.byte((x_reflection ? 1 : 0) | (rotation ? 2 : 0) | (scaling ? 4 : 0) | (columns_rows ? 8 : 0));
        record.fixed_location(component).signed_int(x).signed_int(y);
        if (rotation) record.real(*rotation);
        if (scaling) record.real(*scaling);
        if (columns_rows) {
            record.unsigned_int(columns_rows->first).unsigned_int(columns_rows->second);
            record.signed_int(spacing.first).signed_int(spacing.second);
        }
        for (const LegacyConnection& c : connections) {
            record.byte(c.marker);
            if (c.marker == 1) record.fixed_location(c.far);
            record.text(c.near_port).unsigned_int(c.near_index).text(c.far_port).unsigned_int(c.far_index);
        }
        record.byte(0).text(update_kwargs).base(version);
        return record;
    }
};

// Objects of one layer: the layer and the locations of its records.
struct LegacyLayerGroup {
    uint32_t layer = 0;
    uint32_t datatype = 0;
    std::vector<uint64_t> objects{};
};

// Kind 13, with its entries in file order. Locations are written padded, like a reference's.
struct LegacyComponent {
    std::string name{};
    uint64_t technology = 0;
    std::vector<std::pair<std::string, uint64_t>> ports{};
    std::vector<std::pair<std::string, uint64_t>> ports3d{};
    std::vector<std::pair<std::string, uint64_t>> terminals{};
    std::vector<std::pair<std::string, uint64_t>> models{};
    std::string active_optical_model{};
    std::string active_electrical_model{};  // written from version 3 on
    std::vector<LegacyLayerGroup> structures{};
    std::vector<LegacyLayerGroup> labels{};
    std::vector<uint64_t> references{};
    std::string parametric_data = "component data";

    Vxf6Bytes bytes(uint16_t version) const {
        Vxf6Bytes record;
        record.byte(13).text(name).fixed_location(technology);
        for (const auto* entries : {&ports, &ports3d, &terminals}) named(record, *entries);
        record.unsigned_int(0);
        named(record, models);
        record.text(active_optical_model);
        if (version >= 3) record.text(active_electrical_model);
        for (const auto* groups : {&structures, &labels}) {
            record.unsigned_int(groups->size());
            for (const LegacyLayerGroup& group : *groups) {
                record.layer(group.layer, group.datatype).unsigned_int(group.objects.size());
                for (uint64_t location : group.objects) record.fixed_location(location);
            }
        }
        record.unsigned_int(references.size());
        for (uint64_t location : references) record.fixed_location(location);
        record.text(parametric_data).base(version);
        return record;
    }

private:
    static void named(Vxf6Bytes& record, const std::vector<std::pair<std::string, uint64_t>>& entries) {
        record.unsigned_int(entries.size());
        for (const auto& [name, location] : entries) record.text(name).fixed_location(location);
    }
};

}  // namespace tessel::test
