// Legacy records of circuit models, S matrices, pole-residue matrices and time-domain models.
#include <memory>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/s_matrix.hpp"
#include "network/time_domain_model.hpp"
#include "persistence/matrix_fields.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/legacy/vxf6_parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

// A marker byte other than 0 makes no model, without a message.
std::shared_ptr<Model> Vxf6Stream::read_model(ErrorHandler& errors) {
    ByteReader& in = input();
    if (in.get() != 0) return nullptr;
    const ModelCodec* codec = codec_for_reading<Model>(errors);
    if (!codec) return nullptr;
    auto model = codec->read_vxf6_data(*this, errors);
    if (!model) {
        errors.error("Error parsing model.");  // kept only when the model's reader reported nothing
        return nullptr;
    }
    if (!read_vxf6_parametric_data(*this, model->parametric_data, errors)) return nullptr;
    read_vxf6_base(*model, in, version);
    return model;
}

namespace {

// A count of (name, presence byte, object) entries; a zero byte maps the name to no port. False when
// a present port fails to load.
template <typename K>
bool read_matrix_ports(Vxf6Stream& stream, LegacyKind kind, std::map<std::string, std::shared_ptr<K>>& ports,
                       ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t n = 0; n < count && in; ++n) {
        std::string name = read_vxf6_string(in);
        std::shared_ptr<K> port;
        if (in.get() != 0 && in) {
            port = stream.load<K>(kind, errors);
            if (!port) return false;
        }
        ports.insert_or_assign(std::move(name), std::move(port));
    }
    return true;
}

}  // namespace

std::shared_ptr<BaseType> Vxf6Stream::read_s_matrix(ErrorHandler& errors) {
    ByteReader& in = input();
    auto matrix = std::make_shared<SMatrix>();
    const uint64_t frequencies = read_vxf6_varint(in);
    for (uint64_t n = 0; n < frequencies && in; ++n) matrix->frequencies.push_back(read_vxf6_double(in));
    const uint64_t elements = read_vxf6_varint(in);
    for (uint64_t e = 0; e < elements && in; ++e) {
        std::string input_name = read_vxf6_string(in);
        std::string output_name = read_vxf6_string(in);
        ComplexSequence values;
        // Each value is read before the next is taken, so the data bounds the sequence.
        for (uint64_t n = 0; n < frequencies && in; ++n) {
            const Vector2d value = read_vxf6_double_pair(in);
            values.emplace_back(value[0], value[1]);
        }
        matrix->elements.insert_or_assign({std::move(input_name), std::move(output_name)}, std::move(values));
    }
    if (!in) return nullptr;  // cut short: the loader reports it
    if (const std::string excess = excessive_stored_mode(matrix->elements); !excess.empty()) {
        errors.error("S matrix " + excess + ": invalid or corrupted file.");
        return nullptr;
    }
    if (!read_matrix_ports(*this, LegacyKind::port, matrix->ports, errors) ||
        !read_matrix_ports(*this, LegacyKind::port3d, matrix->ports_3d, errors))
        return nullptr;
    read_vxf6_base(*matrix, in, version);
    return matrix;
}

// Counts are not trusted: every value is read before the next is taken, so the data bounds what is
// kept, and an entry cut short leaves the input failed for the loader to report.
std::shared_ptr<BaseType> Vxf6Stream::read_pole_residue_matrix(ErrorHandler& errors) {
    ByteReader& in = input();
    auto matrix = std::make_shared<PoleResidueMatrix>();
    const uint64_t pole_count = read_vxf6_varint(in);
    for (uint64_t n = 0; n < pole_count && in; ++n) {
        const Vector2d pole = read_vxf6_double_pair(in);
        matrix->poles.emplace_back(pole[0], pole[1]);
    }
    const uint64_t element_count = read_vxf6_varint(in);
    for (uint64_t e = 0; e < element_count && in; ++e) {
        std::string input_name = read_vxf6_string(in);
        std::string output_name = read_vxf6_string(in);
        ComplexSequence values;
        for (uint64_t n = 0; n <= pole_count && in; ++n) {
            const Vector2d value = read_vxf6_double_pair(in);
            values.emplace_back(value[0], value[1]);
        }
        matrix->residues.insert_or_assign({std::move(input_name), std::move(output_name)}, std::move(values));
    }
    if (version >= 6) {
        const uint64_t delay_count = read_vxf6_varint(in);
        for (uint64_t d = 0; d < delay_count && in; ++d) {
            std::string input_name = read_vxf6_string(in);
            std::string output_name = read_vxf6_string(in);
            const double delay = read_vxf6_double(in);
            matrix->delays.emplace(PortModeKey{std::move(input_name), std::move(output_name)}, delay);
        }
    }
    if (!in) return nullptr;  // cut short: the loader reports it
    if (const std::string excess = excessive_stored_mode(matrix->residues); !excess.empty()) {
        errors.error("Pole-residue matrix " + excess + ": invalid or corrupted file.");
        return nullptr;
    }
    if (const std::string unusable = unusable_stored_delay(matrix->delays); !unusable.empty()) {
        errors.error("Pole-residue matrix " + unusable + ": invalid or corrupted file.");
        return nullptr;
    }
    if (!read_matrix_ports(*this, LegacyKind::port, matrix->ports, errors) ||
        !read_matrix_ports(*this, LegacyKind::port3d, matrix->ports3d, errors))
        return nullptr;
    matrix->frequency_scaling = read_vxf6_double(in);
    if (!in) return nullptr;  // cut short: the loader reports it
    if (const std::string undecodable = undecodable_stored_name(*matrix); !undecodable.empty()) {
        errors.error("Pole-residue matrix " + undecodable + ": invalid or corrupted file.");
        return nullptr;
    }
    if (!usable_frequency_scaling(matrix->frequency_scaling)) {
        errors.error(std::string("Pole-residue matrix with ") + vxf_messages::unusable_frequency_scaling +
                     ": invalid or corrupted file.");
        return nullptr;
    }
    read_vxf6_base(*matrix, in, version);
    return matrix;
}

// A matrix that loads empty makes no model, without a message of its own; a time step whose delay
// lines the model refuses is reported.
std::shared_ptr<BaseType> Vxf6Stream::read_time_domain_model(ErrorHandler& errors) {
    ByteReader& in = input();
    auto matrix = load<PoleResidueMatrix>(LegacyKind::pole_residue_matrix, errors);
    if (!matrix) return nullptr;
    const double time_step = read_vxf6_double(in);
    if (!in) return nullptr;  // cut short: the loader reports it
    if (!TimeDomainModel::storable_time_step(time_step)) {
        errors.error("Time-domain model with a negative or non-finite time step: invalid or corrupted file.");
        return nullptr;
    }
    ErrorHandler refusal;
    auto model = std::make_shared<TimeDomainModel>(std::move(matrix), time_step, refusal);
    if (refusal.has_error()) {
        errors.error(refusal.message);
        return nullptr;
    }
    read_vxf6_base(*model, in, version);
    return model;
}

}  // namespace tessel
