// Defaults of the factories for the older vxf versions: classes without a reader of those versions
// refuse them.
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "core/update_kwargs.hpp"

namespace tessel {

std::shared_ptr<ParametricData> ParametricData::read_vxf6_data(Vxf6Stream&, ErrorHandler& errors) const {
    errors.error("Parametric data of this kind cannot be read from older vxf versions.");
    return nullptr;
}

std::shared_ptr<UpdateKwargs> UpdateKwargs::read_vxf6_data(Vxf6Stream&, ErrorHandler& errors) const {
    errors.error("Update keyword sets of this kind cannot be read from older vxf versions.");
    return nullptr;
}

std::shared_ptr<Model> Model::read_vxf6_data(Vxf6Stream&, ErrorHandler& errors) const {
    errors.error("Models of this kind cannot be read from older vxf versions.");
    return nullptr;
}

}  // namespace tessel
