// Stored forms of a media pair.
#include "persistence/media_records.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/media.hpp"
#include "persistence/records.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores the optional optical and electrical medium of a pair. The vxf body opens with a byte made
// of these bits, and only the media it announces follow, optical first in both writer and reader.
// JSON has no such byte: both members are present, with null for an unset medium.
constexpr uint8_t optical_bit = 1;
constexpr uint8_t electrical_bit = 2;

// An absent medium counts as success and empties the slot, so a reused Media keeps nothing from
// before.
bool read_slot(VxfStream& stream, bool present, std::shared_ptr<Medium>& slot, ErrorHandler& errors) {
    if (!present) {
        slot.reset();
        return true;
    }
    const uint64_t location = read_varint(stream.input());
    if (!stream.check_input(errors)) return false;
    // Noted before the read so that the general message is added only when no error stood before
    // and read_object reported none.
    const bool error_before = errors.has_error();
    slot = stream.read_object<Medium>(location, true, "Medium", errors);
    // The solver model may refuse the bytes without saying why; the holder is refused with a reason.
    if (!slot && !error_before && !errors.has_error()) errors.error("Error in object deserialization.");
    return slot != nullptr;
}

nlohmann::json slot_to_json(Store& store, const std::shared_ptr<Medium>& medium, ErrorHandler& errors) {
    return medium ? Record<Medium>::to_json(store, medium, errors) : nlohmann::json(nullptr);
}

void slot_from_json(const nlohmann::json& value, Store& store, std::shared_ptr<Medium>& slot, ErrorHandler& errors) {
    slot = value.is_null() ? nullptr : Record<Medium>::from_json(value, store, errors);
}

}  // namespace

void write_media_vxf(VxfStream& stream, std::ostream& out, const Media& media, ErrorHandler& errors) {
    uint8_t flags = 0;
    if (media.optical) flags |= optical_bit;
    if (media.electrical) flags |= electrical_bit;
    out.put(static_cast<char>(flags));
    if (media.optical) write_varint(out, stream.write_object(media.optical, false, errors));
    if (media.electrical) write_varint(out, stream.write_object(media.electrical, false, errors));
}

bool read_media_vxf(VxfStream& stream, Media& media, ErrorHandler& errors) {
    const auto flags = static_cast<uint8_t>(stream.input().get());
    if (!stream.check_input(errors)) return false;
    // If the optical medium fails, && skips the electrical one: its slot keeps its old value and
    // its location stays unread.
    return read_slot(stream, flags & optical_bit, media.optical, errors) &&
           read_slot(stream, flags & electrical_bit, media.electrical, errors);
}

nlohmann::json media_to_json(Store& store, const Media& media, ErrorHandler& errors) {
    return {{"electrical", slot_to_json(store, media.electrical, errors)},
            {"optical", slot_to_json(store, media.optical, errors)}};
}

void media_from_json(const nlohmann::json& value, Store& store, Media& media, ErrorHandler& errors) {
    // Unlike the vxf reader, this goes on to the electrical medium even when the optical one did
    // not load.
    slot_from_json(value.at("optical"), store, media.optical, errors);
    slot_from_json(value.at("electrical"), store, media.electrical, errors);
}

}  // namespace tessel
