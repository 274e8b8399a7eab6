// Stored forms of a media pair, which the records of technologies and extrusion specifications
// embed: the vxf body (a presence byte and the locations of the set media) and the JSON object.
#pragma once

#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

class Store;
class VxfStream;
struct ErrorHandler;
struct Media;

// Presence byte (bit 0 optical, bit 1 electrical), then each set medium's location; the media's
// own records are written through the stream's object table (once per stream).
void write_media_vxf(VxfStream& stream, std::ostream& out, const Media& media, ErrorHandler& errors);
// Fills `media` from a body at the stream's position: a clear bit clears its slot. False, with the
// error reported, when the data ends early or a set medium cannot be loaded ("Error in object
// deserialization." when the solver model made no medium of its bytes without saying why).
bool read_media_vxf(VxfStream& stream, Media& media, ErrorHandler& errors);

// {"electrical": <Medium object or null>, "optical": <Medium object or null>}.
nlohmann::json media_to_json(Store& store, const Media& media, ErrorHandler& errors);
// Reads the members "optical" and "electrical" of a holder's media object (both required): null
// leaves the slot unset, any other value is read as a Medium object, whose reader reports its own
// failures (the slot is null then). The JSON library's exceptions pass to the caller.
void media_from_json(const nlohmann::json& value, Store& store, Media& media, ErrorHandler& errors);

}  // namespace tessel
