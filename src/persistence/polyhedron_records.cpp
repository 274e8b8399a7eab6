// Stored forms of Polyhedron: the vxf record (kind 16) and the JSON object.
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/medium.hpp"
#include "core/properties.hpp"
#include "geometry/triangle_mesh.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/polyhedron.hpp"
#include "persistence/store.hpp"
#include "persistence/structure3d_records.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores a closed triangle mesh and its medium as a binary record or a JSON object, and rebuilds
// it from either. The binary form writes each vertex and triangle as its difference from the one
// before, so entries can be decoded only in order from the start. JSON holds plain values in flat
// lists. Both readers collect vertices and triangles in local vectors, check the indices and then
// the closedness, and build the polyhedron last. The writers report an open mesh but still write
// it.
constexpr uint8_t record_version = 0;
constexpr auto record_kind = uint8_t(StoreType::Polyhedron);

// The Python constructor refuses a mesh that is not closed (no triangles at all is closed).
constexpr const char* open_mesh = "the polyhedron's mesh is not closed";

// The readers refuse an open mesh, so it is reported when written instead of leaving a record that
// cannot be read back (the record itself stays complete).
void report_open_mesh(const Polyhedron& polyhedron, ErrorHandler& errors) {
    if (!is_closed_mesh(polyhedron)) errors.error(std::string("Unable to store 'Polyhedron': ") + open_mesh + ".");
}

// Two's-complement difference and sum, without signed overflow.
int64_t wrapping_difference(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) - uint64_t(b)); }
// Undoes wrapping_difference for any pair of values. Going from the largest int64 to the smallest
// gives a difference of 1, and adding 1 to the largest wraps round to the smallest again.
int64_t wrapping_sum(int64_t a, int64_t b) { return static_cast<int64_t>(uint64_t(a) + uint64_t(b)); }

// Values that are not numbers (booleans included) raise the library's wording.
void require_number(const nlohmann::json& value) {
    // The library does not count booleans, strings or null as numbers. A string gives: type must
    // be number, but is string.
    if (!value.is_number()) throw std::runtime_error(std::string("type must be number, but is ") + value.type_name());
}

// The type test comes first, so json_to_int64 is never handed anything but a number.
int64_t json_to_coordinate(const nlohmann::json& value) {
    require_number(value);
    return json_to_int64(value);
}

// A JSON number as an index: fractions truncated toward zero; negative numbers, numbers beyond the
// 64-bit range and values that are not numbers raise.
uint64_t json_to_index(const nlohmann::json& value) {
    require_number(value);
    if (value.is_number_float()) {
        // Truncating before the range test lets -0.5 through as 0 and turns 2.9 into 2, while -1.5
        // becomes -1 and is refused.
        const double number = std::trunc(value.get<double>());
        // The upper bound is 2 to the power 64, which a double holds exactly; the largest uint64
        // is not, so the test is a strict less-than. Writing it negated also refuses NaN. Casting
        // a value outside this range would be undefined behaviour.
        if (!(number >= 0.0 && number < 18446744073709551616.0))
            throw std::runtime_error("Triangle index out of the 64-bit unsigned range.");
        return static_cast<uint64_t>(number);
    }
    // The library keeps signed and unsigned integers apart and calls both integers. Without this
    // test, -1 would be converted to the largest uint64 instead of being refused.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)
        throw std::runtime_error("Triangle index out of the 64-bit unsigned range.");
    return value.get<uint64_t>();
}

// Triples from a flat array (read while three numbers remain) or an array of arrays (the first three
// numbers of each); anything else, or an empty array, gives none.
template <typename Triple, typename Convert>
std::vector<Triple> triples_from_json(const nlohmann::json& value, Convert convert) {
    std::vector<Triple> result;
    // The empty case must leave here, because front() may not be called on an empty array.
    if (!value.is_array() || value.empty()) return result;
    // The first item decides the layout for the whole array. In the nested layout, a later item
    // that is not an array, or has fewer than three numbers, makes at() throw.
    if (value.front().is_array()) {
        result.reserve(value.size());
        for (const nlohmann::json& item : value) {
            Triple t{};
            for (std::size_t i = 0; i < 3; ++i) t[i] = convert(item.at(i));
            result.push_back(t);
        }
        return result;
    }
    result.reserve(value.size() / 3);
    // With 7 numbers this runs at 0 and 3 and gives two triples; the seventh number is dropped.
    for (std::size_t at = 0; at + 2 < value.size(); at += 3) {
        Triple t{};
        for (std::size_t i = 0; i < 3; ++i) t[i] = convert(value[at + i]);
        result.push_back(t);
    }
    return result;
}

}  // namespace

void Record<Polyhedron>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Polyhedron>& polyhedron,
                           ErrorHandler& errors) {
    const Polyhedron& p = *polyhedron;
    // Reporting does not stop the write, so the fields that follow are put out in full either way.
    report_open_mesh(p, errors);
    stream.write_record_header(out, polyhedron, record_version, errors);
    write_varint(out, write_solid_medium(stream, p, errors));
    write_varint(out, p.vertices_.size());
    // Starts at the origin, so the first vertex is stored as it is. Vertices (100, 200, 0) and
    // (105, 190, 0) are written as 100, 200, 0, 5, -10, 0.
    Vector3i previous{};
    for (const Vector3i& v : p.vertices_) {
        for (std::size_t i = 0; i < 3; ++i) write_signed_varint(out, wrapping_difference(v[i], previous[i]));
        previous = v;
    }
    write_varint(out, p.triangles_.size());
    TriangleIndices last{};
    for (const TriangleIndices& t : p.triangles_) {
        // The indices are unsigned, so a smaller index than the last wraps: 4 after 5 is stored as
        // the largest uint64, and the reader's addition wraps back to 4. The reader has to use the
        // same 64-bit arithmetic.
        for (std::size_t i = 0; i < 3; ++i) write_varint(out, t[i] - last[i]);
        last = t;
    }
}

