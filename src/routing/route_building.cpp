// Route building: one routing result turned into route components of placed sections joined by
// straights and S bends, staged apart from the target until the whole route is built.
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector_text.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "routing/route_builder.hpp"
#include "routing/router_result.hpp"

namespace tessel {

namespace {

// "(x, y)(d°)": a port's centre in user units and its direction, as the connection messages say it.
std::string port_text(const Port& port) {
    std::ostringstream text;
    text << user_units(port.center) << "(" << port.input_direction << "°)";
    return text.str();
}

// The route so far: the target's additions wait here until the last endpoint is reached.
class RouteWalk {
public:
    // The walk keeps references to its arguments, so they must outlive it. One walk serves one
    // run, because nothing resets `route_` afterwards.
    RouteWalk(const RouteBuilder& builder, const Component& target, const OpticalRouterResult& result,
              const SectionPortNames& names, ErrorHandler& errors)
        : builder_(builder), target_(target), result_(result), names_(names), errors_(errors) {}

    // Follows the events in order, with `current_` as the place the path has reached: each event
    // is joined to it by connect_ports and then moves it on. It dereferences both end ports and
    // the event references untested, relying on the checks in stage_route. On failure `staged` may
    // already hold components, which the caller drops.
    bool run(std::vector<std::shared_ptr<Reference>>& staged) {
        const Port& source = *result_.source_port;
        const Port& target_port = *result_.target_port;
        // Only segments above 0 get a name suffix, so -1 and 0 both give the plain name. With one
        // crossing the components of net 7 are "route_auto_7" and "route_auto_7_1".
        int32_t segment = result_.num_crossings <= 0 ? -1 : 0;
        for (const PathEvent& event : result_.events) {
            switch (event.kind) {
                case PathEventKind::endpoint:
                    // A missing `route_` marks the first endpoint; the next endpoint met ends the
                    // walk, and events after it are not visited.
                    if (!route_) {
                        start(segment, staged);
                        route_->add_port(source.reversed());
                        // The net's port need not lie on the path's grid point, so a connector
                        // inside the route component bridges the two.
                        current_ = endpoint_event_port(event, event.reference->rotation, source);
                        if (!builder_.connect_ports(*route_, source, *current_, errors_)) return false;
                        // The port was built as a place to arrive at; turned by 180 degrees it
                        // becomes a place to leave from, facing back along the path as
                        // connect_ports expects of `from`.
                        current_->input_direction += 180.0;
                    } else {
                        Port end = endpoint_event_port(event, event.reference->rotation, source);
                        if (!builder_.connect_ports(*route_, *current_, end, errors_)) return false;
                        end.input_direction += 180.0;
                        // The same bridge as at the start, the other way round: from the path's
                        // last grid point to the net's target port. The outer port is added only
                        // once both joins have held.
                        if (!builder_.connect_ports(*route_, end, target_port, errors_)) return false;
                        route_->add_port(target_port.reversed());
                        return true;
                    }
                    break;
                case PathEventKind::bend90:
                    if (!pass(event, 0, 1)) return false;
                    break;
                case PathEventKind::bend45: {
                    // A 45-degree bend can be entered from either side. With `current_` at 90
                    // degrees the path comes in along an axis, entering by slot 2 and leaving by
                    // slot 3; at 45 degrees the slots swap.
                    const bool axis = is_axis_aligned(snap_orientation(current_->input_direction).orientation);
                    if (!pass(event, axis ? 2 : 3, axis ? 3 : 2)) return false;
                    break;
                }
                case PathEventKind::s_bend:
                    if (!pass(event, 4, 5)) return false;
                    break;
                case PathEventKind::crossing:
                    if (!cross(event, segment, staged)) return false;
                    break;
                default:
                    break;
            }
        }
        errors_.error("Route reconstruction did not reach goal.");
        return false;
    }

private:
    // A new route component for `segment`, referenced (once committed) by the target.
    void start(int32_t segment, std::vector<std::shared_ptr<Reference>>& staged) {
        // From here on `route_` is the new component, and later sections and connectors go into
        // it. The previous segment is reached only through its staged reference.
        route_ = std::make_shared<Component>(route_component_name(result_.net_key, segment), target_.technology);
        staged.push_back(std::make_shared<Reference>(route_));
        if (builder_.inner_model) route_->add_model(builder_.inner_model, true, false);
    }

    // Turns an absent port into a reported error, so callers need only return false.
    std::optional<Port> port_of(const PathEvent& event, int slot) {
        std::optional<Port> port = section_port(event, names_[slot]);
        if (!port) errors_.error("Route section has no port named '" + names_[slot] + "'.");
        return port;
    }

