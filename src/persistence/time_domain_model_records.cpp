// Stored forms of TimeDomainModel: the vxf record (kind 29), which refers to its matrix's record,
// and the JSON object, which embeds the matrix; both carry the simulation state.
#include <complex>
#include <deque>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/time_domain_model.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Saves and restores a TimeDomainModel with its running state, so that a loaded model has the same
// matrix, time step, state values and output values. Writing takes the state and outputs from the
// model as keyed maps; reading rebuilds those maps first and then passes them with the matrix and
// time step to build_model, where the model itself can still refuse them. The vxf record is
// positional: matrix location, time step, states, outputs. Both readers attach properties last,
// once there is a model to hold them.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::TimeDomainModel);

// Two doubles, real part then imaginary part, which is also the size by which read_values bounds
// its count.
constexpr uint64_t complex_bytes = 16;

void write_complex(std::ostream& out, std::complex<double> value) {
    write_double(out, value.real());
    write_double(out, value.imag());
}

// A template because states and outputs are kept in different containers; it needs only size() and
// iteration. Three values take 48 bytes after their count.
template <typename Values>
void write_values(std::ostream& out, const Values& values) {
    write_varint(out, values.size());
    for (const auto& value : values) write_complex(out, value);
}

// A value count and its values, bounded by the bytes left.
template <typename Values>
bool read_values(VxfStream& stream, Values& values, ErrorHandler& errors) {
    uint64_t count = 0;
    // With 40 bytes left, a count of 3 is refused here because it would need 48; a count of 2
    // passes.
    if (!stream.read_count(count, complex_bytes, errors)) return false;
    ByteReader& in = stream.input();
    values.clear();
    for (uint64_t i = 0; i < count; ++i) {
        // Two separate statements fix the order, real part first, to match write_complex; as two
        // arguments of one call, the reads could run in either order.
        const double re = read_double(in);
        const double im = read_double(in);
        values.emplace_back(re, im);
    }
    // One check after the loop is enough: the count was already bounded, so a failing input cannot
    // make the loop run long.
    return stream.check_input(errors);
}

nlohmann::json values_to_json(const auto& values) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& value : values) items.push_back(complex_to_json(value));
    return items;
}

// Adds to what the container already holds and does not clear it, unlike read_values. A value that
// is not an array throws, and the caller's member reader is what surrounds that.
void append_values_from_json(const nlohmann::json& items, auto& values) {
    if (!items.is_array()) throw JsonDataError("not an array");
    for (const nlohmann::json& item : items) values.push_back(json_to_complex(item));
}

// A key read for the state or output maps: the model's own keys come from its matrix, whose reader
// refuses names that are not UTF-8, so such a key can only be damage.
bool read_key(VxfStream& stream, std::string& key, ErrorHandler& errors) {
    // The UTF-8 test comes second, so that a text cut off by the end of the input is reported as
    // such and not as a damaged key.
    if (!stream.read_text(key, errors)) return false;
    if (is_valid_utf8(key)) return true;
    errors.error(vxf_messages::corrupted("time-domain model key that is not UTF-8"));
    return false;
}

// The model over a loaded matrix; a time step that the model refuses is reported here, null then.
std::shared_ptr<TimeDomainModel> build_model(std::shared_ptr<PoleResidueMatrix> matrix,
                                             const TimeDomainModel::StateMap& states,
                                             const TimeDomainModel::OutputMap& outputs, double time_step,
                                             ErrorHandler& errors) {
    // A handler of its own shows whether the constructor refused. The caller's handler may already
    // hold an error that does not stop the load, such as properties that failed, and testing that
    // one would wrongly drop a good model.
    ErrorHandler refusal;
    auto model = std::make_shared<TimeDomainModel>(std::move(matrix), states, outputs, time_step, refusal);
    if (refusal.has_error()) {
        errors.error(refusal.message);
        return nullptr;
    }
    return model;
}

}  // namespace

// The model must not be null. The matrix is a record of its own and only its location is written
// here.
void Record<TimeDomainModel>::write_vxf(VxfStream& stream, std::ostream& out,
                                        const std::shared_ptr<TimeDomainModel>& model, ErrorHandler& errors) {
    const TimeDomainModel& m = *model;
    stream.write_record_header(out, model, record_version, errors);
    write_varint(out, stream.write_object(m.pole_residue_matrix, false, errors));
    write_double(out, m.time_step);
    // The map is taken once, so the count written and the entries that follow come from the same
    // snapshot.
    const TimeDomainModel::StateMap states = m.state_map();
    write_varint(out, states.size());
    for (const auto& [key, values] : states) {
        write_cut_vxf_string(out, key);
        write_values(out, values);
    }
    const TimeDomainModel::OutputMap outputs = m.output_map();
    write_varint(out, outputs.size());
    for (const auto& [key, values] : outputs) {
        write_cut_vxf_string(out, key.first);
        write_cut_vxf_string(out, key.second);
        write_values(out, values);
    }
}

