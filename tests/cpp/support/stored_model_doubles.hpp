// Circuit models with a stored form of their own for the record tests: a plain and a lumped model
// whose payload is a class word and a label, the model codec that writes that payload and rebuilds
// either model from it, and a time stepper that records what is done to it, with its codec.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec_guard.hpp"
#include "core/error_handler.hpp"
#include "core/time_stepper.hpp"
#include "network/lumped_model.hpp"
#include "model_double.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_support {

// Payload: the class word ("plain", "lumped"; the factory refuses "refused") and the label, as two
// vxf texts or as {"class": word, "label": label}; `extra` members join the JSON payload.
struct StoredPayload {
    std::string word;
    std::string label;
    nlohmann::json extra = nlohmann::json::object();
    bool fail_writing = false;  // the payload writer returns false without a message

    bool write_vxf(std::ostream& out) const {
        if (fail_writing) return false;
        write_vxf_string(out, word);
        write_vxf_string(out, label);
        return true;
    }
    bool write_json(nlohmann::json& out) const {
        if (fail_writing) return false;
        out = extra;
        out["class"] = word;
        out["label"] = label;
        return true;
    }
};

class StoredModel : public ModelDouble {
public:
    explicit StoredModel(std::string label = {}) : payload{"plain", std::move(label)} {}

    std::shared_ptr<Model> copy(bool, CopyMemo&) const override { return std::make_shared<StoredModel>(payload.label); }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override {
        auto* same = dynamic_cast<const StoredModel*>(other.get());
        return same && same->payload.label == payload.label;
    }

    StoredPayload payload;
};

class StoredLumpedModel : public LumpedModel {
public:
    explicit StoredLumpedModel(std::string label = {}) : payload{"lumped", std::move(label)} {}

    std::shared_ptr<Model> copy(bool, CopyMemo&) const override {
        auto model = std::make_shared<StoredLumpedModel>(payload.label);
        model->port_map = port_map;
        return model;
    }
    bool equals(const std::shared_ptr<Model>& other, ErrorHandler&) const override {
        auto* same = dynamic_cast<const StoredLumpedModel*>(other.get());
        return same && same->payload.label == payload.label && same->port_map == port_map;
    }
    std::shared_ptr<MNAMatrix> mna_matrix(Component*, const std::vector<double>&, bool, ModelArguments*,
                                          ErrorHandler& errors) override {
        errors.error("The test model computes no MNA matrix.");
        return nullptr;
    }

    StoredPayload payload;
};

// The model codec of the record tests: writes the payload of the two stored models (any other model
// has no stored form) and builds the class a payload names. Lumped models start with
// `initial_port_map`, as a Python class may set one up when it is made.
class StoredModelCodec : public ModelCodec {
public:
    bool write_vxf_data(const Model& model, std::ostream& out, VxfStream&, ErrorHandler& errors) const override {
        const StoredPayload* payload = payload_of(model, errors);
        return payload && payload->write_vxf(out);
    }
    bool write_json_data(const Model& model, nlohmann::json& out, Store&, ErrorHandler& errors) const override {
        const StoredPayload* payload = payload_of(model, errors);
        return payload && payload->write_json(out);
    }
    std::shared_ptr<Model> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string word;
        std::string label;
        if (!stream.read_text(word, errors) || !stream.read_text(label, errors)) return nullptr;
        return make(word, label, errors);
    }
    std::shared_ptr<Model> read_json_data(const nlohmann::json& value, Store&, ErrorHandler& errors) const override {
        return make(value.at("class").get<std::string>(), value.at("label").get<std::string>(), errors);
    }

    PortMap initial_port_map;

private:
    static const StoredPayload* payload_of(const Model& model, ErrorHandler& errors) {
        if (const auto* plain = dynamic_cast<const StoredModel*>(&model)) return &plain->payload;
        if (const auto* lumped = dynamic_cast<const StoredLumpedModel*>(&model)) return &lumped->payload;
        errors.error("The test model has no stored form.");
        return nullptr;
    }

    std::shared_ptr<Model> make(const std::string& word, const std::string& label, ErrorHandler& errors) const {
        if (word == "plain") return std::make_shared<StoredModel>(label);
        if (word == "lumped") {
            auto model = std::make_shared<StoredLumpedModel>(label);
            model->port_map = initial_port_map;
            return model;
        }
        errors.error("The test factory refuses '" + word + "'.");
        return nullptr;
    }
};

