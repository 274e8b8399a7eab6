// Geometry drawn from a planar port's path profiles: terminal rectangles and extension paths.
#include <cmath>
#include <numbers>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "layout/path.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "layout/rectangle.hpp"
#include "core/saturating.hpp"
#include "layout/terminal.hpp"
#include "geometry/geometry_utils.hpp"

namespace tessel {

// Turns the path profiles of a port's specification into shapes placed at the port. Terminals
// start as zero-length rectangles in the port's frame and are then turned and moved into place, a
// step that the lookup by name and the map of all terminals share. Extension paths are instead
// built directly in layout coordinates. Inversion negates profile offsets on both routes, but
// extension paths also weigh the length's sign and the specification's symmetry.
std::shared_ptr<Rectangle> Port::terminal_rectangle(const PathProfile& profile, ErrorHandler& errors) const {
    // In the port's own frame, where x runs along the input direction.
    const int64_t offset = inverted ? saturating_negate(profile.offset) : profile.offset;
    auto rectangle = std::make_shared<Rectangle>(Vector2i{{0, offset}}, Vector2i{{0, profile.width}}, 0.0);
    rectangle->transform(center, input_direction, 1.0, false, errors);
    return rectangle;
}

std::shared_ptr<Terminal> Port::terminal(const std::string& name, ErrorHandler& errors) const {
    const auto it = spec->path_profiles.find(name);
    // An unknown name gives null without an error. Generated keys of unnamed profiles are found
    // here, although terminals() leaves those profiles out.
    if (it == spec->path_profiles.end()) return nullptr;
    return std::make_shared<Terminal>(it->second.layer, terminal_rectangle(it->second, errors));
}

std::map<std::string, std::shared_ptr<Terminal>> Port::terminals(ErrorHandler& errors) const {
    std::map<std::string, std::shared_ptr<Terminal>> result;
    if (profiles_unnamed(spec->path_profiles)) return result;
    for (const auto& [name, profile] : spec->path_profiles)
        result.emplace(name, std::make_shared<Terminal>(profile.layer, terminal_rectangle(profile, errors)));
    return result;
}

std::vector<std::pair<Layer, std::shared_ptr<Path>>> Port::extension_paths(int64_t length, ErrorHandler& errors) const {
    std::vector<std::pair<Layer, std::shared_ptr<Path>>> result;
    const bool axis_aligned = exact_quarter_turns(input_direction, 1.0).has_value();
    const double t = input_direction / 180.0 * std::numbers::pi;
    const Vector2i end{{saturating_add(center[0], round_to_int64_saturating(double(length) * std::cos(t))),
                        saturating_add(center[1], round_to_int64_saturating(double(length) * std::sin(t)))}};
    // Inversion and a negative length each swap the sides, so together they cancel: an inverted
    // port with length -500 keeps its offsets. A symmetric specification draws the same set either
    // way.
    const bool mirrored = !spec->symmetric() && inverted != (length < 0);
    for (const auto& [name, profile] : spec->path_profiles) {
        // Off the axes this is one grid step as a fraction of the profile width, so grid 5 and
        // width 500 give 0.01; the width test avoids dividing by zero.
        const double cap = !axis_aligned && profile.width > 0 ? double(global_config.grid) / double(profile.width) : 0.0;
        const int64_t offset = mirrored ? saturating_negate(profile.offset) : profile.offset;
        auto path = std::make_shared<Path>(center, profile.width, offset, std::array<double, 2>{cap, 0.0},
                                           std::array<bool, 2>{false, false}, false);
        path->segment_to(end, false, false, -1.0, 0, 10000, nullptr, nullptr, errors);
        result.emplace_back(profile.layer, std::move(path));
    }
    return result;
}

}  // namespace tessel
