// The configuration record in its vxf and JSON forms.
#include "persistence/config_record.hpp"

#include <sstream>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/native.hpp"
#include "layout/technology.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

// Turns the process-wide `global_config` into the two forms saved with a design, a binary block
// and a JSON object. The binary writer assembles its block in a buffer of its own, because the
// `write_object` calls made meanwhile put records into the stream and yield the locations the
// block holds. The JSON writer converts the two dictionaries in place and refers to the technology
// by what the store returns for it.
bool write_vxf_config(std::string& out, VxfStream& stream, ErrorHandler& errors) {
    std::ostringstream block(std::ios::binary);
    write_signed_varint(block, global_config.grid);
    write_signed_varint(block, global_config.tolerance);
    write_double(block, global_config.default_mesh_refinement);
    write_varint(block, stream.write_object(global_config.default_technology, false, errors));
    write_varint(block, stream.write_object(global_config.default_time_steppers, false, errors));
    write_varint(block, stream.write_object(global_config.default_kwargs, false, errors));
    out = std::move(block).str();
    return true;
}

bool config_to_json(nlohmann::json& out, Store& store, ErrorHandler& errors) {
    nlohmann::json time_steppers;
    // Without a dictionary the conversion is skipped and the value stays a default-constructed
    // JSON null, so an unset default is stored as null and is no error.
    if (global_config.default_time_steppers &&
        !write_json_content(*global_config.default_time_steppers, time_steppers, store, errors)) {
        errors.error("Error converting 'default_time_steppers'");
        return false;
    }
    nlohmann::json kwargs;
    if (global_config.default_kwargs && !write_json_content(*global_config.default_kwargs, kwargs, store, errors)) {
        errors.error("Error converting 'default_kwargs'");
        return false;
    }
    nlohmann::json technology = nullptr;
    if (global_config.default_technology)
        technology = store.write_object(global_config.default_technology, false, errors);
    // `out` is assigned here for the first time, after both early returns.
    out = {{"default_kwargs", std::move(kwargs)},
           {"default_technology", std::move(technology)},
           {"default_time_steppers", std::move(time_steppers)},
           {"grid", global_config.grid},
           {"mesh_refinement", double_to_json(global_config.default_mesh_refinement)},
           {"tolerance", global_config.tolerance}};
    return true;
}

}  // namespace tessel
