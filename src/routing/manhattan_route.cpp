// The Manhattan leg builder: recursive case analysis over reversal, straight-through and
// perpendicular legs, and the route around it (corrective bends, waypoints, staging).
#include "routing/manhattan_route.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/error_handler.hpp"
#include "core/vector_text.hpp"
#include "layout/component.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"

namespace tessel {

namespace {

// The quarter (0 +x, 1 +y, 2 -x, 3 -y) of the heading direction + 180; false with the error for a
// direction off the quarter turns.
bool heading_quarter(double direction, int& quarter, ErrorHandler& errors) {
    double h = direction + 180.0;
    if (!std::isfinite(h) || std::fabs(h / 90.0) > 1e15) {
        errors.error(non_manhattan_direction_message);
        return false;
    }
    long long k = std::llround(h / 90.0);
    if (std::fabs(double(k) * 90.0 - h) >= 1e-16) {
        errors.error(non_manhattan_direction_message);
        return false;
    }
    quarter = int(((k % 4) + 4) % 4);
    return true;
}

// (along, lateral to the left) of `v` in the frame of quarter `q`.
Vector2i in_frame(const Vector2i& v, int q) {
    switch (q) {
        case 0: return Vector2i{{v[0], v[1]}};
        case 1: return Vector2i{{v[1], -v[0]}};
        case 2: return Vector2i{{-v[0], -v[1]}};
        default: return Vector2i{{-v[1], v[0]}};
    }
}

// Distances are clamped to ±2^62 so that the case analysis (sums of distances and small multiples
// of the radius, which `build_manhattan_route` bounds) never overflows, whatever sections moved the
// ports to.
constexpr int64_t distance_limit = int64_t(1) << 62;
constexpr int64_t radius_limit = int64_t(1) << 58;

int64_t clamped_difference(int64_t a, int64_t b) {
    __int128 d = __int128(a) - b;
    return int64_t(d > distance_limit ? distance_limit : (d < -distance_limit ? -distance_limit : d));
}

Vector2i difference(const Vector2i& a, const Vector2i& b) {
    return Vector2i{{clamped_difference(a[0], b[0]), clamped_difference(a[1], b[1])}};
}

int64_t round_up_to_grid(double value, int64_t grid) { return int64_t(std::ceil(value / double(grid)) * double(grid)); }

// Along-length of an S-bend of lateral offset x (x >= 0) made of two arcs of radius r; the absolute
// value keeps the root real for offsets past 4r.
double s_bend_length(int64_t r, int64_t x) { return std::sqrt(std::fabs(4.0 * double(r) - double(x)) * double(x)); }

int64_t remaining_distance(const Port& start, const Port& end, int quarter) {
    int axis = quarter % 2;
    return std::llabs(clamped_difference(end.center[axis], start.center[axis]));
}

bool add_straight(ManhattanLegContext& context, int64_t length, int index, Port& port, ErrorHandler& errors) {
    if (length < 1) return true;
    auto section = context.source->straight(length);
    if (!section) return false;
    return place_route_section(context, section, index, port, errors);
}

bool add_s_bend(ManhattanLegContext& context, int64_t length, int64_t offset, Port& port, ErrorHandler& errors) {
    if (length < 1) return true;
    auto section = context.source->s_bend(length, offset);
    if (!section) return false;
    return place_route_section(context, section, 0, port, errors);
}

// One call of the leg builder: its ports, the leg in the frame of its start heading, the section
// moves its cases combine, and the cases of the three classes of leg.
class LegBuilder {
public:
    LegBuilder(ManhattanLegContext& context, Port& start, Port& end, bool flag, Port& d1, Port& d2,
               ErrorHandler& errors, int depth, int q1)
        : context_(context),
          start_(start),
          end_(end),
          flag_(flag),
          d1_(d1),
          d2_(d2),
          errors_(errors),
          depth_(depth),
          q1_(q1),
          r_(context.radius),
          g_(context.grid),
          d_(difference(end.center, start.center)),
          a_(in_frame(d_, q1)[0]),
          l_(in_frame(d_, q1)[1]) {}

