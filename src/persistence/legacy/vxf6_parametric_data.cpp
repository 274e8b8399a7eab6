// The parametric data that legacy records of components, models and technologies end with.
#include "persistence/legacy/vxf6_parametric_data.hpp"

#include "core/parametric_data.hpp"
#include "persistence/object_codecs.hpp"

namespace tessel {

bool read_vxf6_parametric_data(Vxf6Stream& stream, std::shared_ptr<ParametricData>& data, ErrorHandler& errors) {
    const ParametricDataCodec* codec = codec_for_reading<ParametricData>(errors);
    if (!codec) return false;
    data = codec->read_vxf6_data(stream, errors);
    if (!data) errors.error("Error parsing parametric data.");  // kept only when the reader reported nothing
    return data != nullptr;
}

}  // namespace tessel
