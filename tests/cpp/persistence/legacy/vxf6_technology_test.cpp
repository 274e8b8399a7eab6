// Legacy technologies, extrusion specifications and their media pairs, read through the object
// loader: connected layers and media presence by version, first entries of repeated names, the
// parametric data prototype, and records that fail with a reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../support/config_guards.hpp"
#include "../../support/test_medium.hpp"
#include "../../support/test_parametric_data.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_loading.hpp"

namespace tessel::test_vxf6_technology {
namespace {

using test::medium_record;
using test::open_legacy;
using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::NamedMedium;
using test_support::NamedParametricData;

// The prototypes and codecs of the legacy tests, with the parametric data codec's options.
class Prototypes : public test::LegacyPrototypes {
public:
    // The base class constructor has already run, so this codec is the one in force for the loads
    // that follow. An instance must therefore exist before a test loads anything that contains
    // parametric data.
    explicit Prototypes(NamedParametricData::Options parametric = {}) {
        object_codecs.parametric_data = std::make_shared<test_support::NamedParametricCodec>(parametric);
    }
};

// Refuses the older form as the default of every parametric data codec does.
class OlderFormRefused : public test_support::NamedParametricCodec {
public:
    // The qualified call bypasses the override inherited from NamedParametricCodec and runs the
    // base class version, which returns nothing and reports its own message.
    std::shared_ptr<ParametricData> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        return ParametricDataCodec::read_vxf6_data(stream, errors);
    }
};

// Builds a record of kind 4 with a zero null marker. Tests tell such records apart by their
// description; the bytes after it are filler that no test here checks.
Vxf6Bytes layer_spec_record(uint16_t version, uint32_t layer, std::string_view description) {
    Vxf6Bytes record;
    record.byte(4).byte(0).layer(layer, 0).text(description).byte(10).byte(20).byte(30).byte(255).byte(2);
    return record.base(version);
}

// Builds a record of kind 6 that loads as a plain layer mask: layer 7 gives
// MaskSpec::layer_mask(Layer{7, 0}) in the extrusion tests.
Vxf6Bytes mask_record(uint16_t version, uint32_t layer) {
    Vxf6Bytes record;
    record.byte(6).byte(0).byte(1).layer(layer, 0);
    return record.base(version);
}

// Builds a record of kind 7. Only the description is checked after loading, and the record also
// serves as a reference of the wrong kind.
Vxf6Bytes port_spec_record(uint16_t version, std::string_view description) {
    Vxf6Bytes record;
    record.byte(7).byte(0).text(description).signed_int(500).signed_int(0).signed_int(220);
    record.unsigned_int(1).byte(0).real(2.4).unsigned_int(0);
    return record.base(version);
}

// A media pair as the version stores it: no presence byte before version 3 (optical only).
void append_media(Vxf6Bytes& record, uint16_t version, uint64_t optical, uint64_t electrical) {
    // Bit 1 announces the optical location and bit 2 the electrical one. A location of 0 means
    // absent: optical 0 with an electrical location writes the byte 2 and then a single location.
    // Versions 1 and 2 have no byte to announce anything, so callers must pass an optical location
    // and no electrical one for them.
    if (version >= 3) record.byte((optical ? 1 : 0) | (electrical ? 2 : 0));
    if (optical) record.location(optical);
    if (electrical) record.location(electrical);
}

// Describes a technology record by the locations of the records it refers to, which must be in the
// file already. The defaults give the smallest record from version 3 on: empty lists, no media and
// only parametric data.
struct TechnologyFields {
    // A list of pairs rather than a map, so that a test can write the same name twice and in a
    // chosen order.
    std::vector<std::pair<std::string, uint64_t>> layers;
    std::vector<uint64_t> extrusions;
    std::vector<std::pair<std::string, uint64_t>> ports;
    // Each entry is two layers in a row: {1, 0, 2, 0} connects Layer{1, 0} with Layer{2, 0}.
    std::vector<std::array<uint32_t, 4>> connections;  // written from version 3 on
    uint64_t optical = 0;
    uint64_t electrical = 0;
    std::string parametric = "technology data";