    // The leg arrives heading back the way it started (start and end quarters equal).
    bool reversal();
    // The leg arrives with the heading it started with (quarters two apart).
    bool straight_through();
    // The leg arrives one quarter turn off its start heading; `q2` is the end's quarter.
    bool perpendicular(int q2);

private:
    bool at_start(const std::shared_ptr<Component>& section) {
        return place_route_section(context_, section, 0, start_, errors_);
    }
    bool at_end(const std::shared_ptr<Component>& section) {
        return place_route_section(context_, section, 1, end_, errors_);
    }
    bool straight_at_start(int64_t length) { return add_straight(context_, length, 0, start_, errors_); }
    // The rest of the leg between the current ends, which then hold its final ports.
    bool recurse() {
        Port inner_start = start_;
        Port inner_end = end_;
        return build_manhattan_leg(context_, inner_start, inner_end, false, start_, end_, errors_, depth_ + 1);
    }
    // Sets the `extended` flag of the route's port `which` (0 name0, 1 name1), only with the flag.
    void set_extended(int which, bool value) {
        if (flag_) context_.stage->extended[which] = value;
    }
    bool finish() {
        d1_ = start_;
        d2_ = end_;
        return true;
    }
    // Ends a straight-through leg with an S-bend of offset l (or a straight for none) of planned
    // length `s`, stretched to the whole distance when that is at most two grid steps longer.
    bool s_bend_finish(int64_t s);

