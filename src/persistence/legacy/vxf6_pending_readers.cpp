// Stand-ins for the legacy record readers that are not written yet: each refuses its record, so
// that the stream and its loader link and can be tried on the kinds that are readable.
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

constexpr const char* not_readable = "Object type not yet readable.";

}  // namespace

std::shared_ptr<Structure3D> Vxf6Stream::read_structure3d(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<Reference> Vxf6Stream::read_reference(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<Model> Vxf6Stream::read_model(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<Medium> Vxf6Stream::read_medium(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<BaseType> Vxf6Stream::read_s_matrix(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<BaseType> Vxf6Stream::read_pole_residue_matrix(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<BaseType> Vxf6Stream::read_time_domain_model(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

std::shared_ptr<Component> Vxf6Stream::read_component(ErrorHandler& errors) {
    errors.error(not_readable);
    return nullptr;
}

}  // namespace tessel
