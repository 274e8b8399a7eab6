// The mode record inside the vxf record of a 3D port.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "layout/polarization.hpp"
#include "layout/port_mode.hpp"
#include "layout/structure.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

// Stores a port mode as one kind byte followed by the fields of that kind, and builds the mode
// again from the same sequence. Nothing in the bytes names a field, so the order and number type
// of the writes must match the reads in read_vxf, and a change on one side needs the same change
// on the other. A Gaussian mode is four doubles. A fiber mode is its scalar fields, an entry count
// and, per cross-section entry, the locations that write_object gives for the structure and the
// medium, which read_object later turns back into shared objects.
void Record<PortMode>::write_vxf(std::ostream& out, const std::shared_ptr<PortMode>& mode, VxfStream& stream,
                         ErrorHandler& errors) {
    out.put(static_cast<char>(mode->kind()));
    switch (mode->kind()) {
        case PortModeKind::Gaussian: {
            const auto& gaussian = static_cast<const GaussianMode&>(*mode);
            write_double(out, gaussian.waist_radius);
            write_double(out, gaussian.waist_position);
            write_double(out, gaussian.polarization_angle);
            write_double(out, gaussian.field_tolerance);
            break;
        }
        case PortModeKind::Fiber: {
            const auto& fiber = static_cast<const FiberMode&>(*mode);
            write_signed_varint(out, fiber.size[0]);
            write_signed_varint(out, fiber.size[1]);
            write_signed_varint(out, fiber.extrusion_limits[0]);
            write_signed_varint(out, fiber.extrusion_limits[1]);
            write_double(out, fiber.target_neff);
            write_varint32(out, fiber.num_modes());
            write_varint32(out, fiber.added_solver_modes());
            out.put(static_cast<char>(static_cast<uint8_t>(fiber.polarization)));
            write_varint(out, fiber.cross_section.size());
            for (const FiberMode::Entry& entry : fiber.cross_section) {
                // Structure first, then medium: the reader asks for a Structure at the first
                // location and a Medium at the second.
                write_varint(out, stream.write_object(entry.structure, false, errors));
                write_varint(out, stream.write_object(entry.medium, false, errors));
            }
            break;
        }
    }
}

// Each failure gives null, so a caller never receives a mode with only part of its fields or
// entries.
std::shared_ptr<PortMode> Record<PortMode>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const int kind = in.get();
    // Checked before the kind is compared, so that a failed read is not reported as an unknown
    // kind.
    if (!stream.check_input(errors)) return nullptr;
    if (kind == int(PortModeKind::Gaussian)) {
        const double waist_radius = read_double(in);
        const double waist_position = read_double(in);
        const double polarization_angle = read_double(in);
        const double field_tolerance = read_double(in);
        if (!stream.check_input(errors)) return nullptr;
        auto mode = std::make_shared<GaussianMode>(waist_radius, waist_position, polarization_angle, field_tolerance);
        if (!mode->validate(errors)) return nullptr;
        return mode;
    }
    if (kind != int(PortModeKind::Fiber)) {
        errors.error("Unexpected port mode type: invalid or currupted file.");
        return nullptr;
    }
    Vector2i size;
    Vector2i limits;
    size[0] = read_signed_varint(in);
    size[1] = read_signed_varint(in);
    limits[0] = read_signed_varint(in);
    limits[1] = read_signed_varint(in);
    const double target_neff = read_double(in);
    const auto num_modes = static_cast<uint32_t>(read_varint(in));
    const auto added_solver_modes = static_cast<uint32_t>(read_varint(in));
    const Polarization polarization = polarization_from_code(static_cast<uint8_t>(in.get()));
    if (!stream.check_input(errors)) return nullptr;
    if (num_modes == 0) {  // refused by the constructor and the setter
        errors.error(vxf_messages::corrupted(vxf_messages::fiber_without_modes));
        return nullptr;
    }
    // Each entry holds two locations of at least one byte each.
    uint64_t count = 0;
    if (!stream.read_count(count, 2, errors)) return nullptr;
    std::vector<FiberMode::Entry> entries;
    // The count has passed read_count by now, with a minimum of 2 bytes per entry: 10 entries need
    // at least 20 bytes.
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t structure_location = read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
        auto structure = stream.read_object<Structure>(structure_location, true, "Structure", errors);
        if (!structure) return nullptr;
        // Read only after the structure has been loaded, so the loop depends on read_object
        // leaving the reader just behind the structure's location.
        const uint64_t medium_location = read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
        auto medium = stream.read_object<Medium>(medium_location, true, "Medium", errors);
        if (!medium) return nullptr;
        entries.push_back({std::move(structure), std::move(medium)});
    }
    // The entries are last in the bytes but first in the constructor, which is why the scalar
    // fields wait in locals until here.
    return std::make_shared<FiberMode>(std::move(entries), size, limits, target_neff, num_modes, added_solver_modes,
                                       polarization);
}

}  // namespace tessel
