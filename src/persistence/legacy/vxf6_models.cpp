// Legacy records of circuit models, and the matrix and time-domain kinds this build cannot load.
#include <istream>
#include <memory>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "persistence/legacy/vxf6_parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

// A marker byte other than 0 makes no model, without a message.
std::shared_ptr<Model> Vxf6Stream::read_model(ErrorHandler& errors) {
    std::istream& in = input();
    if (in.get() != 0) return nullptr;
    const auto& prototype = global_config.model_prototype;
    if (!prototype) {
        errors.error("Models cannot be read: no model prototype.");
        return nullptr;
    }
    auto model = prototype->read_vxf6_data(*this, errors);
    if (!model) {
        errors.error("Error parsing model.");  // kept only when the model's reader reported nothing
        return nullptr;
    }
    if (!read_vxf6_parametric_data(*this, model->parametric_data, errors)) return nullptr;
    read_vxf6_base(*model, in, version);
    return model;
}

std::shared_ptr<BaseType> Vxf6Stream::read_s_matrix(ErrorHandler& errors) {
    errors.error("S matrices in older vxf files cannot be loaded in this build.");
    return nullptr;
}

std::shared_ptr<BaseType> Vxf6Stream::read_pole_residue_matrix(ErrorHandler& errors) {
    errors.error("Pole-residue matrices in older vxf files cannot be loaded in this build.");
    return nullptr;
}

std::shared_ptr<BaseType> Vxf6Stream::read_time_domain_model(ErrorHandler& errors) {
    errors.error("Time-domain models in older vxf files cannot be loaded in this build.");
    return nullptr;
}

}  // namespace tessel
