// The binding's codecs: the persistence layer's operations forwarded to the stored forms of the
// Python-backed classes.
#include "python/store/py_object_codecs.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/byte_reader.hpp"
#include "core/error_handler.hpp"
#include "core/medium.hpp"
#include "persistence/json_values.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/circuit/network/py_model.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "python/solver/solvane_model.hpp"

namespace veltrix {

namespace {

using tessel::ErrorHandler;
using tessel::Store;
using tessel::VxfStream;
using tessel::Vxf6Stream;

// The codec of kind K: objects of the `Stored` classes write their own content, `Reader` makes new
// objects (and reads the older vxf versions where it can; the kind refuses them otherwise); an
// object of any other class (a test double, say) is refused with `refusal`.
template <typename K, const char* refusal, typename Reader, typename... Stored>
class ForwardingCodec final : public tessel::ObjectCodec<K> {
public:
    bool write_vxf_data(const K& object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) const override {
        return write(object, errors, [&](const auto& stored) { return stored.write_vxf_data(out, stream, errors); });
    }
    std::shared_ptr<K> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return Reader::read_vxf_data(stream, errors);
    }
    bool write_json_data(const K& object, nlohmann::json& out, Store& store, ErrorHandler& errors) const override {
        return write(object, errors, [&](const auto& stored) { return stored.write_json_data(out, store, errors); });
    }
    std::shared_ptr<K> read_json_data(const nlohmann::json& value, Store& store, ErrorHandler& errors) const override {
        return Reader::read_json_data(value, store, errors);
    }
    std::shared_ptr<K> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        if constexpr (requires { Reader::read_vxf6_data(stream, errors); })
            return Reader::read_vxf6_data(stream, errors);
        else
            return tessel::ObjectCodec<K>::read_vxf6_data(stream, errors);
    }

private:
    template <typename Write>
    static bool write(const K& object, ErrorHandler& errors, Write&& write_stored) {
        bool written = false;
        const bool known = (write_as<Stored>(object, written, write_stored) || ...);
        if (!known) errors.error(refusal);
        return known && written;
    }
    template <typename S, typename Write>
    static bool write_as(const K& object, bool& written, Write& write_stored) {
        const auto* stored = dynamic_cast<const S*>(&object);
        if (stored) written = write_stored(*stored);
        return stored != nullptr;
    }
};

constexpr char native_refusal[] = "Only Python values can be stored as native values.";
constexpr char medium_refusal[] = "Only media of the solver package can be stored.";
constexpr char model_refusal[] = "Only models defined in Python can be stored.";
constexpr char time_stepper_refusal[] = "Only time steppers defined in Python can be stored.";
constexpr char random_variable_refusal[] = "Only random variables made in Python can be stored.";
constexpr char parametric_data_refusal[] = "Only parametric data made in Python can be stored.";
constexpr char update_kwargs_refusal[] = "Only update keyword sets made in Python can be stored.";

// The codec of media, which are solver models: their serialized bytes as a length and the bytes in
// vxf (a binary JSON buffer in place of the bytes up to version 3 of the older versions), their
// JSON value as the member "medium"; the readers rebuild the model through the package.
class SolverMediumCodec final : public tessel::MediumCodec {
public:
    // Writes nothing when it fails, so that the record can complete itself.
    bool write_vxf_data(const tessel::Medium& medium, std::ostream& out, VxfStream&,
                        ErrorHandler& errors) const override {
        const SolvaneBaseModel* model = solver_model(medium, errors);
        std::vector<uint8_t> bytes;
        if (!model || !model->to_bytes(bytes)) return false;
        const uint64_t length = std::min<uint64_t>(bytes.size(), 0xFFFFFFFFull);
        tessel::write_varint(out, length);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
        return true;
    }
    std::shared_ptr<tessel::Medium> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string bytes;
        if (!stream.read_text(bytes, errors)) return nullptr;
        return SolvaneBaseModel::from_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    bool write_json_data(const tessel::Medium& medium, nlohmann::json& out, Store&,
                         ErrorHandler& errors) const override {
        const SolvaneBaseModel* model = solver_model(medium, errors);
        nlohmann::json data;
        if (!model || !model->write_json_data(data)) return false;
        nlohmann::json form = nlohmann::json::object();
        form["medium"] = std::move(data);
        out = std::move(form);
        return true;
    }
    std::shared_ptr<tessel::Medium> read_json_data(const nlohmann::json& value, Store&, ErrorHandler&) const override {
        return tessel::read_json_member(
            value, "medium", [](const nlohmann::json& data) { return SolvaneBaseModel::read_json_data(data); });
    }
    std::shared_ptr<tessel::Medium> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        tessel::ByteReader& in = stream.input();
        const uint64_t length = tessel::read_vxf6_varint(in);
        std::string bytes;
        if (!in || !in.read_bytes(bytes, length)) return nullptr;  // the loader reports the input error
        const std::span buffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return stream.version <= 3 ? SolvaneBaseModel::from_binary_json(buffer) : SolvaneBaseModel::from_bytes(buffer);
    }