    // Section events of a route component: its reference, then the section leading into it.
    bool pass(const PathEvent& event, int entry, int exit) {
        if (!route_ || !current_) {
            errors_.error("Route reconstruction did not reach goal.");
            return false;
        }
        // A failure further down leaves this reference in a half-filled component, which does no
        // harm because the staged components are then discarded.
        route_->references.push_back(event.reference);
        std::optional<Port> in = port_of(event, entry);
        if (!in || !builder_.connect_ports(*route_, *current_, *in, errors_)) return false;
        std::optional<Port> out = port_of(event, exit);
        if (!out) return false;
        // The exit port is taken as it is, without the half turn an endpoint needs: a section's
        // own port already faces back into the section.
        current_ = std::move(out);
        return true;
    }

    bool cross(const PathEvent& event, int32_t& segment, std::vector<std::shared_ptr<Reference>>& staged) {
        if (!route_ || !current_) {
            errors_.error("Route reconstruction did not reach goal.");
            return false;
        }
        // `current_` faces back, so the path enters on the side it points to. At 0 degrees the
        // path travels towards 180, entering at the right port (slot 7) and leaving at the left
        // (slot 6); at 90 it enters at the top (9) and leaves at the bottom (8). Directions off
        // the four axes have no matching port and are refused.
        const SnappedOrientation d = snap_orientation(current_->input_direction);
        int entry = 0;
        int exit = 0;
        if (d.exact && d.orientation == 0) entry = 7, exit = 6;
        else if (d.exact && d.orientation == 180) entry = 6, exit = 7;
        else if (d.exact && d.orientation == 90) entry = 9, exit = 8;
        else if (d.exact && d.orientation == 270) entry = 8, exit = 9;
        else {
            errors_.error("Invalid connection to crossing.");
            return false;
        }
        std::optional<Port> in = port_of(event, entry);
        if (!in || !builder_.connect_ports(*route_, *current_, *in, errors_)) return false;
        // The crossing cuts the route: this port closes the component before it, and the one added
        // after start() opens the next. Unlike in pass(), the crossing's reference is not placed
        // in the route, since two routes share it; stage_route_sections stages it for the target
        // instead.
        route_->add_port(in->reversed());
        std::optional<Port> out = port_of(event, exit);
        if (!out) return false;
        current_ = std::move(out);
        // `segment` is the caller's variable, so the count carries on to the next crossing. It
        // must rise before start(), which builds the name from it.
        start(++segment, staged);
        route_->add_port(current_->reversed());
        return true;
    }