    // Writes the fields in stored order, each list after its count. Nothing in the record marks
    // where a field starts, so the order and the version test have to match the reader exactly.
    Vxf6Bytes bytes(uint16_t version) const {
        Vxf6Bytes record;
        record.byte(3).text("Tech").text("1.2");
        record.unsigned_int(layers.size());
        for (const auto& [name, location] : layers) record.text(name).location(location);
        record.unsigned_int(extrusions.size());
        for (uint64_t location : extrusions) record.location(location);
        record.unsigned_int(ports.size());
        for (const auto& [name, location] : ports) record.text(name).location(location);
        // For versions 1 and 2 the connections are left out, even their count, whatever the field
        // holds.
        if (version >= 3) {
            record.unsigned_int(connections.size());
            for (const auto& c : connections) record.unsigned_int(c[0]).unsigned_int(c[1]).unsigned_int(c[2]).unsigned_int(c[3]);
        }
        append_media(record, version, optical, electrical);
        return record.text(parametric).base(version);
    }
};

// Adds the technology record and lists it in the file's table.
uint64_t add_technology(Vxf6File& file, const TechnologyFields& fields) {
    // The version comes from the file, so the record and the file it is added to cannot disagree.
    const uint64_t at = file.add(fields.bytes(file.version()));
    file.technology(at, true, "Tech", "1.2");
    return at;
}

// Opens a new stream for each call and loads by location. The cast gives an empty pointer both for
// a failed load and for an object of another type, so tests check the messages too.
std::shared_ptr<Technology> load_technology(const Vxf6File& file, uint64_t at, ErrorHandler& errors) {
    auto stream = open_legacy(file, errors);
    return std::dynamic_pointer_cast<Technology>(stream->load_object(LegacyKind::technology, at, errors));
}

// Versions 1 and 2 store one medium and no connections. The loaded technology must have an empty
// connection set and no electrical medium, and the parametric data after the medium must still be
// read from the right place.
TEST(Vxf6Technology, OlderVersionsHaveNoConnectionsAndAnOpticalMediumOnly) {
    Prototypes prototypes;
    for (uint16_t version : {1, 2}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        TechnologyFields fields;
        fields.layers = {{"WG", file.add(layer_spec_record(version, 1, "waveguide"))}};
        fields.ports = {{"Strip", file.add(port_spec_record(version, "strip"))}};
        fields.optical = file.add(medium_record(version, "oxide"));
        // A connection list here would be read as the media pair: none is written.
        const uint64_t at = add_technology(file, fields);
        ErrorHandler errors;
        auto technology = load_technology(file, at, errors);
        ASSERT_TRUE(technology) << errors.message;
        EXPECT_EQ(errors.level, ErrorHandler::none);
        EXPECT_EQ(technology->name, "Tech");
        EXPECT_EQ(technology->version, "1.2");
        ASSERT_EQ(technology->layers.size(), 1u);
        EXPECT_EQ(technology->layers.at("WG")->description, "waveguide");
        ASSERT_EQ(technology->ports.size(), 1u);
        EXPECT_EQ(technology->ports.at("Strip")->description, "strip");
        EXPECT_TRUE(technology->connected_layers.empty());
        auto optical = std::dynamic_pointer_cast<NamedMedium>(technology->background_medium.optical);
        ASSERT_TRUE(optical);
        EXPECT_EQ(optical->name, "oxide");
        EXPECT_FALSE(technology->background_medium.electrical);
        auto parametric = std::dynamic_pointer_cast<NamedParametricData>(technology->parametric_data);
        ASSERT_TRUE(parametric);
        EXPECT_EQ(parametric->name, "technology data");
    }
}

// Runs every version from 3 to 6 with all four combinations of media.
TEST(Vxf6Technology, MediaPresenceFollowsTheFlagsFromVersionThree) {
    Prototypes prototypes;
    struct Case {
        bool optical;
        bool electrical;
    };
    for (uint16_t version : {3, 4, 5, 6}) {
        for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
            SCOPED_TRACE(version);
            // Traces the same number as the stored presence byte, for example 2 for an electrical
            // medium alone.
            SCOPED_TRACE(c.optical * 1 + c.electrical * 2);
            Vxf6File file(version);
            TechnologyFields fields;
            if (c.optical) fields.optical = file.add(medium_record(version, "oxide"));
            if (c.electrical) fields.electrical = file.add(medium_record(version, "metal"));
            const uint64_t at = add_technology(file, fields);
            ErrorHandler errors;
            auto technology = load_technology(file, at, errors);
            ASSERT_TRUE(technology) << errors.message;
            const Media& media = technology->background_medium;
            EXPECT_EQ(media.optical != nullptr, c.optical);
            EXPECT_EQ(media.electrical != nullptr, c.electrical);
            // Checks the name as well as the presence: with flag 2 alone the only stored location
            // has to end up as the electrical medium.
            if (c.electrical) {
                EXPECT_EQ(std::dynamic_pointer_cast<NamedMedium>(media.electrical)->name, "metal");
            }
        }
    }
}