private:
    static const SolvaneBaseModel* solver_model(const tessel::Medium& medium, ErrorHandler& errors) {
        const auto* model = dynamic_cast<const SolvaneBaseModel*>(&medium);
        if (!model) errors.error(medium_refusal);
        return model;
    }
};

// Every codec of the binding runs Python code, which must not run while a Python error is
// pending: in the vxf and JSON forms a codec entered with one fails at once, and one that leaves one
// behind has failed, whatever it returned. A reader that went on after a failure thus runs nothing
// on top of it (which would end in SystemError), and the first error stays the one raised.
template <typename K>
class PythonBoundary final : public tessel::ObjectCodec<K> {
public:
    explicit PythonBoundary(std::shared_ptr<const tessel::ObjectCodec<K>> codec) : codec_(std::move(codec)) {}

    bool write_vxf_data(const K& object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) const override {
        return !PyErr_Occurred() && codec_->write_vxf_data(object, out, stream, errors) && !PyErr_Occurred();
    }
    std::shared_ptr<K> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return read([&] { return codec_->read_vxf_data(stream, errors); });
    }
    bool write_json_data(const K& object, nlohmann::json& out, Store& store, ErrorHandler& errors) const override {
        return !PyErr_Occurred() && codec_->write_json_data(object, out, store, errors) && !PyErr_Occurred();
    }
    std::shared_ptr<K> read_json_data(const nlohmann::json& value, Store& store, ErrorHandler& errors) const override {
        return read([&] { return codec_->read_json_data(value, store, errors); });
    }
    // The older versions' readers go on after a failed record: they take a pending error into the
    // collector themselves, on entry as on failure, and leave none behind.
    std::shared_ptr<K> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        return codec_->read_vxf6_data(stream, errors);
    }

private:
    template <typename Read>
    static std::shared_ptr<K> read(Read&& read_object) {
        if (PyErr_Occurred()) return nullptr;
        std::shared_ptr<K> object = read_object();
        if (PyErr_Occurred()) object.reset();
        return object;
    }

    std::shared_ptr<const tessel::ObjectCodec<K>> codec_;
};

template <typename K>
std::shared_ptr<const tessel::ObjectCodec<K>> at_python_boundary(std::shared_ptr<const tessel::ObjectCodec<K>> codec) {
    return std::make_shared<PythonBoundary<K>>(std::move(codec));
}

}  // namespace

void install_object_codecs() {
    using namespace tessel;
    auto& codecs = object_codecs;
    codecs.native =
        at_python_boundary<Native>(std::make_shared<ForwardingCodec<Native, native_refusal, PyNative, PyNative>>());
    codecs.medium = at_python_boundary<Medium>(std::make_shared<SolverMediumCodec>());
    // Models of both Python kinds share one payload; PyModel's readers rebuild either by its
    // registered class.
    codecs.model = at_python_boundary<Model>(
        std::make_shared<ForwardingCodec<Model, model_refusal, PyModel, PyModel, PyLumpedModel>>());
    codecs.time_stepper = at_python_boundary<TimeStepper>(
        std::make_shared<ForwardingCodec<TimeStepper, time_stepper_refusal, PyTimeStepper, PyTimeStepper>>());
    codecs.random_variable = at_python_boundary<RandomVariable>(std::make_shared<
        ForwardingCodec<RandomVariable, random_variable_refusal, PyRandomVariable, PyRandomVariable>>());
    codecs.parametric_data = at_python_boundary<ParametricData>(std::make_shared<
        ForwardingCodec<ParametricData, parametric_data_refusal, PyParametricData, PyParametricData>>());
    codecs.update_kwargs = at_python_boundary<UpdateKwargs>(
        std::make_shared<ForwardingCodec<UpdateKwargs, update_kwargs_refusal, PyUpdateKwargs, PyUpdateKwargs>>());
}

}  // namespace veltrix
