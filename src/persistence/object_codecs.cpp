// The table of installed codecs, the refusal of the older vxf versions, and writing and reading
// through the table.
#include "persistence/object_codecs.hpp"

#include "core/error_handler.hpp"

namespace tessel {

namespace {

// What a kind says when it refuses the older vxf versions, and when it has no codec to write or to
// read with.
struct KindTexts {
    // Reported by the default read_vxf6_data, for a codec that does not override it.
    const char* legacy_refused;
    // Reported by codec_for_writing, and through it by both content writers.
    const char* no_codec;
    // Reported by codec_for_reading. The JSON content reader does not use it and gives its
    // caller's text instead.
    const char* no_reader;
};

// Declared but not defined, so instantiating the functions below for a kind without a
// specialization fails to compile instead of reporting an empty text.
template <typename K>
struct Texts;

template <>
struct Texts<Native> {
    // The texts are matched to the members of KindTexts by position: legacy refusal, no writer, no
    // reader. Swapping two of them compiles and reports the wrong one.
    static constexpr KindTexts texts{"Native values of this kind cannot be read from older vxf versions.",
                                     "Native values cannot be written: no native codec.",
                                     "Native values cannot be read: no native prototype."};
};
template <>
struct Texts<Medium> {
    static constexpr KindTexts texts{"Media of this kind cannot be read from older vxf versions.",
                                     "Media cannot be written: no medium codec.",
                                     "Media cannot be read: no solver model prototype."};
};
template <>
struct Texts<Model> {
    static constexpr KindTexts texts{"Models of this kind cannot be read from older vxf versions.",
                                     "Models cannot be written: no model codec.",
                                     "Models cannot be read: no model prototype."};
};
template <>
struct Texts<TimeStepper> {
    static constexpr KindTexts texts{"Time steppers cannot be read from older vxf versions.",
                                     "Time steppers cannot be written: no time stepper codec.",
                                     "Time steppers cannot be read: no time stepper prototype."};
};
template <>
struct Texts<RandomVariable> {
    static constexpr KindTexts texts{"Random variables of this kind cannot be read from older vxf versions.",
                                     "Random variables cannot be written: no random variable codec.",
                                     "Random variables cannot be read: no random variable prototype."};
};
template <>
struct Texts<ParametricData> {
    static constexpr KindTexts texts{"Parametric data of this kind cannot be read from older vxf versions.",
                                     "Parametric data cannot be written: no parametric data codec.",
                                     "Parametric data cannot be read: no parametric data prototype."};
};
template <>
struct Texts<UpdateKwargs> {
    static constexpr KindTexts texts{"Update keyword sets of this kind cannot be read from older vxf versions.",
                                     "Update keyword sets cannot be written: no update keyword set codec.",
                                     "Update keyword sets cannot be read: no update keyword set prototype."};
};

}  // namespace

// Starts with null pointers for all kinds, so until start-up installs a codec the lookups below
// report that kind as having none.
ObjectCodecs object_codecs;

// Leaves the stream where it is, since the refusal does not depend on what the record holds. A
// codec that can read the older versions overrides this.
template <typename K>
std::shared_ptr<K> ObjectCodec<K>::read_vxf6_data(Vxf6Stream&, ErrorHandler& errors) const {
    errors.error(Texts<K>::texts.legacy_refused);
    return nullptr;
}

// The pointer returned is borrowed from the table's shared_ptr. Use it for the operation at hand
// and do not store it, because replacing the table's entry may destroy the codec.
template <typename K>
const ObjectCodec<K>* codec_for_writing(ErrorHandler& errors) {
    const ObjectCodec<K>* codec = object_codecs.of<K>();
    if (!codec) errors.error(Texts<K>::texts.no_codec);
    return codec;
}

// The same lookup as for writing, with the reader's text. The pointer is borrowed in the same way.
template <typename K>
const ObjectCodec<K>* codec_for_reading(ErrorHandler& errors) {
    const ObjectCodec<K>* codec = object_codecs.of<K>();
    if (!codec) errors.error(Texts<K>::texts.no_reader);
    return codec;
}

template <typename K>
std::shared_ptr<K> read_vxf_content(VxfStream& stream, const char* not_read, ErrorHandler& errors) {
    const ObjectCodec<K>* codec = codec_for_reading<K>(errors);
    if (!codec) return nullptr;
    std::shared_ptr<K> object = codec->read_vxf_data(stream, errors);
    // Also reached when the codec failed with its own error, as the call need not tell the two
    // cases apart.
    if (!object) errors.error(not_read);  // kept only when the codec reported nothing
    return object;
}

template <typename K>
std::shared_ptr<K> read_json_content(const nlohmann::json& value, Store& store, const char* not_read,
                                     ErrorHandler& errors) {
    // Looked up in the table directly, not through codec_for_reading, so a missing codec and a
    // failing one both end in the one report of not_read. The vxf reader above reports a missing
    // codec with the kind's own text.
    const ObjectCodec<K>* codec = object_codecs.of<K>();
    std::shared_ptr<K> object = codec ? codec->read_json_data(value, store, errors) : nullptr;
    if (!object) errors.error(not_read);
    return object;
}

// The && keeps a null codec from being called. False therefore means either no codec or a failed
// write, and in the second case the codec may already have put bytes into out.
template <typename K>
bool write_vxf_content(const K& object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    const ObjectCodec<K>* codec = codec_for_writing<K>(errors);
    return codec && codec->write_vxf_data(object, out, stream, errors);
}

// Works as the vxf writer does, but the codec fills out only on success, so after false the
// caller's value is as it was.
template <typename K>
bool write_json_content(const K& object, nlohmann::json& out, Store& store, ErrorHandler& errors) {
    const ObjectCodec<K>* codec = codec_for_writing<K>(errors);
    return codec && codec->write_json_data(object, out, store, errors);
}

// The template bodies are in this file and the header only declares them, so other files link
// against the instantiations made here. A new kind needs a line below, a Texts specialization
// above, and in the header a table member, its of() and the extern template line.
#define TESSEL_OBJECT_CODEC_KIND(K)                                                                              \
    template class ObjectCodec<K>;                                                                               \
    template const ObjectCodec<K>* codec_for_writing<K>(ErrorHandler&);                                          \
    template const ObjectCodec<K>* codec_for_reading<K>(ErrorHandler&);                                          \
    template std::shared_ptr<K> read_vxf_content<K>(VxfStream&, const char*, ErrorHandler&);                     \
    template std::shared_ptr<K> read_json_content<K>(const nlohmann::json&, Store&, const char*, ErrorHandler&); \
    template bool write_vxf_content<K>(const K&, std::ostream&, VxfStream&, ErrorHandler&);                      \
    template bool write_json_content<K>(const K&, nlohmann::json&, Store&, ErrorHandler&);

// The same seven kinds as the extern template lines of the header. A kind named there but left out
// here would leave its users with unresolved symbols at link time.
TESSEL_OBJECT_CODEC_KIND(Native)
TESSEL_OBJECT_CODEC_KIND(Medium)
TESSEL_OBJECT_CODEC_KIND(Model)
TESSEL_OBJECT_CODEC_KIND(TimeStepper)
TESSEL_OBJECT_CODEC_KIND(RandomVariable)
TESSEL_OBJECT_CODEC_KIND(ParametricData)
TESSEL_OBJECT_CODEC_KIND(UpdateKwargs)

#undef TESSEL_OBJECT_CODEC_KIND

}  // namespace tessel
