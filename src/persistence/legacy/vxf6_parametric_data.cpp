// The parametric data that legacy records of components, models and technologies end with.
#include "persistence/legacy/vxf6_parametric_data.hpp"

#include "core/global_config.hpp"
#include "core/parametric_data.hpp"

namespace tessel {

bool read_vxf6_parametric_data(Vxf6Stream& stream, std::shared_ptr<ParametricData>& data, ErrorHandler& errors) {
    const auto& prototype = global_config.parametric_data_prototype;
    if (!prototype) {
        errors.error("Parametric data cannot be read: no parametric data prototype.");
        return false;
    }
    data = prototype->read_vxf6_data(stream, errors);
    if (!data) errors.error("Error parsing parametric data.");  // kept only when the reader reported nothing
    return data != nullptr;
}

}  // namespace tessel
