// The binding's codecs: the persistence layer's operations forwarded to the stored forms of the
// Python-backed classes.
#include "python/store/object_codecs.hpp"

#include <memory>

#include "core/error_handler.hpp"
#include "persistence/object_codecs.hpp"
#include "python/circuit/py_model.hpp"
#include "python/circuit/py_time_stepper.hpp"
#include "python/circuit/random_variable_type.hpp"
#include "python/frame/parametric_data.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/update_kwargs.hpp"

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
constexpr char model_refusal[] = "Only models defined in Python can be stored.";
constexpr char time_stepper_refusal[] = "Only time steppers defined in Python can be stored.";
constexpr char random_variable_refusal[] = "Only random variables made in Python can be stored.";
constexpr char parametric_data_refusal[] = "Only parametric data made in Python can be stored.";
constexpr char update_kwargs_refusal[] = "Only update keyword sets made in Python can be stored.";

}  // namespace

void install_object_codecs() {
    auto& codecs = tessel::object_codecs;
    codecs.native = std::make_shared<ForwardingCodec<tessel::Native, native_refusal, PyNative, PyNative>>();
    // Models of both Python kinds share one payload; PyModel's readers rebuild either by its
    // registered class.
    codecs.model =
        std::make_shared<ForwardingCodec<tessel::Model, model_refusal, PyModel, PyModel, PyLumpedModel>>();
    codecs.time_stepper = std::make_shared<
        ForwardingCodec<tessel::TimeStepper, time_stepper_refusal, PyTimeStepper, PyTimeStepper>>();
    codecs.random_variable = std::make_shared<
        ForwardingCodec<tessel::RandomVariable, random_variable_refusal, PyRandomVariable, PyRandomVariable>>();
    codecs.parametric_data = std::make_shared<
        ForwardingCodec<tessel::ParametricData, parametric_data_refusal, PyParametricData, PyParametricData>>();
    codecs.update_kwargs = std::make_shared<
        ForwardingCodec<tessel::UpdateKwargs, update_kwargs_refusal, PyUpdateKwargs, PyUpdateKwargs>>();
}

}  // namespace veltrix
