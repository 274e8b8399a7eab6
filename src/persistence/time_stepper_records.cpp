// Stored forms of time steppers: the vxf record (kind 31) and the JSON object around the stepper's
// own content, which the time-stepper codec writes and rebuilds.
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/time_stepper.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::TimeStepper);

}  // namespace

void Record<TimeStepper>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<TimeStepper>& stepper,
                                    ErrorHandler& errors) {
    // Without a codec nothing of the record is written; the error keeps the stream from being saved.
    const TimeStepperCodec* codec = codec_for_writing<TimeStepper>(errors);
    if (!codec) return;
    stream.write_record_header(out, stepper, record_version, errors);
    codec->write_vxf_data(*stepper, out, stream, errors);
}

std::shared_ptr<TimeStepper> Record<TimeStepper>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_record_header(kind, record_version, properties, errors)) return nullptr;
    const TimeStepperCodec* codec = codec_for_reading<TimeStepper>(errors);
    if (!codec) return nullptr;
    std::shared_ptr<TimeStepper> stepper = codec->read_vxf_data(stream, errors);
    if (stepper) stepper->properties = std::move(properties);
    return stepper;
}

nlohmann::json Record<TimeStepper>::to_json(Store& store, const std::shared_ptr<TimeStepper>& stepper,
                                            ErrorHandler& errors) {
    nlohmann::json out;
    if (!write_json_content(*stepper, out, store, errors) || !out.is_object()) {
        if (!errors.has_error()) errors.error("Error in TimeStepper serialization.");
        return nullptr;
    }
    out["type"] = kind;
    out["type_version"] = "0.0";
    out["properties"] =
        stepper->properties ? Record<Properties>::to_json(store, stepper->properties, errors) : nlohmann::json(nullptr);
    return out;
}

std::shared_ptr<TimeStepper> Record<TimeStepper>::from_json(const nlohmann::json& value, Store& store,
                                                            ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const TimeStepperCodec* codec = codec_for_reading<TimeStepper>(errors);
    if (!codec) return nullptr;
    std::shared_ptr<TimeStepper> stepper = codec->read_json_data(value, store, errors);
    if (!stepper) return nullptr;
    // Properties that fail to load leave their error and the stepper without them.
    read_json_properties(value, store, stepper->properties, errors);
    return stepper;
}

}  // namespace tessel