std::shared_ptr<Polyhedron> Record<Polyhedron>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(record_kind, record_version, properties, errors)) return nullptr;
    auto medium = read_solid_medium(stream, errors);
    if (!medium) return nullptr;
    ByteReader& in = stream.input();

    // Every vertex and every triangle takes at least three bytes.
    uint64_t vertex_count = 0;
    // Checked before the reserve, so the count cannot ask for more vertices than the input left
    // could hold.
    if (!stream.read_count(vertex_count, 3, errors)) return nullptr;
    std::vector<Vector3i> vertices;
    vertices.reserve(vertex_count);
    Vector3i previous{};
    for (uint64_t n = 0; n < vertex_count; ++n) {
        // Keeps a running sum for each axis, so previous is the full vertex once the inner loop
        // ends.
        for (std::size_t i = 0; i < 3; ++i) previous[i] = wrapping_sum(previous[i], read_signed_varint(in));
        // Tested for each vertex, so that a short input ends the loop before the unread values are
        // stored.
        if (!stream.check_input(errors)) return nullptr;
        vertices.push_back(previous);
    }
    uint64_t triangle_count = 0;
    if (!stream.read_count(triangle_count, 3, errors)) return nullptr;
    std::vector<TriangleIndices> triangles;
    triangles.reserve(triangle_count);
    TriangleIndices last{};
    for (uint64_t n = 0; n < triangle_count; ++n) {
        for (std::size_t i = 0; i < 3; ++i) last[i] += read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
        triangles.push_back(last);
    }
    // Comes before the vectors are moved into the polyhedron, as both the index pointed to and the
    // vertex count are still needed for the message.
    if (const uint64_t* bad = Polyhedron::first_bad_index(triangles, vertices.size())) {
        errors.error(std::string(vxf_messages::corrupted_suffix) + " " + Polyhedron::bad_index_message(*bad, vertices.size()));
        return nullptr;
    }
    // Works on the indices alone, without the coordinates. An empty triangle list passes as
    // closed.
    if (!is_closed_mesh(triangles)) {
        errors.error(vxf_messages::corrupted(open_mesh));
        return nullptr;
    }
    auto result = std::make_shared<Polyhedron>(std::move(medium), std::move(vertices), std::move(triangles));
    result->properties = std::move(properties);
    return result;
}

nlohmann::json Record<Polyhedron>::to_json(Store& store, const std::shared_ptr<Polyhedron>& polyhedron, ErrorHandler& errors) {
    const Polyhedron& p = *polyhedron;
    report_open_mesh(p, errors);
    nlohmann::json vertices = nlohmann::json::array();
    // The JSON type has no reserve of its own, so the array inside it is reached directly. Each
    // vertex adds three numbers to one flat list, the layout that triples_from_json reads in steps
    // of three.
    vertices.get_ref<nlohmann::json::array_t&>().reserve(3 * p.vertices_.size());
    for (const Vector3i& v : p.vertices_)
        for (int64_t coordinate : v.c) vertices.push_back(coordinate);
    nlohmann::json triangles = nlohmann::json::array();
    triangles.get_ref<nlohmann::json::array_t&>().reserve(3 * p.triangles_.size());
    for (const TriangleIndices& t : p.triangles_)
        for (uint64_t index : t) triangles.push_back(index);
    return {{"medium", solid_medium_to_json(store, p, errors)},
            {"properties", p.properties ? Record<Properties>::to_json(store, p.properties, errors) : nlohmann::json(nullptr)},
            {"triangles", std::move(triangles)},
            {"type", record_kind},
            {"type_version", "0.0"},
            {"vertices", std::move(vertices)}};
}

std::shared_ptr<Polyhedron> Record<Polyhedron>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, record_kind, errors)) return nullptr;
    auto medium = read_json_member(value, "medium", [&](const nlohmann::json& item) {
        return Record<Medium>::from_json(item, store, errors);
    });
    // A medium that cannot be loaded ends the read, whereas properties that cannot be loaded do
    // not.
    if (!medium) return nullptr;
    auto vertices = read_json_member(value, "vertices", [](const nlohmann::json& items) {
        return triples_from_json<Vector3i>(items, json_to_coordinate);
    });
    // Same layouts as the vertices, but the numbers go through json_to_index, so a negative index
    // throws here rather than reaching the check below.
    auto triangles = read_json_member(value, "triangles", [](const nlohmann::json& items) {
        return triples_from_json<TriangleIndices>(items, json_to_index);
    });
    if (const uint64_t* bad = Polyhedron::first_bad_index(triangles, vertices.size())) {
        errors.error(Polyhedron::bad_index_message(*bad, vertices.size()));
        return nullptr;
    }
    // Thrown, whereas a bad index above is reported through errors with a null result; callers
    // have to handle both ways of failing.
    if (!is_closed_mesh(triangles)) throw JsonDataError("triangles", open_mesh);
    auto result = std::make_shared<Polyhedron>(std::move(medium), std::move(vertices), std::move(triangles));
    read_json_properties(value, store, result->properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
