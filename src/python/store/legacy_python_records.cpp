// Parametric data and update keyword sets as vxf versions 1 to 6 stored them: legacy Python values
// in field order.
#include "core/error_handler.hpp"
#include "python/store/legacy_values.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_update_kwargs.hpp"

namespace veltrix {

// The order of the slots is the order of the values in the file, so it must not change. If one
// value fails, the half-filled object is dropped and the reason is in the collector.
std::shared_ptr<tessel::ParametricData> PyParametricData::read_vxf6_data(tessel::Vxf6Stream& stream,
                                                                         tessel::ErrorHandler& errors) {
    auto result = std::make_shared<PyParametricData>();
    if (!read_python_fields(stream, {&result->function, &result->kwargs, &result->random_variables}, errors))
        return nullptr;
    return result;
}

// The four keyword sets follow one another without names, so only their position tells them apart.
std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::read_vxf6_data(tessel::Vxf6Stream& stream,
                                                                     tessel::ErrorHandler& errors) {
    auto result = std::make_shared<PyUpdateKwargs>();
    // The list below fixes the file order by itself; the constants only choose where each value
    // lands in the array.
    auto& fields = result->fields;
    if (!read_python_fields(stream,
                            {&fields[technology_updates], &fields[component_updates], &fields[model_updates],
                             &fields[s_matrix_kwargs]},
                            errors))
        return nullptr;
    return result;
}

}  // namespace veltrix
