// The codecs that store the content of objects owned by the scripting layer, and the one table of
// those installed, which the records of those kinds and of their owners read.
#pragma once

#include <iosfwd>
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace tessel {

struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;
class Native;
class Medium;
class Model;
class TimeStepper;
class RandomVariable;
class ParametricData;
class UpdateKwargs;

// The stored content of objects of kind K. A record writes what the core knows of its object
// (header, properties, a lumped model's port map) and leaves the rest to the codec of the kind,
// whose readers also make the new objects. A codec holds no objects; the binding's codecs need
// the interpreter lock for every operation and may leave a Python error pending when they fail.
template <typename K>
class ObjectCodec {
public:
    ObjectCodec() = default;
    ObjectCodec(const ObjectCodec&) = delete;
    ObjectCodec& operator=(const ObjectCodec&) = delete;
    virtual ~ObjectCodec() = default;

    // The object's content inside its record; false on failure (an object of a class the codec does
    // not know is refused with an error).
    virtual bool write_vxf_data(const K& object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) const = 0;
    // A new object from the content at the stream's position; null on failure.
    virtual std::shared_ptr<K> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const = 0;
    // The object's JSON form, moved into `out` only on success.
    virtual bool write_json_data(const K& object, nlohmann::json& out, Store& store, ErrorHandler& errors) const = 0;
    // A new object from its JSON form; null on failure. Missing members and wrong JSON types raise
    // the JSON library's exceptions, which the record reader handles.
    virtual std::shared_ptr<K> read_json_data(const nlohmann::json& value, Store& store,
                                              ErrorHandler& errors) const = 0;
    // A new object from the record of the older vxf versions (1 to 6) at the legacy stream's
    // position; null with an error reported on failure. By default the kind refuses those versions
    // ("Models of this kind cannot be read from older vxf versions.").
    virtual std::shared_ptr<K> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const;
};

extern template class ObjectCodec<Native>;
extern template class ObjectCodec<Medium>;
extern template class ObjectCodec<Model>;
extern template class ObjectCodec<TimeStepper>;
extern template class ObjectCodec<RandomVariable>;
extern template class ObjectCodec<ParametricData>;
extern template class ObjectCodec<UpdateKwargs>;

using NativeCodec = ObjectCodec<Native>;
using MediumCodec = ObjectCodec<Medium>;
using ModelCodec = ObjectCodec<Model>;
using TimeStepperCodec = ObjectCodec<TimeStepper>;
using RandomVariableCodec = ObjectCodec<RandomVariable>;
using ParametricDataCodec = ObjectCodec<ParametricData>;
using UpdateKwargsCodec = ObjectCodec<UpdateKwargs>;

// The installed codecs, one per kind, in the order start-up installs them (that of the prototypes
// in the global configuration). A kind without a codec cannot be written or read: its records
// report that. Written only under the interpreter lock (start-up, tests).
struct ObjectCodecs {
    std::shared_ptr<const NativeCodec> native;
    std::shared_ptr<const MediumCodec> medium;
    std::shared_ptr<const ModelCodec> model;
    std::shared_ptr<const TimeStepperCodec> time_stepper;
    std::shared_ptr<const RandomVariableCodec> random_variable;
    std::shared_ptr<const ParametricDataCodec> parametric_data;
    std::shared_ptr<const UpdateKwargsCodec> update_kwargs;

    // The member of kind K; null when none is installed.
    template <typename K>
    const ObjectCodec<K>* of() const;
};

template <>
inline const NativeCodec* ObjectCodecs::of<Native>() const { return native.get(); }
template <>
inline const MediumCodec* ObjectCodecs::of<Medium>() const { return medium.get(); }
template <>
inline const ModelCodec* ObjectCodecs::of<Model>() const { return model.get(); }
template <>
inline const TimeStepperCodec* ObjectCodecs::of<TimeStepper>() const { return time_stepper.get(); }
template <>
inline const RandomVariableCodec* ObjectCodecs::of<RandomVariable>() const { return random_variable.get(); }
template <>
inline const ParametricDataCodec* ObjectCodecs::of<ParametricData>() const { return parametric_data.get(); }
template <>
inline const UpdateKwargsCodec* ObjectCodecs::of<UpdateKwargs>() const { return update_kwargs.get(); }

extern ObjectCodecs object_codecs;

// The installed codec of kind K; null, with "Models cannot be written: no model codec." (and its
// likes) reported, when none is installed.
template <typename K>
const ObjectCodec<K>* codec_for_writing(ErrorHandler& errors);

// The installed codec of kind K; null, with "Models cannot be read: no model prototype." (and its
// likes) reported, when none is installed.
template <typename K>
const ObjectCodec<K>* codec_for_reading(ErrorHandler& errors);

// A new object of kind K from its content through the installed codec of its kind, as the records
// of its owners read it. Null when none is installed (vxf: reported as above) or the codec fails;
// `not_read` is then reported unless something was before.
template <typename K>
std::shared_ptr<K> read_vxf_content(VxfStream& stream, const char* not_read, ErrorHandler& errors);
template <typename K>
std::shared_ptr<K> read_json_content(const nlohmann::json& value, Store& store, const char* not_read,
                                     ErrorHandler& errors);

// The object's content through the installed codec of its kind; false when the codec fails or
// none is installed (reported as above). The caller may add its own message, which stands only
// when nothing was reported before.
template <typename K>
bool write_vxf_content(const K& object, std::ostream& out, VxfStream& stream, ErrorHandler& errors);
template <typename K>
bool write_json_content(const K& object, nlohmann::json& out, Store& store, ErrorHandler& errors);

}  // namespace tessel