TEST(Vxf6Technology, ConnectedLayersAreUnorderedPairsOfDistinctLayers) {
    Prototypes prototypes;
    for (uint16_t version : {3, 6}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        TechnologyFields fields;
        // The second entry is the first one reversed, so both give one pair. The third joins a
        // layer to itself and is dropped. The fourth is stored with the larger layer first and
        // comes back as (4, 0) with (4, 1). Four entries leave two pairs.
        fields.connections = {{1, 0, 2, 0}, {2, 0, 1, 0}, {3, 5, 3, 5}, {4, 1, 4, 0}};
        const uint64_t at = add_technology(file, fields);
        ErrorHandler errors;
        auto technology = load_technology(file, at, errors);
        ASSERT_TRUE(technology) << errors.message;
        // Dropping the repeated pair and the self connection raises neither an error nor a
        // warning.
        EXPECT_EQ(errors.level, ErrorHandler::none);
        const std::set<LayerConnection> expected = {{Layer{1, 0}, Layer{2, 0}}, {Layer{4, 0}, Layer{4, 1}}};
        EXPECT_EQ(technology->connected_layers, expected);
    }
}

// Layers and ports are looked up by name, and a later entry must not replace an earlier one. Three
// layer entries with two distinct names leave two, and "WG" keeps the description "first".
TEST(Vxf6Technology, RepeatedNamesKeepTheirFirstSpecification) {
    Prototypes prototypes;
    const uint16_t version = 5;
    Vxf6File file(version);
    TechnologyFields fields;
    fields.layers = {{"WG", file.add(layer_spec_record(version, 1, "first"))},
                     {"WG", file.add(layer_spec_record(version, 2, "second"))},
                     {"Clad", file.add(layer_spec_record(version, 3, "cladding"))}};
    fields.ports = {{"P", file.add(port_spec_record(version, "first"))},
                    {"P", file.add(port_spec_record(version, "second"))}};
    const uint64_t mask = file.add(mask_record(version, 1));
    Vxf6Bytes extrusion;
    extrusion.byte(5).byte(0);
    // With both locations 0, version 5 stores just a presence byte of 0.
    append_media(extrusion, version, 0, 0);
    extrusion.signed_int(0).signed_int(220).location(mask).base(version);
    const uint64_t first_extrusion = file.add(extrusion);
    fields.extrusions = {first_extrusion, first_extrusion};
    const uint64_t at = add_technology(file, fields);
    ErrorHandler errors;
    auto technology = load_technology(file, at, errors);
    ASSERT_TRUE(technology) << errors.message;
    ASSERT_EQ(technology->layers.size(), 2u);
    EXPECT_EQ(technology->layers.at("WG")->description, "first");
    ASSERT_EQ(technology->ports.size(), 1u);
    EXPECT_EQ(technology->ports.at("P")->description, "first");
    // Extrusion specifications are a list: the same record twice is the same object twice.
    ASSERT_EQ(technology->extrusion_specs.size(), 2u);
    // This compares pointers, not contents: loading one location twice through the same stream has
    // to return the same object.
    EXPECT_EQ(technology->extrusion_specs[0], technology->extrusion_specs[1]);
}

// The same file is loaded three times and only the codec changes, so each result depends on the
// codec alone. Each block has its own guard or prototypes, which keeps one setup from reaching the
// next.
TEST(Vxf6Technology, ParametricDataComesFromTheCodec) {
    const uint16_t version = 6;
    Vxf6File file(version);
    const uint64_t at = add_technology(file, TechnologyFields{});
    {
        // The guard comes before the reset, so that it holds the codecs as they were.
        test_support::CodecGuard guard;
        object_codecs.parametric_data.reset();
        ErrorHandler errors;
        EXPECT_FALSE(load_technology(file, at, errors));
        EXPECT_EQ(errors.message, "Parametric data cannot be read: no parametric data prototype.");
    }
    {
        // An empty result fails the record, with a message of its own when the codec gave none.
        NamedParametricData::Options refusing;
        // With reads off the codec returns nothing and gives no reason, so the loader has to
        // supply the message.
        refusing.reads = false;
        Prototypes prototypes(refusing);
        ErrorHandler errors;
        EXPECT_FALSE(load_technology(file, at, errors));
        EXPECT_EQ(errors.message, "Error parsing parametric data.");
    }
    {
        // An empty result explained by the codec fails the record.
        test_support::CodecGuard guard;
        object_codecs.parametric_data = std::make_shared<OlderFormRefused>();
        ErrorHandler errors;
        EXPECT_FALSE(load_technology(file, at, errors));
        // The codec's own message must survive; the general parsing message must not replace it.
        EXPECT_EQ(errors.message, "Parametric data of this kind cannot be read from older vxf versions.");
    }
}

