// The binding's codecs: the persistence layer's operations forwarded to the stored forms of the
// Python-backed classes.
#include "python/store/object_codecs.hpp"

#include <memory>

#include "core/error_handler.hpp"
#include "persistence/object_codecs.hpp"
#include "python/circuit/py_model.hpp"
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

// An object of another class (a test double, say) reaching a codec of the binding.
bool refuse(const char* message, ErrorHandler& errors) {
    errors.error(message);
    return false;
}

class NativeCodec final : public tessel::NativeCodec {
public:
    bool write_vxf_data(const tessel::Native& object, std::ostream& out, VxfStream& stream,
                        ErrorHandler& errors) const override {
        const auto* native = dynamic_cast<const PyNative*>(&object);
        return native ? native->write_vxf_data(out, stream, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::Native> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return PyNative::read_vxf_data(stream, errors);
    }
    bool write_json_data(const tessel::Native& object, nlohmann::json& out, Store& store,
                         ErrorHandler& errors) const override {
        const auto* native = dynamic_cast<const PyNative*>(&object);
        return native ? native->write_json_data(out, store, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::Native> read_json_data(const nlohmann::json& value, Store& store,
                                                   ErrorHandler& errors) const override {
        return PyNative::read_json_data(value, store, errors);
    }

private:
    static constexpr const char* not_python = "Only Python values can be stored as native values.";
};

// Models of both Python kinds share one payload; the readers rebuild either by its registered class.
class ModelCodec final : public tessel::ModelCodec {
public:
    bool write_vxf_data(const tessel::Model& object, std::ostream& out, VxfStream& stream,
                        ErrorHandler& errors) const override {
        if (const auto* model = dynamic_cast<const PyModel*>(&object))
            return model->write_vxf_data(out, stream, errors);
        if (const auto* model = dynamic_cast<const PyLumpedModel*>(&object))
            return model->write_vxf_data(out, stream, errors);
        return refuse(not_python, errors);
    }
    std::shared_ptr<tessel::Model> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return PyModel::read_vxf_data(stream, errors);
    }
    bool write_json_data(const tessel::Model& object, nlohmann::json& out, Store& store,
                         ErrorHandler& errors) const override {
        if (const auto* model = dynamic_cast<const PyModel*>(&object))
            return model->write_json_data(out, store, errors);
        if (const auto* model = dynamic_cast<const PyLumpedModel*>(&object))
            return model->write_json_data(out, store, errors);
        return refuse(not_python, errors);
    }
    std::shared_ptr<tessel::Model> read_json_data(const nlohmann::json& value, Store& store,
                                                  ErrorHandler& errors) const override {
        return PyModel::read_json_data(value, store, errors);
    }
    std::shared_ptr<tessel::Model> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        return PyModel::read_vxf6_data(stream, errors);
    }

private:
    static constexpr const char* not_python = "Only models defined in Python can be stored.";
};

class RandomVariableCodec final : public tessel::RandomVariableCodec {
public:
    bool write_vxf_data(const tessel::RandomVariable& object, std::ostream& out, VxfStream& stream,
                        ErrorHandler& errors) const override {
        const auto* variable = dynamic_cast<const PyRandomVariable*>(&object);
        return variable ? variable->write_vxf_data(out, stream, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::RandomVariable> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return PyRandomVariable::read_vxf_data(stream, errors);
    }
    bool write_json_data(const tessel::RandomVariable& object, nlohmann::json& out, Store& store,
                         ErrorHandler& errors) const override {
        const auto* variable = dynamic_cast<const PyRandomVariable*>(&object);
        return variable ? variable->write_json_data(out, store, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::RandomVariable> read_json_data(const nlohmann::json& value, Store& store,
                                                           ErrorHandler& errors) const override {
        return PyRandomVariable::read_json_data(value, store, errors);
    }

private:
    static constexpr const char* not_python = "Only random variables made in Python can be stored.";
};

class ParametricDataCodec final : public tessel::ParametricDataCodec {
public:
    bool write_vxf_data(const tessel::ParametricData& object, std::ostream& out, VxfStream& stream,
                        ErrorHandler& errors) const override {
        const auto* data = dynamic_cast<const PyParametricData*>(&object);
        return data ? data->write_vxf_data(out, stream, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::ParametricData> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return PyParametricData::read_vxf_data(stream, errors);
    }
    bool write_json_data(const tessel::ParametricData& object, nlohmann::json& out, Store& store,
                         ErrorHandler& errors) const override {
        const auto* data = dynamic_cast<const PyParametricData*>(&object);
        return data ? data->write_json_data(out, store, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::ParametricData> read_json_data(const nlohmann::json& value, Store& store,
                                                           ErrorHandler& errors) const override {
        return PyParametricData::read_json_data(value, store, errors);
    }
    std::shared_ptr<tessel::ParametricData> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        return PyParametricData::read_vxf6_data(stream, errors);
    }

private:
    static constexpr const char* not_python = "Only parametric data made in Python can be stored.";
};

class UpdateKwargsCodec final : public tessel::UpdateKwargsCodec {
public:
    bool write_vxf_data(const tessel::UpdateKwargs& object, std::ostream& out, VxfStream& stream,
                        ErrorHandler& errors) const override {
        const auto* kwargs = dynamic_cast<const PyUpdateKwargs*>(&object);
        return kwargs ? kwargs->write_vxf_data(out, stream, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::UpdateKwargs> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        return PyUpdateKwargs::read_vxf_data(stream, errors);
    }
    bool write_json_data(const tessel::UpdateKwargs& object, nlohmann::json& out, Store& store,
                         ErrorHandler& errors) const override {
        const auto* kwargs = dynamic_cast<const PyUpdateKwargs*>(&object);
        return kwargs ? kwargs->write_json_data(out, store, errors) : refuse(not_python, errors);
    }
    std::shared_ptr<tessel::UpdateKwargs> read_json_data(const nlohmann::json& value, Store& store,
                                                         ErrorHandler& errors) const override {
        return PyUpdateKwargs::read_json_data(value, store, errors);
    }
    std::shared_ptr<tessel::UpdateKwargs> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const override {
        return PyUpdateKwargs::read_vxf6_data(stream, errors);
    }

private:
    static constexpr const char* not_python = "Only update keyword sets made in Python can be stored.";
};

}  // namespace

void install_object_codecs() {
    auto& codecs = tessel::object_codecs;
    codecs.native = std::make_shared<NativeCodec>();
    codecs.model = std::make_shared<ModelCodec>();
    codecs.random_variable = std::make_shared<RandomVariableCodec>();
    codecs.parametric_data = std::make_shared<ParametricDataCodec>();
    codecs.update_kwargs = std::make_shared<UpdateKwargsCodec>();
}

}  // namespace veltrix
