// Legacy reference records: the placement, the virtual connections read with it and its update
// keyword arguments.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

enum Flag : int {
    is_reflected = 1,
    has_rotation = 2,
    has_scaling = 4,
    has_repetition = 8,
};

// The list ends at a zero marker (or at the end of the data). Marker 1 names another reference
// record as the far end; any other marker names this reference. False when a far reference fails.
bool read_connections(Vxf6Stream& stream, const std::shared_ptr<Reference>& reference,
                      std::vector<VirtualConnection>& connections, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    for (int marker = in.get(); marker != 0 && in; marker = in.get()) {
        std::shared_ptr<Reference> far = reference;
        if (marker == 1) {
            far = stream.load<Reference>(LegacyKind::reference, errors);
            if (!far) return false;
        }
        VirtualConnection connection;
        connection.end0.reference = reference;
        connection.end0.port_name = read_vxf6_string(in);
        connection.end0.repetition_index = read_vxf6_varint(in);
        connection.end1.reference = std::move(far);
        connection.end1.port_name = read_vxf6_string(in);
        connection.end1.repetition_index = read_vxf6_varint(in);
        if (in) connections.push_back(std::move(connection));
    }
    return true;
}

}  // namespace

std::shared_ptr<Reference> Vxf6Stream::read_reference(ErrorHandler& errors) {
    ByteReader& in = input();
    const int flags = in.get();
    auto component = load<Component>(LegacyKind::component, errors);
    if (!component) return nullptr;
    auto result = std::make_shared<Reference>(std::move(component));
    Reference& r = *result;
    r.x_reflection = (flags & is_reflected) != 0;
    r.origin[0] = read_vxf6_signed_varint(in);
    r.origin[1] = read_vxf6_signed_varint(in);
    if (flags & has_rotation) r.rotation = read_vxf6_double(in);
    if (flags & has_scaling) r.scaling = read_vxf6_double(in);
    if (flags & has_repetition) {
        r.repetition.columns = static_cast<uint32_t>(read_vxf6_varint(in));
        r.repetition.rows = static_cast<uint32_t>(read_vxf6_varint(in));
        r.repetition.spacing[0] = read_vxf6_signed_varint(in);
        r.repetition.spacing[1] = read_vxf6_signed_varint(in);
    }

    // The list is kept by the stream, not by the reference, so that a connection naming the
    // reference itself makes no ownership cycle; the component that places the reference copies it.
    std::vector<VirtualConnection> connections;
    if (!read_connections(*this, result, connections, errors)) return nullptr;

    const UpdateKwargsCodec* codec = codec_for_reading<UpdateKwargs>(errors);
    if (!codec) return nullptr;
    r.update_kwargs = codec->read_vxf6_data(*this, errors);
    if (!r.update_kwargs) {
        errors.error("Error parsing reference's update kwargs.");  // kept only when the set's reader reported nothing
        return nullptr;
    }
    read_vxf6_base(r, in, version);
    reference_connections_[result.get()] = std::move(connections);
    return result;
}

}  // namespace tessel
