// Readers of the older vxf records of port specifications, their electrical part, ports, 3D ports
// and terminals.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "layout/polarization.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// Port specification flags.
constexpr uint8_t has_added_modes = 1;
// Values 1, 2 and 4 are used again by the port flags below with other meanings: 4 announces a
// default radius here and a bend radius there. The constants of the two records are not
// interchangeable.
constexpr uint8_t has_electrical_spec = 2;
constexpr uint8_t has_default_radius = 4;
// Port flags.
constexpr uint8_t is_extended = 1;
constexpr uint8_t is_inverted = 2;
constexpr uint8_t has_bend_radius = 4;

// Versions before 3 store profiles without names: they are named after their index.
constexpr uint16_t first_version_with_profile_names = 3;

// "T0", "T1", ...: the names of profiles stored without one.
std::string indexed_profile_name(uint64_t index) {
    // Index 0 gives "T0" and index 12 gives "T12". Names differ whenever indices do, so no profile
    // is lost as a repeated name.
    std::string name(1, 'T');
    name += std::to_string(index);
    return name;
}

Polarization read_polarization(ByteReader& in) {
    return polarization_from_code(static_cast<uint8_t>(in.get()));
}

// The four doubles are stored one after another with no tag, so the order of these locals is the
// format. This reader has no failure result; a short record shows in the input state.
std::shared_ptr<PortMode> read_gaussian_mode(ByteReader& in) {
    const double waist_radius = read_vxf6_double(in);
    const double waist_position = read_vxf6_double(in);
    const double polarization_angle = read_vxf6_double(in);
    const double field_tolerance = read_vxf6_double(in);
    return std::make_shared<GaussianMode>(waist_radius, waist_position, polarization_angle, field_tolerance);
}

// Empty when a structure or medium of the cross-section loads empty.
std::shared_ptr<PortMode> read_fiber_mode(Vxf6Stream& stream, ErrorHandler& errors) {
    // The whole stream is needed here, not just its bytes, because the cross-section holds
    // structures and media that are loaded as objects of their own.
    ByteReader& in = stream.input();
    Vector2i size;
    size[0] = read_vxf6_signed_varint(in);
    size[1] = read_vxf6_signed_varint(in);
    Vector2i limits;
    limits[0] = read_vxf6_signed_varint(in);
    limits[1] = read_vxf6_signed_varint(in);
    const double target_neff = read_vxf6_double(in);
    const auto num_modes = static_cast<uint32_t>(read_vxf6_varint(in));
    const auto added_solver_modes = static_cast<uint32_t>(read_vxf6_varint(in));
    const Polarization polarization = read_polarization(in);
    std::vector<FiberMode::Entry> cross_section;
    const uint64_t count = read_vxf6_varint(in);
    // Each entry is a structure followed by its medium. One that fails to load abandons the whole
    // mode, and read_port3d then returns null as well.
    for (uint64_t i = 0; i < count && in; ++i) {
        FiberMode::Entry entry;
        entry.structure = stream.load<Structure>(LegacyKind::structure, errors);
        if (!entry.structure) return nullptr;
        entry.medium = stream.load<Medium>(LegacyKind::medium, errors);
        if (!entry.medium) return nullptr;
        cross_section.push_back(std::move(entry));
    }
    return std::make_shared<FiberMode>(std::move(cross_section), size, limits, target_neff, num_modes,
                                       added_solver_modes, polarization);
}

}  // namespace

// Reads the plain fields, the path profiles, the optional electrical part and the base part, in
// that order. The flags byte at the start decides which optional fields exist, so it must be kept
// until the electrical part has been handled.
std::shared_ptr<PortSpec> Vxf6Stream::read_port_spec(ErrorHandler& errors) {
    ByteReader& in = input();
    auto result = std::make_shared<PortSpec>();
    PortSpec& s = *result;
    const auto flags = static_cast<uint8_t>(in.get());
    s.description = read_vxf6_string(in);
    s.width = read_vxf6_signed_varint(in);
    s.limits[0] = read_vxf6_signed_varint(in);
    s.limits[1] = read_vxf6_signed_varint(in);
    // An absent radius consumes no bytes and counts as 0. The bit test binds tighter than the
    // conditional operator, so it is the masked flag that selects the branch.
    s.default_radius = flags & has_default_radius ? read_vxf6_signed_varint(in) : 0;
    s.num_modes = static_cast<uint32_t>(read_vxf6_varint(in));
    // Same rule as for the radius: without the flag there is nothing to skip, and the polarization
    // byte comes next.
    s.added_solver_modes = flags & has_added_modes ? static_cast<uint32_t>(read_vxf6_varint(in)) : 0;
    s.polarization = read_polarization(in);
    s.target_neff = read_vxf6_double(in);
    // No port specification can hold a negative default radius: it would not survive being saved.
    if (s.default_radius < 0) {
        errors.error("Port specification with a negative default radius: invalid or corrupted file.");
        return nullptr;
    }

    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        // Old versions go straight to the width, so the name must be made up without touching the
        // input. The third profile of a version 2 record is called "T2".
        std::string name = version >= first_version_with_profile_names ? read_vxf6_string(in) : indexed_profile_name(i);
        PathProfile profile;
        profile.width = read_vxf6_signed_varint(in);
        profile.offset = read_vxf6_signed_varint(in);
        profile.layer = read_vxf6_layer(in);
        s.path_profiles.emplace(std::move(name), profile);  // a repeated name keeps the first
    }
    // As the current reader: what the constructor refuses is refused, what it orders is ordered.
    if (const char* unsound = s.unsound_fields(); unsound && in) {
        errors.error(std::string(unsound) + ": invalid or corrupted file.");
        return nullptr;
    }
    // Ordering comes after the refusal test, so that test sees the limits as they were stored.
    s.order_limits();

    if (flags & has_electrical_spec) {
        // The electrical part lies between the profiles and the base part. A flag that promises it
        // makes it mandatory: if it fails to load, the specification fails too.
        s.electrical_spec = load_electrical_spec(0, errors);
        if (!s.electrical_spec) return nullptr;
    }
    read_vxf6_base(s, in, version);
    return result;
}

