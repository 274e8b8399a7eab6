// Path records: exact vxf bytes of paths, sections and profiles, round trips through a real
// VxfStream and Store and through the structure dispatch, the JSON form and its reading rules,
// and damaged data that either loads or reports an error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../layout/path_test_support.hpp"
#include "layout/path.hpp"
#include "core/properties.hpp"
#include "layout/structure_equality.hpp"
#include "persistence/json_points.hpp"
#include "persistence/json_values.hpp"
#include "record_helpers.hpp"

namespace tessel::test_path_records {
namespace {

using nlohmann::json;
using namespace path_testing;
using namespace record_helpers;

// Taking ints lets values above 0x7F, such as 0x88, stand in a brace list without a narrowing
// error; the cast then keeps their low eight bits, whether char is signed or not.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int b : values) out.push_back(static_cast<char>(b));
    return out;
}

// Kind tag 0, then the value as a double, although a loaded constant is a whole number.
std::string constant_profile(double value) { return byte(0) + doubles({value}); }

// A path with every section kind and every profile kind, a slice of a slice among them.
std::shared_ptr<Path> every_kind() {
    // The two caps differ in both extension and rounding, so a reader that swapped start and end
    // would not reproduce this path.
    auto path = std::make_shared<Path>(v(1000, -2000), 2000, 100, std::array<double, 2>{0.25, 0},
                                       std::array<bool, 2>{true, false}, false);
    ErrorHandler errors;
    path->segment({v(101000, -2000), v(101000, 48000)}, false, true, 0.75, 3, 2000, linear(2000, 3000), nullptr,
                  errors);
    path->arc(40000, 30000, 0, 90, 20, 0, 5000, smooth(3000, 2500), constant(-400), errors);
    path->euler_arc_to(v(2700, 18800), 60000, 90, 180, 0.5, 0, 10000, nullptr, nullptr, errors);
    // The inner slice covers 0.25 to 0.75 of a profile running from 0 to 100, that is 25 to 75.
    // The outer one takes the second half of that, so the offset runs from 50 to 75. A reader that
    // dropped or swapped one of the two ranges would give other offsets.
    const auto slice = std::make_shared<SlicePathInterpolator>(SlicePathInterpolator(*linear(0, 100), 0.25, 0.75),
                                                               0.5, 1);
    path->bezier({v(0, -50000), v(-50000, -50000), v(-50000, -80000)}, true, 7, 10000, nullptr, slice, errors);
    // The last two expressions must be the derivatives of the first two with respect to u, since
    // the outline needs the direction of the curve as well as its points: dy is the derivative of
    // 0.1 * sin(pi * u).
    const Expression wave = expression({"u"}, {{"x", "u"}, {"y", "0.1 * sin(pi * u)"}, {"dx", "1"},
                                               {"dy", "0.1 * pi * cos(pi * u)"}});
    const auto parametric_width = std::make_shared<ParametricPathInterpolator>(
        expression({"s"}, {{"w", "0.03 - 0.01 * s"}, {"dw", "-0.01"}}), 1.5, -200);
    path->parametric(wave, true, 0, 3000, parametric_width, nullptr, errors);
    // Together with the section count below, this stops the round-trip tests from passing on a
    // path that lacks a section because its construction reported an error.
    EXPECT_EQ(errors.level, 0) << errors.message;
    BaseType::add_gds_property(path->properties, 4, "every kind");
    EXPECT_EQ(path->path_sections.size(), 5u);
    return path;
}

// An ASSERT in this helper returns from the helper, not from the calling test, so a caller goes on
// after a mismatch in the section count. The count must match before the loop, which indexes both
// lists.
void expect_same(const Path& read, const Path& original) {
    EXPECT_TRUE(read == original);
    EXPECT_TRUE(structures_equal(read, original));
    ASSERT_EQ(read.path_sections.size(), original.path_sections.size());
    for (std::size_t i = 0; i < read.path_sections.size(); ++i) {
        EXPECT_EQ(read.path_sections[i]->min_evals, original.path_sections[i]->min_evals) << i;
        EXPECT_EQ(read.path_sections[i]->max_evals, original.path_sections[i]->max_evals) << i;
    }
    expect_same_properties(read, original);
    // The same outline follows from the same data.
    ErrorHandler a, b;
    // Vertices are compared exactly, without a tolerance: the sections hold the same numbers on
    // both sides, so evaluating them has to give identical points. Each path gets its own handler,
    // which keeps an error of one from affecting the other.
    EXPECT_EQ(read.to_polygon(a).vertices, original.to_polygon(b).vertices);
    EXPECT_EQ(a.level, 0) << a.message;
}

// A body opens with a flag byte, then the end position, width and offset as signed varints, then
// the number of sections. Without sections the end values are the constructor's, which lets them
// be written out by hand here.
TEST(PathRecords, ExactPathBytes) {
    ErrorHandler errors;
    auto plain = std::make_shared<Path>(v(1000, -2000), 500, -3);
    EXPECT_EQ(exact_body(plain, errors),
              byte(0x01) + signed_varint(1000) + signed_varint(-2000) + signed_varint(500) + signed_varint(-3) +
                  byte(0));
    // Scaling the profile is bit 0 and is off here; the two round caps are bits 1 and 2, and bit 3
    // announces cap extensions: 2 + 4 + 8 = 0x0E. The two extension doubles stand between the
    // offset and the section count, and they are written only when bit 3 is set. The width 64
    // already takes two bytes, 0x80 0x00.
    auto capped = std::make_shared<Path>(v(0, 0), 64, 0, std::array<double, 2>{0.5, 0}, std::array<bool, 2>{true, true},
                                         false);
    EXPECT_EQ(exact_body(capped, errors), bytes({0x0E, 0, 0, 0x80, 0x00, 0}) + doubles({0.5, 0}) + byte(0));
    // A NaN extension counts as set.
    capped->cap_extensions = {0, std::nan("")};
    // With the round caps cleared, just the extension bit can remain, so the first byte is 0x08. A
    // test for values greater than zero would miss NaN and lose it on writing.
    capped->round_caps = {false, false};
    EXPECT_EQ(exact_body(capped, errors).substr(0, 1), byte(0x08));
    EXPECT_EQ(errors.level, 0);
}

TEST(PathRecords, ExactSectionAndProfileBytes) {
    ErrorHandler errors;
    auto path = std::make_shared<Path>(v(0, 0), 10, 0);
    // Both profiles are null, so the path carries on its current width 10 and offset 0 as
    // constants, which is how they appear in the bytes. The requested minimum of 0 evaluations
    // comes out as 3, one for each vertex.
    path->segment({v(100, 0), v(100, 100)}, false, false, -1, 0, 300, nullptr, nullptr, errors);
    // The position written is the end of the path, (100, 100), not its start at (0, 0). The start
    // can be recovered from the first vertex of the section.
    const std::string head = byte(0x01) + signed_varint(100) + signed_varint(100) + signed_varint(10) +
                             signed_varint(0) + varint(1);
    // kind 0, min_evals 3, max_evals 300, constant 10 and constant 0, the three points, the join
    // limit and the round-joins byte.
    const std::string section = byte(0) + varint(3) + varint(300) + constant_profile(10) + constant_profile(0) +
                                bytes({0x03, 0x00, 0x00, 0x88, 0x01, 0x00, 0x00, 0x88, 0x01}) + doubles({-1}) +
                                byte(0);
    // After their count, the vertices are stored as steps from the previous one: (0, 0), then +100
    // in x, then +100 in y, with +100 taking the bytes 0x88 0x01. Absolute coordinates would need
    // one byte more for the third vertex.
    EXPECT_EQ(exact_body(path, errors), head + section);
    // Profiles: a slice writes its base first, then its range.
    std::ostringstream out;
    // Tag 4 is the slice and tag 2 its smooth base. Because the base comes first, nested slices
    // put all their tags at the front and their ranges at the back, innermost range first.
    Record<PathInterpolator>::write_vxf(out, SlicePathInterpolator(*smooth(1, 2), 0.25, 0.5));
    EXPECT_EQ(out.str(), byte(4) + byte(2) + doubles({1, 2, 0.25, 0.5}));
    // An Euler section stores its radius as a double.
    auto euler = std::make_shared<Path>(v(0, 0), 0, 0);
    euler->euler_arc(1000, -90, 0, 0.5, 0, 100, nullptr, nullptr, errors);
    const std::string body = exact_body(euler, errors);
    const auto& section_data = static_cast<const EulerPathSection&>(*euler->path_sections[0]);
    // The end point of an Euler bend comes from a numerical computation, so it is taken from the
    // section and not written as a literal. The rest are the arguments given to euler_arc, with
    // the radius 1000 as a double.
    const std::string fields =
        doubles({section_data.endpoint_delta()[0], section_data.endpoint_delta()[1], 0, 0, 1000, -90, 0, 0.5});
    // Just the last 64 bytes, eight doubles, are compared; the part before them holds the computed
    // end position.
    EXPECT_EQ(body.substr(body.size() - fields.size()), fields);
    EXPECT_EQ(errors.level, 0);
}

// The same path is read once by its own type and once as a Structure, where the reader has to find
// the concrete type itself.
TEST(PathRecords, VxfRoundTrip) {
    const auto original = every_kind();
    ErrorHandler errors;
    const auto read = vxf_round_trip<Path>(original, "Path", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same(*read, *original);
    // Through the structure dispatch, by location, as components hold their structures.
    const auto read_structure = vxf_round_trip<Structure>(std::shared_ptr<Structure>(original), "Structure", errors);
    ASSERT_TRUE(read_structure) << errors.message;
    // The static_cast below is valid only for a path, so a wrong kind has to end the test here.
    ASSERT_EQ(read_structure->structure_kind(), StructureKind::Path);
    expect_same(static_cast<const Path&>(*read_structure), *original);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

// The binary reader keeps data that the JSON reader would clean or refuse: repeated vertices
// survive, and a parametric section lacking an expression still loads.
TEST(PathRecords, VxfTakesValuesAsStored) {
    ErrorHandler errors;
    // Repeated vertices stay; a constant comes back truncated toward zero.
    auto path = std::make_shared<Path>(v(0, 0), 0, 0);
    // Sections are pushed directly onto the list because this record must hold a repeated vertex
    // exactly as given, without going through the path's own construction methods.
    path->path_sections.push_back(std::make_shared<SegmentPathSection>(
        std::vector<Vector2i>{v(0, 0), v(0, 0), v(100, 0)}, -1, false, 0, 100, constant(2.7), constant(-2.7)));
    const auto read = vxf_round_trip<Path>(path, "Path", errors);
    ASSERT_TRUE(read) << errors.message;
    const auto& segment = static_cast<const SegmentPathSection&>(*read->path_sections[0]);
    EXPECT_EQ(segment.vertices(), (std::vector<Vector2i>{v(0, 0), v(0, 0), v(100, 0)}));
    // Values of both signs tell truncation from the other roundings: flooring would turn -2.7 into
    // -3, and rounding to nearest would turn 2.7 into 3.
    EXPECT_EQ(static_cast<const ConstantPathInterpolator&>(*segment.width).value, 2);
    EXPECT_EQ(static_cast<const ConstantPathInterpolator&>(*segment.offset).value, -2);
    // An invalid parametric section reads without error; evaluating it reports.
    auto invalid = std::make_shared<Path>(v(0, 0), 0, 0);
    // Only x, y and dx are given; dy is absent. The same shortage makes the JSON reader return
    // null with an error.
    invalid->path_sections.push_back(std::make_shared<ParametricPathSection>(
        expression({"u"}, {{"x", "u"}, {"y", "u"}, {"dx", "1"}}), d(0, 0), 0, 1, false, 0, 100, constant(0),
        constant(0)));
    const auto kept = vxf_round_trip<Path>(invalid, "Path", errors);
    ASSERT_TRUE(kept) << errors.message;
    // The level has to be checked before to_polygon, which reports into the same handler.
    EXPECT_EQ(errors.level, 0);
    kept->to_polygon(errors);
    EXPECT_EQ(errors.message, "Invalid parametric expression.");
}

TEST(PathRecords, VxfKindErrors) {
    // Scaling flag, zero end position, width and offset of one byte each, and a count of one
    // section. The cases append that section's kind and contents.
    const std::string head = byte(0x01) + bytes({0, 0, 0, 0}) + byte(1);
    // Evaluation limits 0 and 100 followed by constant width 10 and offset 0: the part that every
    // section kind shares, standing between the kind byte and the kind's own fields.
    const std::string counts = varint(0) + varint(100) + constant_profile(10) + constant_profile(0);
    // Several bodies are padded with zeros so that the reader meets the bad value before it runs
    // out of bytes, which would be a different error. The last case uses 2^33 because its low 32
    // bits are zero: cut down to 32 bits it would pass as a valid count of 0.
    const struct {
        const char* name;
        std::string body;
        std::string message;
    } cases[] = {
        {"section kind 5", head + byte(5) + counts + std::string(40, '\0'),
         "Unexpected PathSection type: invalid or corrupted file."},
        {"profile kind 7", head + byte(1) + varint(0) + varint(100) + byte(7) + std::string(80, '\0'),
         "Unexpected PathInterpolator type: invalid or corrupted file."},
        {"one vertex", head + byte(0) + counts + bytes({0x01, 0x00, 0x00}) + doubles({-1}) + byte(0),
         "Invalid or corrupted vxf data: a path segment section has fewer than 2 vertices."},
        {"one control", head + byte(3) + counts + bytes({0x01, 0x00, 0x00}) + std::string(20, '\0'),
         "Invalid or corrupted vxf data: a path Bezier section has fewer than 2 controls."},
        {"NaN radius", head + byte(2) + counts + doubles({0, 0, 0, 0, std::nan(""), -90, 0, 0.5}),
         "Invalid or corrupted vxf data: an Euler bend radius is not a finite integer."},
        {"count beyond the data", byte(0x01) + bytes({0, 0, 0, 0}) + varint(1000) + std::string(100, '\0'),
         vxf_messages::count_too_large},
        {"evaluation count beyond 32 bits", head + byte(0) + varint(uint64_t(1) << 33) + varint(0) +
                                                std::string(40, '\0'),
         "Invalid or corrupted vxf data: an evaluation count exceeds 32 bits."},
    };
    for (const auto& c : cases) {
        // A new handler per case keeps the message of one case from being taken for the result of
        // the next.
        ErrorHandler errors;
        EXPECT_FALSE(raw_round_trip<Path>(StoreType::Path, 0, c.body, "Path", errors)) << c.name;
        EXPECT_EQ(errors.message, c.message) << c.name;
    }
}

// Reading a slice means reading its base first, one level of recursion per slice, so a short body
// could otherwise exhaust the stack. The reader has to stop with an error before that.
TEST(PathRecords, VxfNestingIsBounded) {
    std::string profile;
    for (int i = 0; i < 200; ++i) profile += byte(4);
    profile += constant_profile(1);
    // The 200 ranges follow the constant because each slice writes its base before its range. With
    // them the profile is complete and well formed, which leaves depth as the sole reason to
    // refuse it.
    for (int i = 0; i < 200; ++i) profile += doubles({0, 1});
    const std::string body = byte(0x01) + bytes({0, 0, 0, 0}) + byte(1) + byte(0) + varint(0) + varint(100) + profile +
                             constant_profile(0) + bytes({0x02, 0, 0, 0x02, 0}) + doubles({-1}) + byte(0);
    ErrorHandler errors;
    EXPECT_FALSE(raw_round_trip<Path>(StoreType::Path, 0, body, "Path", errors));
    EXPECT_EQ(errors.message, vxf_messages::nesting_too_deep);
}

TEST(PathRecords, DamagedDataFailsCleanly) {
    ErrorHandler errors;
    // The path mixes four section kinds with constant, linear and slice profiles, so damage can
    // strike counts, kind tags, varints and doubles alike.
    auto path = std::make_shared<Path>(v(0, 0), 2000, 0, std::array<double, 2>{0.5, 0});
    path->segment({v(100000, 0), v(100000, 50000)}, false, false, 0.5, 0, 300, nullptr, nullptr, errors);
    path->arc(40000, 40000, 0, 90, 0, 0, 300, linear(2000, 1000), nullptr, errors);
    path->bezier({v(0, 50000), v(-50000, 50000)}, true, 0, 300,
                 std::make_shared<SlicePathInterpolator>(*smooth(1000, 500), 0, 0.5), nullptr, errors);
    path->parametric(expression({"u"}, {{"x", "u"}, {"y", "0"}, {"dx", "1"}, {"dy", "0"}}), true, 0, 300, nullptr,
                     nullptr, errors);
    ASSERT_EQ(errors.level, 0) << errors.message;
    // What loads must be usable: its text forms, its start and equality with itself.
    expect_damage_fails_cleanly<Path>(path, "Path", StoreType::Path, [](const Path& read) {
        // From here to the end of the lambda the checks apply to a damaged record that loaded
        // anyway. Its values may differ from the original's, but no method called here may crash
        // on them.
        EXPECT_FALSE(read.to_string(true).empty());
        // Should damage turn a double into NaN, a plain comparison would make the path unequal to
        // itself.
        EXPECT_TRUE(read == read);
        ErrorHandler local;
        Vector2i position;
        Vector2d gradient;
        int64_t width = 0, offset = 0;
        // The result and any error are ignored on purpose: damaged values may well make the
        // evaluation fail, as long as it fails by reporting.
        read.at(0, position, gradient, width, offset, local);
        for (const auto& section : read.path_sections) {
            // Evaluation dereferences both profiles, so a loaded section must own them even when
            // the original path was built from null ones.
            ASSERT_TRUE(section->width && section->offset);
            // The kind is checked before each static_cast, and the minimum of 2 points is the one
            // the reader enforces with its own errors.
            if (section->kind() == PathSectionKind::Segment) {
                EXPECT_GE(static_cast<const SegmentPathSection&>(*section).vertices().size(), 2u);
            }
            if (section->kind() == PathSectionKind::Bezier) {
                EXPECT_GE(static_cast<const BezierPathSection&>(*section).controls().size(), 2u);
            }
        }
    });
}

// A Store keeps the path as JSON text, so every number, including those of the nested slices, has
// to survive printing and parsing.
TEST(PathRecords, StoreRoundTrip) {
    const auto original = every_kind();
    ErrorHandler errors;
    const auto read = store_round_trip(original, "Path", errors);
    ASSERT_TRUE(read) << errors.message;
    expect_same(*read, *original);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

TEST(PathRecords, JsonForm) {
    ErrorHandler errors;
    Store store(errors);
    auto path = std::make_shared<Path>(v(0, 0), 10, 0);
    // The segment is given one point; the path puts its current position (0, 0) in front, hence
    // the two vertices in the JSON. The requested minimum of 0 evaluations is raised to 10, and
    // the end offset 4 is the final value of the smooth profile.
    path->segment({v(100, 0)}, false, false, -1, 0, 300, nullptr, smooth(0, 4), errors);
    // The JSON library compares integers and floating-point numbers by value, so 10 and 10.0 are
    // equal here and the comparison does not fix which of the two is written.
    const json object = Record<Path>::to_json(store, path, errors);
    EXPECT_EQ(object, json::parse(R"({
        "type": 15, "type_version": "0.0", "scale_profile": 1, "round_caps": [0, 0],
        "cap_extensions": [0.0, 0.0], "end_position": [100, 0], "end_width": 10, "end_offset": 4,
        "path_sections": [{"variant": "segment", "min_evals": 10, "max_evals": 300,
                           "width": {"variant": "constant", "value": 10.0},
                           "offset": {"variant": "smooth", "values": [0.0, 4.0]},
                           "vertices": [0, 0, 100, 0], "bevel_join_limit": -1.0, "round_joins": 0}],
        "properties": null})"));
    // The dispatch adds no wrapper of its own: the type number inside the object is enough to find
    // the reader again.
    EXPECT_EQ(Record<Structure>::to_json(store, path, errors), object);
    // Without sections: an empty list, read back without sections.
    auto empty = std::make_shared<Path>(v(50, 50), 10, 0);
    const json empty_object = Record<Path>::to_json(store, empty, errors);
    EXPECT_EQ(empty_object.at("path_sections"), json::array());
    const auto back = Record<Path>::from_json(empty_object, store, errors);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *empty);
    EXPECT_FALSE(back->properties);
    // Every kind, through the structure dispatch.
    const auto original = every_kind();
    // The pointer cast does no check of its own; expect_same then compares the result as a path.
    const auto read = std::static_pointer_cast<Path>(Record<Structure>::from_json(Record<Path>::to_json(store, original, errors), store,
                                                                         errors));
    ASSERT_TRUE(read) << errors.message;
    expect_same(*read, *original);
    EXPECT_EQ(errors.level, 0) << errors.message;
}

json section_object(const std::string& variant, json extra) {
    json object = {{"variant", variant},
                   {"min_evals", 0},
                   {"max_evals", 100},
                   {"width", {{"variant", "linear"}, {"values", {1000.0, 2000.0}}}},
                   {"offset", {{"variant", "constant"}, {"value", 0.0}}}};
    // Members of the argument replace the defaults of the same name, so a case can override a
    // common field as well as add the fields of its variant.
    object.update(extra);
    return object;
}

// The object carries no type_version, and the reader accepts it without one. Flags are the
// integers 0 and 1, since the reader refuses JSON booleans for them.
json path_object(const std::vector<json>& sections) {
    return {{"type", 15},           {"scale_profile", 1},   {"round_caps", {0, 1}},         {"cap_extensions", {0, 0.5}},
            {"end_position", {0, 0}}, {"end_width", 1000}, {"end_offset", 0},             {"path_sections", sections},
            {"properties", nullptr}};
}

TEST(PathRecords, JsonReadingRules) {
    ErrorHandler errors;
    Store store(errors);
    // Errors of this helper gather in the shared handler, whose level is checked once after the
    // accepted segment and Bezier cases.
    auto read_one = [&](const json& section) { return Record<PathSection>::from_json(section, errors); };
    auto vertices_of = [](const std::shared_ptr<PathSection>& s) {
        // The list is returned by value. A reference would dangle, since the section is often a
        // temporary that ends with the calling expression.
        return static_cast<const SegmentPathSection&>(*s).vertices();
    };
    const json segment_fields = {{"bevel_join_limit", -1}, {"round_joins", 0}};
    auto segment_with = [&](json vertices) {
        json extra = segment_fields;
        extra["vertices"] = std::move(vertices);
        return section_object("segment", extra);
    };
    // Flat lists, lists of pairs, a lone last value ignored.
    EXPECT_EQ(vertices_of(read_one(segment_with({0, 0, 100, 0}))), (std::vector<Vector2i>{v(0, 0), v(100, 0)}));
    EXPECT_EQ(vertices_of(read_one(segment_with({{0, 0}, {100, 0}}))), (std::vector<Vector2i>{v(0, 0), v(100, 0)}));
    EXPECT_EQ(vertices_of(read_one(segment_with({0, 0, 100, 0, 5}))), (std::vector<Vector2i>{v(0, 0), v(100, 0)}));
    // Consecutive repeats are cleaned, but a run back to its start keeps its last side; too few
    // distinct points drop the section silently.
    const auto cleaned = read_one(segment_with({0, 0, 100, 0, 100, 0, 0, 0}));
    EXPECT_EQ(vertices_of(cleaned), (std::vector<Vector2i>{v(0, 0), v(100, 0), v(0, 0)}));
    // Three vertices make two sides. Removing the last point as a repeat of the first would have
    // lost the way back.
    EXPECT_EQ(cleaned->size(), 2);
    // Both points are (0, 0), which leaves a single distinct vertex and no side to draw. The null
    // result comes without an error, as the level check further down confirms.
    EXPECT_FALSE(read_one(segment_with({0, 0, 0, 0})));
    // Bézier controls are the curve's own, kept as stored like the vxf record keeps them: repeated
    // controls weigh the curve, and a first control on the start point still shapes it.
    const std::vector<std::vector<Vector2i>> kept = {
        {v(0, 0), v(50, 100), v(50, 100), v(100, 0)},
        {v(0, 0), v(50, 100), v(0, 0)},
        {v(0, 0), v(0, 0), v(100, 100)},
        {v(0, 0), v(0, 0)},
    };
    for (const auto& controls : kept) {
        json bezier = section_object("bezier", {{"controls", points_to_json(controls)}});
        EXPECT_EQ(static_cast<const BezierPathSection&>(*read_one(bezier)).controls(), controls);
    }
    EXPECT_EQ(errors.level, 0);
    // The flat list 0, 0 is a single control point, not two, so it fails like the empty list. Too
    // few controls throw, whereas too few segment vertices just drop the section.
    for (const json& few : {json::array({0, 0}), json::array()}) {
        try {
            read_one(section_object("bezier", {{"controls", few}}));
            ADD_FAILURE() << "a Bezier section of fewer than 2 controls was read";
        } catch (const JsonDataError& e) {
            EXPECT_STREQ(e.what(), "member 'controls': a Bezier section needs at least 2 controls");
        }
    }
    // A stored min_evals below the profiles' rule is raised (3 vertices × 2), a larger one kept.
    EXPECT_EQ(read_one(segment_with({0, 0, 100, 0, 100, 100}))->min_evals, 6u);
    json larger = segment_with({0, 0, 100, 0, 100, 100});
    larger["min_evals"] = 50;
    EXPECT_EQ(read_one(larger)->min_evals, 50u);
    // Constant values are truncated toward zero.
    for (const auto& [stored, expected] : {std::pair{2.7, 2.0}, std::pair{-2.7, -2.0}}) {
        const auto profile = Record<PathInterpolator>::from_json({{"variant", "constant"}, {"value", stored}}, errors);
        EXPECT_EQ(static_cast<const ConstantPathInterpolator&>(*profile).value, expected);
    }

    // Errors that skip a section or a profile; the path is still returned.
    ErrorHandler variant_errors;
    // Variant names are matched with their case, so a capital letter is enough to make the type
    // unknown.
    EXPECT_FALSE(Record<PathInterpolator>::from_json({{"variant", "Linear"}, {"values", {0, 1}}}, variant_errors));
    EXPECT_EQ(variant_errors.message, "Invalid interpolator type: Linear");
    ErrorHandler section_errors;
    // The unknown variant comes first, so finding the segment afterwards shows that reading goes
    // on past a skipped section.
    const auto path = Record<Path>::from_json(path_object({section_object("circle", json::object()), segment_with({0, 0, 5, 0})}),
                                      store, section_errors);
    ASSERT_TRUE(path);
    EXPECT_EQ(section_errors.message, "Invalid section variant: circle");
    EXPECT_EQ(path->path_sections.size(), 1u);
    EXPECT_EQ(path->round_caps, (std::array<bool, 2>{false, true}));
    EXPECT_EQ(path->cap_extensions[1], 0.5);
    ErrorHandler type_errors;
    json wrong = path_object({});
    // Type 14 is a polygon. A mismatch is reported through the handler and gives null; it does not
    // throw.
    wrong["type"] = 14;
    EXPECT_FALSE(Record<Path>::from_json(wrong, store, type_errors));
    EXPECT_EQ(type_errors.message, "Expected type 'Path', found 'Polygon'.");

    // Parametric profiles need one parameter and two expressions; sections four.
    auto parametric_profile = [](int expressions) {
        // The same list serves profiles and sections, with as many expressions as asked for, each
        // of them simply the parameter s. What matters to the reader here is their number.
        json list = json::array();
        const char* const names[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < expressions; ++i) list.push_back({{"name", names[i]}, {"variant", "str"}, {"value", "s"}});
        return json{{"variant", "parametric"}, {"scaling", 1}, {"offset", 0},
                    {"expression", {{"parameters", {"s"}}, {"expressions", list}}}};
    };
    ErrorHandler profile_errors;
    EXPECT_FALSE(Record<PathInterpolator>::from_json(parametric_profile(1), profile_errors));
    EXPECT_EQ(profile_errors.message, "Parametric interpolators must have a single independent variable and must "
                                      "contain at least 2 expressions [..., value, gradient]");
    EXPECT_TRUE(Record<PathInterpolator>::from_json(parametric_profile(2), errors));
    json parametric_section = section_object(
        "parametric", {{"origin", {0, 0}}, {"rotation", 0}, {"scaling", 1}, {"x_reflection", 0},
                       {"expression", parametric_profile(3).at("expression")}});
    ErrorHandler parametric_errors;
    // This call leaves an error in the shared handler, so from here on that handler's level says
    // nothing about later reads; the valid case below has one of its own.
    EXPECT_FALSE(read_one(parametric_section));
    EXPECT_FALSE(Record<PathSection>::from_json(parametric_section, parametric_errors));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(parametric_errors.message.rfind("Parametric paths must have a single independent variable", 0), 0u);
    // Four expressions satisfy the section: two coordinates followed by their two gradients.
    parametric_section["expression"] = parametric_profile(4).at("expression");
    ErrorHandler valid_errors;
    EXPECT_TRUE(Record<PathSection>::from_json(parametric_section, valid_errors));
    EXPECT_EQ(valid_errors.level, 0);
}

// A member that is absent or has the wrong type throws, unlike an unknown variant, which is
// reported and skipped. Callers that use a record's from_json directly have to handle both ways of
// failing.
TEST(PathRecords, JsonErrorsRaise) {
    ErrorHandler errors;
    Store store(errors);
    json flag = section_object("segment", {{"vertices", {0, 0, 100, 0}}, {"bevel_join_limit", -1}, {"round_joins", true}});
    try {
        Record<PathSection>::from_json(flag, errors);
        ADD_FAILURE() << "a JSON boolean flag was accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "member 'round_joins': Expected integer 0 or 1.");
    }
    json missing = section_object("arc", {{"radius", {1, 1}}});
    EXPECT_ANY_THROW(Record<PathSection>::from_json(missing, errors));
    json negative = section_object("segment", {{"vertices", {0, 0, 100, 0}}, {"bevel_join_limit", -1}, {"round_joins", 0}});
    // The count is unsigned, so converting -1 without a check would yield a huge limit in place of
    // an error.
    negative["max_evals"] = -1;
    EXPECT_ANY_THROW(Record<PathSection>::from_json(negative, errors));
    json not_array = path_object({});
    not_array["path_sections"] = 5;
    EXPECT_ANY_THROW(Record<Path>::from_json(not_array, store, errors));
    // The store turns the exceptions into the read's error.
    auto path = std::make_shared<Path>(v(0, 0), 10, 0);
    std::ostringstream document;
    {
        auto out = memory();
        Store writer(out, Store::write_mode, errors);
        writer.write_object(path, true, errors);
        // The writer has to be closed before its text is taken, or the document could be
        // incomplete.
        writer.close(errors);
        document << out->str();
    }
    std::string text = document.str();
    const std::size_t key = text.find("\"scale_profile\"");
    ASSERT_NE(key, std::string::npos) << text;
    // The search starts at the key, so the first digit 1 after it is the flag's value; the path
    // was built with profile scaling on. Both positions are checked, because replace would throw
    // on npos.
    const std::size_t value = text.find('1', key);
    ASSERT_NE(value, std::string::npos);
    text.replace(value, 1, "true");
    ErrorHandler store_errors;
    Store reader(memory(text), Store::read_mode, store_errors);
    // The exception stays inside the store: the caller gets null and a message naming the object
    // type and the member.
    EXPECT_FALSE(reader.read_object<Path>(path->id(), true, "Path", store_errors));
    EXPECT_EQ(store_errors.message, "Invalid or corrupted JSON data in 'Path': member 'scale_profile': Expected integer 0 or 1.");
}

TEST(PathRecords, JsonNestingIsBounded) {
    json profile = {{"variant", "constant"}, {"value", 1}};
    // Each pass wraps the previous profile as the base of a new slice, 100 levels in all. The
    // limit applies to JSON as well, where it is reported through the handler and not thrown.
    for (int i = 0; i < 100; ++i) profile = {{"variant", "slice"}, {"base", profile}, {"limits", {0, 1}}};
    ErrorHandler errors;
    EXPECT_FALSE(Record<PathInterpolator>::from_json(profile, errors));
    EXPECT_EQ(errors.message, "Path interpolator slices are nested too deeply.");
}

}  // namespace
}  // namespace tessel::test_path_records
