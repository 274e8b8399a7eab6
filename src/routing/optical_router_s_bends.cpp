// S-bend stamps made on demand from the router's provider, one per lateral offset, and their placement.
#include <limits>
#include <string>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/path.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "routing/optical_router.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// |offset| as a cache key; the one offset whose magnitude int64 cannot hold gives 0, which no
// S bend has.
uint64_t offset_key(int64_t offset) {
    if (offset == std::numeric_limits<int64_t>::min()) return 0;
    return offset < 0 ? uint64_t(-offset) : uint64_t(offset);
}

// Length of the spine of the component's first structure when that is a path, else 0. A length
// that came with any report is not trusted either.
double first_path_length(const Component& component) {
    if (component.structures.empty()) return 0.0;
    const auto& first_layer = component.structures.begin()->second;
    if (first_layer.empty() || !first_layer.front() || first_layer.front()->structure_kind() != StructureKind::Path)
        return 0.0;
    ErrorHandler errors;
    const double length = static_cast<const Path&>(*first_layer.front()).length(false, errors);
    return errors.level != ErrorHandler::none ? 0.0 : length;
}

}  // namespace

const ComponentStamp<2>* OpticalRouter::s_bend_stamp(int64_t offset) {
    if (offset == 0 || !s_bend_provider) return nullptr;
    const uint64_t key = offset_key(offset);
    if (auto it = s_bend_stamps.find(key); it != s_bend_stamps.end()) return &it->second;
    if (key == 0 || failed_s_bend_offsets.contains(key)) return nullptr;

    auto fail = [&]() -> const ComponentStamp<2>* {
        failed_s_bend_offsets.insert(key);
        return nullptr;
    };
    std::shared_ptr<Component> component = s_bend_provider(int64_t(key));
    if (!component || component->ports.size() != 2) return fail();

    auto first = component->ports.begin();
    auto second = std::next(first);
    const bool second_is_left = second->second->center[0] < first->second->center[0];
    const auto& [p_name, p_port] = second_is_left ? *second : *first;
    const auto& [q_name, q_port] = second_is_left ? *first : *second;
    port_names[4] = p_name;
    port_names[5] = q_name;
    const Port& p = *p_port;
    const Port& q = *q_port;

    const SnappedOrientation po = snap_orientation(p.input_direction);
    const SnappedOrientation qo = snap_orientation(q.input_direction);
    // The rise is compared in 128 bits: port centres of a user component may lie anywhere.
    const __int128 rise = __int128(q.center[1]) - p.center[1];
    if (!po.exact || !qo.exact || po.orientation != 0 || qo.orientation != 180 || p.center[0] >= q.center[0] ||
        rise != __int128(key))
        return fail();
    // Moving the entry port to the origin must be representable.
    if (p.center[0] == std::numeric_limits<int64_t>::min() || p.center[1] == std::numeric_limits<int64_t>::min())
        return fail();

    ComponentStamp<2> stamp;
    stamp.reference.component = component;
    stamp.reference.origin = Vector2i{{-p.center[0], -p.center[1]}};

    double cost = first_path_length(*component) * step_cost / double(grid_size);
    if (cost == 0.0)
        cost = (double(q.center[0]) - double(p.center[0]) + double(key)) * step_cost / double(grid_size);
    stamp.cost = cost;

    // The stamp's warnings (no polygons on the collision layers) are the provider's business.
    ErrorHandler errors;
    if (!create_stamp<2>(stamp, &port_names[4], PathEventKind::s_bend, errors)) return fail();
    return &s_bend_stamps.try_emplace(key, std::move(stamp)).first->second;
}

std::optional<double> OpticalRouter::copy_s_bend_stamp(int64_t offset, ComponentStamp<2>& out) {
    const ComponentStamp<2>* stamp = s_bend_stamp(offset);
    if (!stamp) return std::nullopt;
    out = *stamp;
    return stamp->cost;
}

std::shared_ptr<Component> OpticalRouter::s_bend_component(int64_t offset) const {
    if (!s_bend_provider || offset == std::numeric_limits<int64_t>::min()) return nullptr;
    return s_bend_provider(offset < 0 ? -offset : offset);
}

std::shared_ptr<Reference> OpticalRouter::make_s_bend_reference(int32_t orientation, int64_t offset,
                                                                const Vector2i& from, const Vector2i& to) {
    ComponentStamp<2> stamp;
    if (!copy_s_bend_stamp(offset, stamp)) return nullptr;
    return make_section_reference(stamp.reference, orientation, from, to);
}

}  // namespace tessel