// Two point lists and nothing else: unlike the other records read here, this one has no base part
// to consume. It reports no errors, and data that ends early leaves shorter lists and a failed
// input.
std::shared_ptr<ElectricalSpec> Vxf6Stream::read_electrical_spec(ErrorHandler&) {
    ByteReader& in = input();
    auto result = std::make_shared<ElectricalSpec>();
    result->voltage_path = read_vxf6_points(in);
    result->current_path = read_vxf6_points(in);
    return result;
}

// A port cannot exist without its specification, so a failed load ends the record. The
// specification is stored after the port's own numbers and before the base part, which is why the
// numbers wait in locals until the constructor can be called.
std::shared_ptr<Port> Vxf6Stream::read_port(ErrorHandler& errors) {
    ByteReader& in = input();
    const auto flags = static_cast<uint8_t>(in.get());
    Vector2i center;
    center[0] = read_vxf6_signed_varint(in);
    center[1] = read_vxf6_signed_varint(in);
    const double direction = read_vxf6_double(in);
    const int64_t bend_radius = flags & has_bend_radius ? read_vxf6_signed_varint(in) : 0;
    auto spec = load<PortSpec>(LegacyKind::port_spec, errors);
    if (!spec) return nullptr;
    // The constructor snaps the centre to the grid in force, by the input direction.
    auto result = std::make_shared<Port>(center, direction, bend_radius, std::move(spec), (flags & is_extended) != 0,
                                         (flags & is_inverted) != 0);
    // The base part comes last and needs the finished object, since it sets the properties on it.
    read_vxf6_base(*result, in, version);
    return result;
}

std::shared_ptr<Port3D> Vxf6Stream::read_port3d(ErrorHandler& errors) {
    ByteReader& in = input();
    // The leading byte has to be 0; any other value, including the negative one given at the end
    // of the data, yields null.
    if (in.get() != 0) return nullptr;
    Vector3i center;
    for (int64_t& coordinate : center.c) coordinate = read_vxf6_signed_varint(in);
    Vector3d input_vector;
    for (double& component : input_vector.c) component = read_vxf6_double(in);
    std::shared_ptr<PortMode> mode;
    // A type byte selects the mode's layout. For an unknown type the position of the base part
    // cannot be found, so the reader returns at once.
    switch (in.get()) {
        case int(PortModeKind::Gaussian): mode = read_gaussian_mode(in); break;
        case int(PortModeKind::Fiber): mode = read_fiber_mode(*this, errors); break;
        default: errors.error("Unexpected port mode type: invalid or currupted file."); return nullptr;
    }
    // Only the fiber reader can give null, when part of its cross-section failed to load.
    if (!mode) return nullptr;
    // The constructor snaps the centre to the half grid and normalises the input vector.
    auto result = std::make_shared<Port3D>(center, input_vector, std::move(mode));
    read_vxf6_base(*result, in, version);
    return result;
}

std::shared_ptr<Terminal> Vxf6Stream::read_terminal(ErrorHandler& errors) {
    ByteReader& in = input();
    // The byte has no use but must be consumed, or the layer after it would be decoded one byte
    // too early.
    in.get();  // unused
    const Layer routing_layer = read_vxf6_layer(in);
    auto structure = load<Structure>(LegacyKind::structure, errors);
    if (!structure) return nullptr;
    auto result = std::make_shared<Terminal>(routing_layer, std::move(structure));
    read_vxf6_base(*result, in, version);
    return result;
}

}  // namespace tessel