// One failed reference empties the whole technology; it is not returned with an entry missing. The
// layer case fails with an empty message, so callers must check the returned pointer and not rely
// on the error text.
TEST(Vxf6Technology, ReferenceThatFailsLeavesNoTechnology) {
    Prototypes prototypes;
    struct Case {
        const char* what;
        std::string message;
    };
    const Case cases[] = {
        {"layer", ""},
        {"extrusion", "Unexpected object type: invalid or corrupted file."},
        {"port", "Unexpected object type: invalid or corrupted file."},
        {"medium", "Unexpected object type: invalid or corrupted file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t version = 4;
        Vxf6File file(version);
        // A layer specification whose null marker is set loads empty without a message.
        Vxf6Bytes empty_layer;
        empty_layer.byte(4).byte(1);
        const uint64_t null_layer = file.add(empty_layer);
        // Valid records of the wrong kind: the port specification stands in for an extrusion and
        // for a medium, and the layer specification below stands in for a port. All are added in
        // every case, but only the one under test is referred to.
        const uint64_t wrong = file.add(port_spec_record(version, "not an extrusion"));
        const uint64_t layer = file.add(layer_spec_record(version, 1, "not a port"));
        TechnologyFields fields;
        const std::string what = c.what;
        if (what == "layer") fields.layers = {{"WG", null_layer}};
        if (what == "extrusion") fields.extrusions = {wrong};
        if (what == "port") fields.ports = {{"P", layer}};
        if (what == "medium") fields.optical = wrong;
        const uint64_t at = add_technology(file, fields);
        ErrorHandler errors;
        EXPECT_FALSE(load_technology(file, at, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

// A flags byte of 0 means that the mask location directly follows the two limits. The angle is
// then 0, and the reference is the upper limit, 220. The limits -100 and 220 differ, so a default
// taken from the lower one would show.
TEST(Vxf6ExtrusionSpec, AbsentAngleAndReferenceTakeTheirDefaults) {
    Prototypes prototypes;
    for (uint16_t version : {1, 2, 3, 6}) {
        SCOPED_TRACE(version);
        Vxf6File file(version);
        const uint64_t medium = file.add(medium_record(version, "silicon"));
        const uint64_t mask = file.add(mask_record(version, 7));
        Vxf6Bytes record;
        record.byte(5).byte(0);
        // An optical medium is given for every version, since versions 1 and 2 cannot mark it as
        // absent.
        append_media(record, version, medium, 0);
        record.signed_int(-100).signed_int(220).location(mask).base(version);
        const uint64_t at = file.add(record);
        ErrorHandler errors;
        auto spec = test::load_vxf6<ExtrusionSpec>(file, LegacyKind::extrusion_spec, at, errors);
        ASSERT_TRUE(spec) << errors.message;
        EXPECT_EQ(spec->limits, (std::array<int64_t, 2>{-100, 220}));
        EXPECT_EQ(spec->sidewall_angle, 0.0);
        EXPECT_EQ(spec->reference, 220);
        ASSERT_TRUE(spec->mask_spec);
        EXPECT_EQ(*spec->mask_spec, MaskSpec::layer_mask(Layer{7, 0}));
        EXPECT_EQ(std::dynamic_pointer_cast<NamedMedium>(spec->media.optical)->name, "silicon");
        EXPECT_FALSE(spec->media.electrical);
    }
}

TEST(Vxf6ExtrusionSpec, StoredAngleAndReference) {
    Prototypes prototypes;
    const uint16_t version = 6;
    Vxf6File file(version);
    const uint64_t mask = file.add(mask_record(version, 7));
    Vxf6Bytes record;
    // Flags 1 and 2 announce both optional numbers, which sit between the limits and the mask
    // location, the angle before the reference. The stored 60 differs from the default of 220, so
    // an ignored field would be noticed.
    record.byte(5).byte(1 | 2);
    append_media(record, version, 0, 0);
    record.signed_int(-100).signed_int(220).real(-8.5).signed_int(60).location(mask).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    auto spec = test::load_vxf6<ExtrusionSpec>(file, LegacyKind::extrusion_spec, at, errors);
    ASSERT_TRUE(spec) << errors.message;
    EXPECT_EQ(spec->sidewall_angle, -8.5);
    EXPECT_EQ(spec->reference, 60);
    EXPECT_FALSE(spec->media.optical);
    EXPECT_FALSE(spec->media.electrical);
}

// The mask location leads to a layer specification, and the extrusion specification is refused as
// a whole. No prototypes are set up, because the record refers to no medium and holds no
// parametric data.
TEST(Vxf6ExtrusionSpec, MaskReferenceToAnotherKindLeavesNoSpecification) {
    const uint16_t version = 6;
    Vxf6File file(version);
    const uint64_t wrong = file.add(layer_spec_record(version, 1, "not a mask"));
    Vxf6Bytes record;
    record.byte(5).byte(0);
    append_media(record, version, 0, 0);
    record.signed_int(0).signed_int(1).location(wrong).base(version);
    const uint64_t at = file.add(record);
    ErrorHandler errors;
    EXPECT_FALSE(test::load_vxf6<ExtrusionSpec>(file, LegacyKind::extrusion_spec, at, errors));
    EXPECT_EQ(errors.message, "Unexpected object type: invalid or corrupted file.");
}

}  // namespace
}  // namespace tessel::test_vxf6_technology