// Installs a `StoredModelCodec` as the model codec while it lives; the table goes back after.
class ModelCodecGuard : public CodecGuard {
public:
    ModelCodecGuard() : codec(std::make_shared<StoredModelCodec>()) { object_codecs.model = codec; }
    std::shared_ptr<StoredModelCodec> codec;
};

// Copies share the counters of the stepper they were made from. Its stored content is its label.
class StepperDouble : public TimeStepper {
public:
    struct Log {
        int copies = 0;
        std::vector<const StepperDouble*> set_up;  // the steppers whose setup ran
        double time_step = 0;
        double carrier_frequency = 0;
        bool show_progress = false;
    };

    explicit StepperDouble(std::shared_ptr<Log> log, bool copy_fails = false, bool setup_succeeds = true,
                           std::string label = {})
        : log(std::move(log)), copy_fails(copy_fails), setup_succeeds(setup_succeeds), label(std::move(label)) {}

    std::shared_ptr<TimeStepper> copy(bool deep, CopyMemo&) const override {
        ++log->copies;
        last_copy_deep = deep;
        if (copy_fails) return nullptr;
        return std::make_shared<StepperDouble>(log, false, setup_succeeds, label);
    }
    bool equals(const std::shared_ptr<TimeStepper>& other, ErrorHandler&) const override {
        auto* same = dynamic_cast<const StepperDouble*>(other.get());
        return same && same->label == label;
    }
    bool setup(Component&, bool show_progress, ModelArguments*, double time_step, double carrier_frequency) override {
        log->set_up.push_back(this);
        log->time_step = time_step;
        log->carrier_frequency = carrier_frequency;
        log->show_progress = show_progress;
        return setup_succeeds;
    }

    std::shared_ptr<Log> log;
    bool copy_fails;
    bool setup_succeeds;
    std::string label;
    mutable bool last_copy_deep = true;
};

// The time-stepper codec of the record tests: the label of a `StepperDouble` as one vxf text or as
// {"label": label}; the reader refuses the label "refused".
class StepperDoubleCodec : public TimeStepperCodec {
public:
    bool write_vxf_data(const TimeStepper& stepper, std::ostream& out, VxfStream&, ErrorHandler& errors) const override {
        const auto* double_ = as_double(stepper, errors);
        if (double_) write_vxf_string(out, double_->label);
        return double_ != nullptr;
    }
    bool write_json_data(const TimeStepper& stepper, nlohmann::json& out, Store&, ErrorHandler& errors) const override {
        const auto* double_ = as_double(stepper, errors);
        if (double_) out = {{"label", double_->label}};
        return double_ != nullptr;
    }
    std::shared_ptr<TimeStepper> read_vxf_data(VxfStream& stream, ErrorHandler& errors) const override {
        std::string label;
        if (!stream.read_text(label, errors)) return nullptr;
        return make(label, errors);
    }
    std::shared_ptr<TimeStepper> read_json_data(const nlohmann::json& value, Store&,
                                                ErrorHandler& errors) const override {
        return make(value.at("label").get<std::string>(), errors);
    }

private:
    static const StepperDouble* as_double(const TimeStepper& stepper, ErrorHandler& errors) {
        const auto* double_ = dynamic_cast<const StepperDouble*>(&stepper);
        if (!double_) errors.error("The test stepper has no stored form.");
        return double_;
    }
    static std::shared_ptr<TimeStepper> make(const std::string& label, ErrorHandler& errors) {
        if (label == "refused") {
            errors.error("The test factory refuses the stepper.");
            return nullptr;
        }
        return std::make_shared<StepperDouble>(std::make_shared<StepperDouble::Log>(), false, true, label);
    }
};

// Installs the model codec and a `StepperDoubleCodec` while it lives.
class StepperCodecGuard : public ModelCodecGuard {
public:
    StepperCodecGuard() { object_codecs.time_stepper = std::make_shared<StepperDoubleCodec>(); }
};

}  // namespace tessel::test_support