    ManhattanLegContext& context_;
    Port& start_;
    Port& end_;
    const bool flag_;
    Port& d1_;
    Port& d2_;
    ErrorHandler& errors_;
    const int depth_;
    const int q1_;
    const int64_t r_;
    const int64_t g_;
    const Vector2i d_;  // end centre - start centre
    const int64_t a_;   // along the start heading
    const int64_t l_;   // lateral, to the left of the start heading
};

bool LegBuilder::reversal() {
    const int64_t r = r_, g = g_, a = a_, l = l_;
    const auto& left = context_.left_turn;
    const auto& right = context_.right_turn;
    const auto& turn = l > 0 ? left : right;
    if (l == 0 && std::llabs(a) < 2 * r) {
        if (!at_start(a > 0 ? left : right) || !at_end(a > 0 ? right : left)) return false;
        set_extended(a > 0 ? 1 : 0, false);
    } else if (l == 0 && a >= 2 * r) {
        if (!at_end(right) || !at_end(right)) return false;
        set_extended(1, false);
    } else if (l == 0 && a <= -2 * r) {
        if (!at_start(left) || !at_start(left)) return false;
        set_extended(0, false);
    } else if (std::llabs(l) >= 2 * r && a > 0) {
        if (!at_end(turn)) return false;
    } else if (std::llabs(l) >= 2 * r) {
        if (!at_start(turn)) return false;
    } else {
        int64_t t = round_up_to_grid(double(2 * r - std::llabs(l)) * 0.5, g);
        // With a grid coarser than the bend, t can pass 4r: no S-bend then, which keeps the leg
        // buildable instead of taking the root of a negative number.
        double product = double(4 * r - t) * double(t);
        int64_t length = product > 0 ? round_up_to_grid(std::sqrt(product), g) : 0;
        if (!straight_at_start(a) || !add_s_bend(context_, length, l > 0 ? -t : t, start_, errors_) ||
            !at_start(turn) || !at_start(turn))
            return false;
    }
    if (!recurse()) return false;
    return finish();
}

bool LegBuilder::s_bend_finish(int64_t s) {
    if (l_ == 0) {
        if (!straight_at_start(remaining_distance(start_, end_, q1_))) return false;
    } else if (a_ - s <= 2 * g_) {
        if (!add_s_bend(context_, a_, l_, start_, errors_)) return false;
    } else if (!add_s_bend(context_, s, l_, start_, errors_) ||
               !straight_at_start(remaining_distance(start_, end_, q1_))) {
        return false;
    }
    return finish();
}

bool LegBuilder::straight_through() {
    const int64_t r = r_, a = a_, l = l_;
    const auto& turn = l > 0 ? context_.left_turn : context_.right_turn;
    const auto& other = l > 0 ? context_.right_turn : context_.left_turn;
    const int64_t al = std::llabs(l);
    const int64_t s = round_up_to_grid(s_bend_length(r, al), g_);
    const int64_t w = start_.spec ? start_.spec->width : 0;
    if (a >= 2 * r && al >= 2 * r) {
        if (!at_start(turn) || !straight_at_start(al - 2 * r) || !at_start(other) ||
            !straight_at_start(remaining_distance(start_, end_, q1_)))
            return false;
        return finish();
    }
    if (a >= 2 * r && a >= s) return s_bend_finish(s);
    if (a >= 2 * r) {
        if (!at_end(turn) || !at_end(turn) || !recurse()) return false;
        set_extended(1, false);
        return finish();
    }
    if (al >= 4 * r) {
        if (!at_start(turn) || !at_end(other) || !recurse()) return false;
        return finish();
    }
    if (a >= s) return s_bend_finish(s);
    if (a <= -2 * r || (al >= 2 * r && a <= -s)) {
        if (!at_start(turn) || !at_start(turn) || !at_end(other) || !at_end(other) || !recurse()) return false;
        const bool room = __int128(2 * r) + w <= al;
        set_extended(0, room);
        set_extended(1, room);
        return finish();
    }
    if (!at_end(turn) || !at_end(turn) || !recurse()) return false;
    set_extended(1, false);
    return finish();
}

bool LegBuilder::perpendicular(int q2) {
    const int64_t r = r_;
    const int arrival = (q2 + 2) % 4;
    const auto& turn = q2 == (q1_ + 3) % 4 ? context_.left_turn : context_.right_turn;
    const auto& other = q2 == (q1_ + 3) % 4 ? context_.right_turn : context_.left_turn;
    const int64_t a1 = a_;
    const int64_t a2 = in_frame(d_, arrival)[0];
    const int64_t s1 = round_up_to_grid(s_bend_length(r, std::llabs(a1 - r)), g_);
    const int64_t s2 = round_up_to_grid(s_bend_length(r, std::llabs(a2 - r)), g_);
    auto flag_rule = [&]() {
        if (a1 < 0 && a2 < 0) {
            set_extended(1, false);
        } else {
            set_extended(0, a1 >= 0);
            set_extended(1, a2 >= 0);
        }
    };
    if (a1 >= r && a2 >= r) {
        if (!straight_at_start(a1 - r) || !at_start(turn) ||
            !straight_at_start(remaining_distance(start_, end_, arrival)))
            return false;
        return finish();
    }
    if (a2 >= -r && a1 >= s2 + r) {
        if (!at_end(turn) || !recurse()) return false;
        return finish();
    }
    if (a1 < -r) {
        if (!at_start(other) || !recurse()) return false;
        flag_rule();
        return finish();
    }
    if (a2 >= s1 + r) {
        if (!at_start(turn) || !recurse()) return false;
        return finish();
    }
    if (a1 >= 0 && a2 >= 0) {
        if (!at_start(other) || !at_end(other) || !recurse()) return false;
        return finish();
    }
    if (a1 < 0) {
        if (!straight_at_start(a1 + r) || !at_start(other) || !recurse()) return false;
        flag_rule();
        return finish();
    }
    if (!add_straight(context_, a2 + r, 1, end_, errors_) || !at_end(other) || !at_end(other) || !recurse())
        return false;
    flag_rule();
    return finish();
}

}  // namespace

bool place_route_section(ManhattanLegContext& context, const std::shared_ptr<Component>& section, int index,
                         Port& port, ErrorHandler& errors) {
    auto reference = std::make_shared<Reference>(section);
    context.stage->references.push_back(reference);
    const std::string& name = index == 0 ? context.name0 : context.name1;
    const std::string& other = index == 0 ? context.name1 : context.name0;
    // Warnings of the connection (profile mismatches) are the factories' business, not the route's.
    ErrorHandler connection;
    if (!reference->connect(name, port, 0, connection) || connection.has_error()) {
        errors.error(connection.message);
        return false;
    }
    auto ports = reference->get_port(other);
    if (ports.size() != 1) {
        errors.error("Expected a port with name '" + other + "' in route section.");
        return false;
    }
    port = ports[0];
    return true;
}

bool build_manhattan_leg(ManhattanLegContext& context, Port& start, Port& end, bool flag, Port& d1, Port& d2,
                         ErrorHandler& errors, int depth) {
    if (depth > manhattan_leg_depth_limit) {
        std::ostringstream text;
        text << "Routing unable to build a Manhattan leg between ports at " << user_units(start.center) << " and "
             << user_units(end.center) << ": no progress after " << manhattan_leg_depth_limit << " steps.";
        errors.error(text.str());
        return false;
    }
    int q1 = 0, q2 = 0;
    if (!heading_quarter(start.input_direction, q1, errors) || !heading_quarter(end.input_direction, q2, errors))
        return false;
    LegBuilder leg(context, start, end, flag, d1, d2, errors, depth, q1);
    if (q1 == q2) return leg.reversal();
    if ((q1 - q2) % 2 == 0) return leg.straight_through();
    return leg.perpendicular(q2);
}

std::optional<double> automatic_waypoint_direction(const Port& start, const Vector2i& waypoint, const Vector2i& next,
                                                   int64_t radius, int64_t grid, ErrorHandler& errors) {
    int q = 0;
    if (!heading_quarter(start.input_direction, q, errors)) return std::nullopt;
    const double base = q * 90.0;
    const Vector2i here = in_frame(difference(waypoint, start.center), q);
    const Vector2i ahead = in_frame(difference(next, waypoint), q);
    const int64_t a = here[0], l = here[1], an = ahead[0], ln = ahead[1];
    const int64_t r = radius;
    const int64_t al = std::llabs(l);
    const int64_t t = round_up_to_grid(s_bend_length(r, al), grid);
    const bool fits = t <= a && al < r;
    const bool same = (l > 0 && ln > 0) || (l < 0 && ln < 0);
    const double turn = l > 0 ? 90.0 : -90.0;
    double delta = 0.0;
    if (same && fits) {
        delta = (a >= r && an <= r) ? turn : 0.0;
    } else if (same) {
        delta = (std::min(a, al) >= r || (an >= 0 && al >= 3 * r)) ? turn : 180.0;
    } else if (fits) {
        delta = 0.0;
    } else if (std::min(a, al) < r) {
        delta = 180.0;
    } else if (an < r) {
        delta = turn;
    } else if (a <= 2 * r) {
        delta = 0.0;
    } else if (al > 2 * r) {
        delta = turn;
    } else if (t <= a) {
        delta = 0.0;
    } else {
        delta = turn;
    }
    return base + delta;
}

bool build_manhattan_route(const Component& route, int64_t radius, const std::vector<RouteWaypoint>& waypoints,
                           int64_t grid, RouteSectionSource& source, RouteStage& stage,
                           const DisconnectionReport& disconnected, ErrorHandler& errors) {
    if (route.ports.size() != 2) {
        errors.error("Component expected to have 2 ports.");
        return false;
    }
    if (radius > radius_limit) {
        errors.error("Route bend radius out of range.");
        return false;
    }
    ManhattanLegContext context;
    context.route = &route;
    auto first = route.ports.begin();
    auto second = std::next(first);
    context.name0 = first->first;
    context.name1 = second->first;
    stage.names[0] = context.name0;
    stage.names[1] = context.name1;
    context.radius = radius;
    context.grid = grid < 1 ? 1 : grid;
    context.source = &source;
    context.stage = &stage;
    Port start = *first->second->reversed();
    Port end = *second->second->reversed();

    // Ports off the quarter turns get a bend that brings them onto the nearest one first.
    auto correction = [](double direction) {
        double r = std::fmod(direction + 180.0, 90.0);
        if (std::isnan(r)) return 0.0;
        if (r > 45.0) r -= 90.0;
        if (r <= -45.0) r += 90.0;
        return std::fabs(r) >= 1e-16 ? r : 0.0;
    };
    if (double r = correction(start.input_direction); r != 0.0) {
        auto bend = source.bend(-r);
        if (!bend || !place_route_section(context, bend, 0, start, errors)) return false;
    }
    if (double r = correction(end.input_direction); r != 0.0) {
        auto bend = source.bend(r);
        if (!bend || !place_route_section(context, bend, 1, end, errors)) return false;
    }
    context.left_turn = source.bend(90.0);
    if (!context.left_turn) return false;
    context.right_turn = source.bend(-90.0);
    if (!context.right_turn) return false;

    Port d1(Vector2i{{0, 0}}, 0.0, 0, start.spec, false, false);
    Port d2(Vector2i{{0, 0}}, 0.0, 0, start.spec, false, false);
    auto check_gap = [&]() {
        if (d1.is_connected_to(d2)) return true;
        std::ostringstream text;
        text << "Routing unable to connect the required ports. Disconnection between ports at "
             << user_units(d1.center) << " and " << user_units(d2.center) << ".";
        return disconnected(text.str());
    };

    for (size_t i = 0; i < waypoints.size(); ++i) {
        const RouteWaypoint& waypoint = waypoints[i];
        double direction = waypoint.direction;
        if (direction < 0) {
            Vector2i next = i + 1 < waypoints.size() ? waypoints[i + 1].center : end.center;
            auto chosen = automatic_waypoint_direction(start, waypoint.center, next, radius, context.grid, errors);
            if (!chosen) return false;
            direction = *chosen;
        }
        Port target(waypoint.center, direction, 0, start.spec, false, !start.inverted);
        Port leg_start = start;
        Port leg_end = target;
        if (!build_manhattan_leg(context, leg_start, leg_end, false, d1, d2, errors) || !check_gap()) return false;
        start.center = target.center;
        start.input_direction = target.input_direction + 180.0;
        start.inverted = !target.inverted;
    }
    Port leg_start = start;
    Port leg_end = end;
    return build_manhattan_leg(context, leg_start, leg_end, waypoints.empty(), d1, d2, errors) && check_gap();
}

void commit_route_stage(Component& route, RouteStage&& stage) {
    for (auto& reference : stage.references) route.references.push_back(std::move(reference));
    stage.references.clear();
    for (int i = 0; i < 2; ++i) {
        if (!stage.extended[i]) continue;
        auto port = route.ports.find(stage.names[i]);
        if (port != route.ports.end() && port->second) port->second->extended = *stage.extended[i];
    }
}

}  // namespace tessel