std::shared_ptr<TimeDomainModel> Record<TimeDomainModel>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    // Properties go into a local first, because the model can be built only after its matrix, time
    // step and values have been read.
    if (!stream.read_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    const uint64_t location = read_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    // The matrix is required: the model is built over it, so a failed load ends here. The time
    // step is then read from the same input, just after the location.
    auto matrix = stream.read_object<PoleResidueMatrix>(location, true, "PoleResidueMatrix", errors);
    if (!matrix) return nullptr;
    const double time_step = read_double(in);
    if (!stream.check_input(errors)) return nullptr;
    // Checked after check_input, so that a truncated number is not reported as a bad time step,
    // and before the maps, so that a damaged record is turned away early.
    if (!TimeDomainModel::storable_time_step(time_step)) {
        errors.error(vxf_messages::corrupted("time-domain model with a negative or non-finite time step"));
        return nullptr;
    }

    // A state entry takes at least a key length and a value count; an output entry two key lengths
    // and a count.
    TimeDomainModel::StateMap states;
    uint64_t state_count = 0;
    // With 9 bytes left, at most 4 states of 2 bytes can follow.
    if (!stream.read_count(state_count, 2, errors)) return nullptr;
    for (uint64_t i = 0; i < state_count; ++i) {
        std::string key;
        ComplexSequence values;
        if (!read_key(stream, key, errors) || !read_values(stream, values, errors)) return nullptr;
        // A repeated key replaces the values read before it, so the last entry counts; the outputs
        // below follow the same rule.
        states.insert_or_assign(std::move(key), std::move(values));
    }
    TimeDomainModel::OutputMap outputs;
    uint64_t output_count = 0;
    if (!stream.read_count(output_count, 3, errors)) return nullptr;
    for (uint64_t i = 0; i < output_count; ++i) {
        PortModeKey key;
        std::deque<std::complex<double>> values;
        // The two parts of the key are read in the order in which write_vxf puts them, and the
        // values only after both are valid.
        if (!read_key(stream, key.first, errors) || !read_key(stream, key.second, errors) ||
            !read_values(stream, values, errors))
            return nullptr;
        outputs.insert_or_assign(std::move(key), std::move(values));
    }

    auto model = build_model(std::move(matrix), states, outputs, time_step, errors);
    // A model that was refused is null, and then the properties are dropped with it.
    if (model) model->properties = std::move(properties);
    return model;
}

nlohmann::json Record<TimeDomainModel>::to_json(Store& store, const std::shared_ptr<TimeDomainModel>& model,
                                                ErrorHandler& errors) {
    const TimeDomainModel& m = *model;
    nlohmann::json states = nlohmann::json::array();
    // Keys are written as array elements and not as object keys; outputs need this, since their
    // key is a pair, and states use the same [key, values] shape.
    for (const auto& [key, values] : m.state_map()) states.push_back(nlohmann::json::array({key, values_to_json(values)}));
    nlohmann::json outputs = nlohmann::json::array();
    for (const auto& [key, values] : m.output_map())
        outputs.push_back(
            nlohmann::json::array({nlohmann::json::array({key.first, key.second}), values_to_json(values)}));
    return {{"output", std::move(outputs)},
            {"pole_residue_matrix", Record<PoleResidueMatrix>::to_json(store, m.pole_residue_matrix, errors)},
            {"properties",
             m.properties ? Record<Properties>::to_json(store, m.properties, errors) : nlohmann::json(nullptr)},
            {"state", std::move(states)},
            {"time_step", double_to_json(m.time_step)},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<TimeDomainModel> Record<TimeDomainModel>::from_json(const nlohmann::json& value, Store& store,
                                                                    ErrorHandler& errors) {
    // The type is checked first, so an object of another kind gives a type error and not a
    // complaint about missing members.
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto matrix = read_json_member(value, "pole_residue_matrix", [&](const nlohmann::json& object) {
        return Record<PoleResidueMatrix>::from_json(object, store, errors);
    });
    // Stops before the maps are parsed, since there can be no model without its matrix.
    if (!matrix) return nullptr;
    TimeDomainModel::StateMap states;
    read_json_member(value, "state", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items)
            append_values_from_json(entry.at(1), states[json_to_string(entry.at(0))]);
        return true;
    });
    TimeDomainModel::OutputMap outputs;
    read_json_member(value, "output", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            const nlohmann::json& key = entry.at(0);
            // The key is itself an array of two strings, matching to_json; the values are added as
            // for the states.
            append_values_from_json(entry.at(1), outputs[{json_to_string(key.at(0)), json_to_string(key.at(1))}]);
        }
        return true;
    });
    const double time_step = read_json_member(value, "time_step", [](const nlohmann::json& item) {
        const double step = json_to_double(item);
        // Throwing inside the callback leaves through the member reader, whereas read_vxf reports
        // the same refusal to the handler and returns null.
        if (!TimeDomainModel::storable_time_step(step)) throw JsonDataError("not a finite, non-negative number");
        return step;
    });
    auto model = build_model(std::move(matrix), states, outputs, time_step, errors);
    if (!model) return nullptr;
    // Properties that fail to load leave their error and the model without them.
    read_json_properties(value, store, model->properties, errors);
    return model;
}

}  // namespace tessel