    const RouteBuilder& builder_;
    const Component& target_;
    const OpticalRouterResult& result_;
    const SectionPortNames& names_;
    ErrorHandler& errors_;
    // Null until the first endpoint, then the component of the segment being built.
    std::shared_ptr<Component> route_;
    // Where the path stands, facing back along it; empty until the first endpoint.
    std::optional<Port> current_;
};

}  // namespace

std::string route_component_name(uint64_t net_key, int32_t segment) {
    std::string name = "route_auto_";
    name += std::to_string(net_key);
    if (segment > 0) {
        name += '_';
        name += std::to_string(segment);
    }
    return name;
}

bool check_ports_connected(const Port& p, const Port& q, ErrorHandler& errors) {
    if (p.is_connected_to(q)) return true;
    std::ostringstream text;
    text << "Ports at " << user_units(p.center) << " and " << user_units(q.center) << " are not connected.";
    errors.error(text.str());
    return false;
}

bool RouteBuilder::connect_ports(Component& route, const Port& from, const Port& to, ErrorHandler& errors) const {
    const PortOffset offset = port_offset(from, to);
    if (!offset.valid) {
        errors.error("Ports at " + port_text(from) + " and " + port_text(to) +
                     " have non-supported input directions for direct connection.");
        return false;
    }
    // With no distance along the path there is no room for a section, so the ports must already
    // meet. For example, along 0 and across 20 ends in the "not connected" error, along 100 and
    // across 0 asks for a straight, and along 100 and across 20 for an S bend.
    if (offset.along == 0) return check_ports_connected(from, to, errors);
    std::shared_ptr<Component> section;
    if (offset.across == 0) {
        section = straight_factory(to.center - from.center, to.spec, errors);
    } else if (offset.along < 0) {
        errors.error("Ports at " + port_text(from) + " and " + port_text(to) + " cannot be connected.");
        return false;
    } else {
        section = s_bend_factory(offset.along, offset.across, from.spec, errors);
    }
    if (!section) return false;
    // Must come before the two port names are read below, which would step past the end of a
    // smaller port list.
    if (section->ports.size() != 2) {
        errors.error("Straight and S bends must have 2 ports for routing. Component '" + section->name + "' has " +
                     std::to_string(section->ports.size()) + ".");
        return false;
    }
    auto reference = std::make_shared<Reference>(section);
    const std::string& first = section->ports.begin()->first;
    const std::string& second = std::next(section->ports.begin())->first;
    // The handler is shared by the whole build, so an error already recorded in it fails the join
    // too, even when connect() itself succeeds.
    if (!reference->connect(first, from, 0, errors) || errors.has_error()) return false;
    // The near end fits by construction, but the far end depends on what the factory returned. A
    // section of the wrong length or offset is caught here, before it is added to the route.
    std::optional<Port> far = reference->element_port(second, 0);
    if (!far || !check_ports_connected(*far, to, errors)) return false;
    route.references.push_back(std::move(reference));
    return true;
}

bool RouteBuilder::stage_route(const Component& target, const OpticalRouterResult& result,
                               const SectionPortNames& port_names, RouteAdditions& additions,
                               ErrorHandler& errors) const {
    const std::vector<PathEvent>& events = result.events;
    if (events.size() < 2 || events.front().kind != PathEventKind::endpoint ||
        events.back().kind != PathEventKind::endpoint) {
        errors.error("Invalid route: must have at least 2 sections.");
        return false;
    }
    if (!result.source_port || !result.target_port) {
        errors.error("Invalid route: missing endpoint ports.");
        return false;
    }
    // Every event is checked before the walk starts, because the walk reads the reference of
    // endpoints and sections alike.
    for (const PathEvent& event : events) {
        if (!event.reference) {
            errors.error("Invalid route: a route event has no reference.");
            return false;
        }
    }
    std::vector<std::shared_ptr<Reference>> staged;
    RouteWalk walk(*this, target, result, port_names, errors);
    if (!walk.run(staged)) return false;
    // Source before target: commit() adds the ports in this order under default names. Nothing is
    // appended to `additions` before the walk has succeeded.
    additions.ports.push_back(result.source_port->reversed());
    additions.ports.push_back(result.target_port->reversed());
    for (std::shared_ptr<Reference>& reference : staged) additions.references.push_back(std::move(reference));
    return true;
}

bool RouteBuilder::build_route(Component& target, const OpticalRouterResult& result,
                               const SectionPortNames& port_names, ErrorHandler& errors) const {
    // A failed route leaves the target as it was: its ports and component references are
    // committed together once the last endpoint is reached.
    RouteAdditions additions;
    if (!stage_route(target, result, port_names, additions, errors)) return false;
    additions.commit(target);
    return true;
}

void RouteAdditions::commit(Component& target) {
    for (std::shared_ptr<Port>& port : ports) target.add_port(std::move(port));
    for (std::shared_ptr<Reference>& reference : references) target.references.push_back(std::move(reference));
    // The moved-from reference pointers are null, so without clearing them a second commit would
    // append null references to the target.
    ports.clear();
    references.clear();
}

bool stage_route_sections(const RouteBuilder& builder, const Component& target,
                          std::vector<OpticalRouterResult>& results, const SectionPortNames& port_names,
                          RouteAdditions& additions, ErrorHandler& errors, bool allow_straightening) {
    // Both factories are required up front, even if no route turns out to need an S bend, so that
    // a missing one is reported before `results` is changed.
    if (!builder.straight_factory) {
        errors.error("Straight route section requires a straight factory.");
        return false;
    }
    if (!builder.s_bend_factory) {
        errors.error("S-bend route section requires an S-bend factory.");
        return false;
    }
    // Crossings go in before straightening, so that path ends are adjusted on routes already cut
    // at their crossings.
    if (!insert_route_crossings(results, port_names, errors)) return false;
    if (builder.straighten_ends && allow_straightening) builder.straighten_route_ends(results, port_names, errors);
    // straighten_route_ends returns nothing, so its failure shows only in `errors`. An error
    // recorded before this call stops the build here as well.
    if (errors.has_error()) return false;
    // Staged apart from `additions` until every route is built, so that a failed build hands back
    // nothing; crossings come first, each once however many routes pass through it.
    RouteAdditions staged;
    // Keyed by address: two routes crossing each other hold the same reference, so the first one
    // stages it and the second insert fails. Separate copies of one crossing would be staged
    // twice.
    std::unordered_set<const Reference*> taken;
    for (const OpticalRouterResult& result : results) {
        if (!result.success || result.num_crossings == 0) continue;
        for (const PathEvent& event : result.events)
            if (event.kind == PathEventKind::crossing && event.reference && taken.insert(event.reference.get()).second)
                staged.references.push_back(event.reference);
    }
    for (const OpticalRouterResult& result : results) {
        // A successful result with fewer than two events is passed over silently; stage_route
        // would report it as an invalid route and fail the whole set.
        if (!result.success || result.events.size() < 2) continue;
        if (!builder.stage_route(target, result, port_names, staged, errors)) return false;
    }
    // Reached only when all routes were staged. The new entries go after whatever `additions`
    // already held.
    for (std::shared_ptr<Port>& port : staged.ports) additions.ports.push_back(std::move(port));
    for (std::shared_ptr<Reference>& reference : staged.references) additions.references.push_back(std::move(reference));
    return true;
}

// Returns no status: the caller learns of a failure from `errors` alone.
void make_route_sections(const RouteBuilder& builder, Component& target, std::vector<OpticalRouterResult>& results,
                         const SectionPortNames& port_names, ErrorHandler& errors, bool allow_straightening) {
    RouteAdditions additions;
    if (stage_route_sections(builder, target, results, port_names, additions, errors, allow_straightening))
        additions.commit(target);
}

}  // namespace tessel
