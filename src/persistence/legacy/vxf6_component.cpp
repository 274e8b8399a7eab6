// Legacy component records: a whole cell with its ports, terminals, models, structures, labels and
// references, the references' virtual connections gathered into the component.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/parametric_data.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// A count of (name, object) entries, each object stored under its name in file order, so that a
// repeated name holds the later object. False when an object fails to load.
template <typename K, typename Store>
bool read_named(Vxf6Stream& stream, LegacyKind kind, ErrorHandler& errors, Store store) {
    ByteReader& in = stream.input();
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t n = 0; n < count && in; ++n) {
        std::string name = read_vxf6_string(in);
        auto object = stream.load<K>(kind, errors);
        if (!object) return false;
        store(std::move(object), name);
    }
    return true;
}

// Groups of (layer, count, objects). A group of no objects leaves its layer out; groups of one
// layer append to the same list in file order. False when an object fails to load.
template <typename K>
bool read_layer_groups(Vxf6Stream& stream, LegacyKind kind, std::map<Layer, std::vector<std::shared_ptr<K>>>& layers,
                       ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const uint64_t groups = read_vxf6_varint(in);
    for (uint64_t g = 0; g < groups && in; ++g) {
        const Layer layer = read_vxf6_layer(in);
        const uint64_t count = read_vxf6_varint(in);
        if (count == 0 || !in) continue;
        std::vector<std::shared_ptr<K>>& list = layers[layer];
        for (uint64_t n = 0; n < count && in; ++n) {
            auto object = stream.load<K>(kind, errors);
            if (!object) return false;
            list.push_back(std::move(object));
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<Component> Vxf6Stream::read_component(ErrorHandler& errors) {
    ByteReader& in = input();
    std::string name = read_vxf6_string(in);
    auto technology = load<Technology>(LegacyKind::technology, errors);
    if (!technology) return nullptr;
    auto result = std::make_shared<Component>(std::move(name), std::move(technology));
    Component& c = *result;

    const bool ports_read =
        read_named<Port>(*this, LegacyKind::port, errors,
                         [&](std::shared_ptr<Port> port, const std::string& port_name) {
                             c.set_port(std::move(port), port_name);
                         }) &&
        read_named<Port3D>(*this, LegacyKind::port3d, errors,
                           [&](std::shared_ptr<Port3D> port, const std::string& port_name) {
                               c.set_port3d(std::move(port), port_name);
                           }) &&
        read_named<Terminal>(*this, LegacyKind::terminal, errors,
                             [&](std::shared_ptr<Terminal> terminal, const std::string& terminal_name) {
                                 c.set_terminal(std::move(terminal), terminal_name, false, Layer{});
                             });
    if (!ports_read) return nullptr;
    read_vxf6_varint(in);  // unused by every version

    const bool models_read = read_named<Model>(*this, LegacyKind::model, errors,
                                               [&](std::shared_ptr<Model> model, const std::string& model_name) {
                                                   c.set_model(std::move(model), model_name, false, false);
                                               });
    if (!models_read) return nullptr;
    // Stored as read, whether or not a model of that name is there.
    c.active_optical_model_name = read_vxf6_string(in);
    if (version >= 3) c.active_electrical_model_name = read_vxf6_string(in);

    if (!read_layer_groups(*this, LegacyKind::structure, c.structures, errors) ||
        !read_layer_groups(*this, LegacyKind::label, c.labels, errors))
        return nullptr;

    // Each placement brings the connections read with its reference, once per placement.
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t n = 0; n < count && in; ++n) {
        auto reference = load<Reference>(LegacyKind::reference, errors);
        if (!reference) return nullptr;
        if (const auto* connections = reference_connections(*reference))
            c.virtual_connections.insert(c.virtual_connections.end(), connections->begin(), connections->end());
        c.references.push_back(std::move(reference));
    }

    if (!read_vxf6_parametric_data(*this, c.parametric_data, errors)) return nullptr;
    read_vxf6_base(c, in, version);
    return result;
}

}  // namespace tessel
