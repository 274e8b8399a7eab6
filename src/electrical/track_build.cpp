// Lays the routing tracks over the mesh cells and links them into the search graph: crossings
// inside each cell (with the via a change of layer needs) and continuations of collinear tracks.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include "core/error_handler.hpp"
#include "electrical/electrical_router.hpp"

namespace tessel {

namespace {

constexpr double root_two = 1.4142135623730951;

const char* const too_many_tracks =
    "Electrical routing would need too many routing tracks; use wider routing rules or smaller bounds.";

int64_t ceil_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
    return q;
}

// The line constant of a point for an orientation: y, x, x - y or x + y.
int64_t line_constant(uint64_t orientation, int64_t x, int64_t y) {
    switch (orientation) {
        case 0: return y;
        case 1: return x;
        case 2: return x - y;
        default: return x + y;
    }
}

using Doubled = __int128;

// The crossing of the centre lines of two tracks of different orientation, in doubled coordinates
// so that diagonal pairs stay exact.
void doubled_crossing(const ElectricalTrack& a, const ElectricalTrack& b, Doubled& x2, Doubled& y2) {
    const ElectricalTrack& low = a.orientation < b.orientation ? a : b;
    const ElectricalTrack& high = a.orientation < b.orientation ? b : a;
    const Doubled p = low.offset;
    const Doubled q = high.offset;
    switch (low.orientation * 4 + high.orientation) {
        case 1: x2 = 2 * q; y2 = 2 * p; return;        // y = p, x = q
        case 2: x2 = 2 * (p + q); y2 = 2 * p; return;  // y = p, x - y = q
        case 3: x2 = 2 * (q - p); y2 = 2 * p; return;  // y = p, x + y = q
        case 6: x2 = 2 * p; y2 = 2 * (p - q); return;  // x = p, x - y = q
        case 7: x2 = 2 * p; y2 = 2 * (q - p); return;  // x = p, x + y = q
        default: x2 = p + q; y2 = q - p; return;       // x - y = p, x + y = q
    }
}

// An endpoint's line constant for one orientation with its index; the order is by constant, ties
// by index.
struct EndpointLine {
    int64_t value;
    size_t index;
    friend auto operator<=>(const EndpointLine&, const EndpointLine&) = default;
};

// Where a track starts: rule, orientation and start point.
struct StartKey {
    uint64_t rule, orientation;
    int64_t x, y;
    friend bool operator==(const StartKey&, const StartKey&) = default;
};

struct TrackStart {
    StartKey key;
    size_t track;
};

// Spelled out field by field: this sort runs over every track, and a plain less-than is cheaper
// than a synthesised three-way comparison of the members.
bool operator<(const TrackStart& a, const TrackStart& b) {
    if (a.key.rule != b.key.rule) return a.key.rule < b.key.rule;
    if (a.key.orientation != b.key.orientation) return a.key.orientation < b.key.orientation;
    if (a.key.x != b.key.x) return a.key.x < b.key.x;
    if (a.key.y != b.key.y) return a.key.y < b.key.y;
    return a.track < b.track;
}

bool doubled_inside(const ElectricalTrack& t, Doubled x2, Doubled y2) {
    return 2 * static_cast<Doubled>(t.x_min) <= x2 && x2 <= 2 * static_cast<Doubled>(t.x_max) &&
           2 * static_cast<Doubled>(t.y_min) <= y2 && y2 <= 2 * static_cast<Doubled>(t.y_max);
}

// The offsets one orientation's tracks may take in a cell, [low, high), and its grid step.
struct OffsetRange {
    int64_t low = 0;
    int64_t high = 0;
    int64_t step = 0;
};

// The offset range of orientation l in a cell; `pitch` steps the axis tracks, `diagonal_step` the
// diagonal ones.
OffsetRange offset_range(const Box2i& cell, uint64_t l, int64_t pitch, int64_t diagonal_step) {
    switch (l) {
        case 0: return {cell.min[1], cell.max[1], pitch};
        case 1: return {cell.min[0], cell.max[0], pitch};
        case 2: return {cell.min[0] - cell.max[1] + 1, cell.max[0] - cell.min[1], diagonal_step};
        default: return {cell.min[0] + cell.min[1] + 1, cell.max[0] + cell.max[1], diagonal_step};
    }
}

// A crossing found in a cell, before it is written into the router's lists.
struct Crossing {
    size_t j, i;
    int64_t via;
    Vector2i point;
};

// One build of the track graph: the endpoint index, the working lists its phases share and the
// phases themselves, in the order `build_tracks` runs them.
class TrackBuild {
public:
    TrackBuild(ElectricalRouter& router, const std::vector<int64_t>& xs, const std::vector<int64_t>& ys,
               ErrorHandler& errors)
        : router_(router),
          xs_(xs),
          ys_(ys),
          errors_(errors),
          endpoint_count_(std::min(xs.size(), ys.size())),
          orientation_count_(router.diagonal ? 4 : 2),
          lines_left_(router.track_line_limit) {}

    // Empties the track graph, its reservations and the counters that describe it.
    void reset();
    // Sorts the endpoints' line constants per orientation. Every cell asks which endpoints fall in
    // a range of its offset space; with hundreds of endpoints and thousands of cells a scan per
    // cell would dominate the build.
    void index_endpoints();
    // Lays the tracks of every cell, rule and orientation, in that order; false after giving up
    // when the candidate lines would pass the router's limit. Needs the endpoint index.
    bool place_tracks();
    // False after giving up when the cells' track pairs would pass the router's limit.
    bool check_pair_limit();
    // Finds each track ending where a collinear track of its rule starts. They are found before
    // the crossings so that every list of a track is sized once.
    void find_continuations();
    // Finds the crossings and neighbours of every cell and writes them into the router's lists.
    void link_crossings();
    // Writes the continuations, after every crossing.
    void link_continuations();

private:
    // Empties the lists and reports `message`, unless an error is there already.
    void give_up(const char* message);
    // Endpoints strictly inside the cell grown by one pitch, found through the x order.
    void find_near_endpoints(const Box2i& cell, int64_t pitch);
    // The candidate offsets of orientation l in the range, in their order: endpoint lines, grid
    // lines, narrow channels of rule r meeting the cell. False after giving up past the line limit.
    bool gather_offsets(const Box2i& cell, size_t r, uint64_t l, const OffsetRange& range);
    // Lays the kept candidates of orientation l as tracks of cell c on rule r.
    void lay_tracks(size_t c, const Box2i& cell, size_t r, uint64_t l, int64_t half, int64_t step);
    // Whether a grid line at `o` gives way to the track of an endpoint near the cell; a line
    // through such an endpoint always stays. Needs `near_`.
    bool gives_way(int64_t o, int64_t step) const;
    // An axis track across the cell, or when it is blocked the clear stretches between the
    // endpoints on it; `track` holds everything but its box.
    void lay_axis_track(ElectricalTrack& track, const Box2i& cell, int64_t half);
    // A diagonal track clipped to the cell, when it is clear; never cut.
    void lay_diagonal_track(ElectricalTrack& track, const Box2i& cell);
    // The crossings and same-rule neighbours among the tracks of cell c, in pair order.
    void find_cell_crossings(size_t c);
    // The first via joining the rules of two tracks that fits at (x, y); -1 when none does.
    int64_t crossing_via(const ElectricalTrack& a, const ElectricalTrack& b, int64_t x, int64_t y) const;
    // Sizes the lists of cell c's tracks, then writes its neighbours and crossings.
    void record_cell_crossings(size_t c);
    // Appends one crossing or continuation to track t's lists.
    void record(size_t t, size_t other, int64_t via, const Vector2i& point);

    ElectricalRouter& router_;
    const std::vector<int64_t>& xs_;
    const std::vector<int64_t>& ys_;
    ErrorHandler& errors_;
    const size_t endpoint_count_;
    const uint64_t orientation_count_;
    int64_t lines_left_;
    std::array<std::vector<EndpointLine>, 4> by_line_;
    // Tracks of a cell are contiguous: cell_first_[c] .. cell_first_[c + 1].
    std::vector<size_t> cell_first_;
    std::vector<int64_t> offsets_;
    std::vector<EndpointLine> in_range_;     // first endpoint of each distinct offset in the cell's range
    std::vector<int64_t> endpoint_offsets_;  // the same offsets, ascending
    std::vector<int64_t> channel_offsets_;
    std::vector<size_t> near_endpoints_;
    std::vector<int64_t> near_;  // line constants of the endpoints near the cell, sorted
    std::vector<int64_t> breaks_;
    std::vector<size_t> list_size_;                         // crossing-list length per track
    std::vector<std::pair<size_t, size_t>> continuations_;  // (t, u) in the order they are linked
    // A cell's findings are gathered first and replayed in the same order once every list of the
    // cell's tracks has its final size.
    std::vector<std::pair<size_t, size_t>> cell_neighbours_;
    std::vector<Crossing> cell_crossings_;
    std::vector<size_t> neighbour_size_;
};

void TrackBuild::reset() {
    router_.tracks.clear();
    router_.crossing_tracks.clear();
    router_.crossing_vias.clear();
    router_.crossing_points.clear();
    router_.neighbours.clear();
    router_.crossing_reservations.clear();
    router_.searches_run = 0;
    router_.labels_made = 0;
    router_.track_index.reset();
    router_.indexed_tracks = 0;
}

void TrackBuild::give_up(const char* message) {
    router_.tracks.clear();
    router_.crossing_tracks.clear();
    router_.crossing_vias.clear();
    router_.crossing_points.clear();
    router_.neighbours.clear();
    if (!errors_.has_error()) errors_.error(message);
}

void TrackBuild::index_endpoints() {
    for (uint64_t l = 0; l < orientation_count_; ++l) {
        by_line_[l].reserve(endpoint_count_);
        for (size_t k = 0; k < endpoint_count_; ++k) by_line_[l].push_back({line_constant(l, xs_[k], ys_[k]), k});
        std::sort(by_line_[l].begin(), by_line_[l].end());
    }
}

bool TrackBuild::place_tracks() {
    const ElectricalMesh& mesh = router_.mesh;
    cell_first_.reserve(mesh.cells.size() + 1);
    for (size_t c = 0; c < mesh.cells.size(); ++c) {
        cell_first_.push_back(router_.tracks.size());
        const Box2i& cell = mesh.cells[c].bounds;
        for (size_t r = 0; r < mesh.rules.size(); ++r) {
            const int64_t w = mesh.rules[r].width;
            const int64_t pitch = w + mesh.rules[r].spacing;
            if (w <= 0 || pitch <= 0) continue;  // width 0 routes nothing; the mesh rejects negatives
            const int64_t half = w / 2;
            const int64_t diagonal_step =
                2 * static_cast<int64_t>(std::ceil(static_cast<double>(pitch + 2 * router_.grid) * root_two * 0.5));
            find_near_endpoints(cell, pitch);
            for (uint64_t l = 0; l < orientation_count_; ++l) {
                const OffsetRange range = offset_range(cell, l, pitch, diagonal_step);
                if (!gather_offsets(cell, r, l, range)) return false;
                lay_tracks(c, cell, r, l, half, range.step);
            }
        }
    }
    cell_first_.push_back(router_.tracks.size());
    return true;
}

void TrackBuild::find_near_endpoints(const Box2i& cell, int64_t pitch) {
    near_endpoints_.clear();
    for (auto e = std::upper_bound(by_line_[1].begin(), by_line_[1].end(),
                                   EndpointLine{cell.min[0] - pitch, endpoint_count_});
         e != by_line_[1].end() && e->value < cell.max[0] + pitch; ++e) {
        const int64_t y = ys_[e->index];
        if (cell.min[1] - pitch < y && y < cell.max[1] + pitch) near_endpoints_.push_back(e->index);
    }
}

bool TrackBuild::gather_offsets(const Box2i& cell, size_t r, uint64_t l, const OffsetRange& range) {
    const int64_t low = range.low, high = range.high, step = range.step;
    // Endpoint offsets come first, each once, in the order of the endpoint that first has it.
    in_range_.clear();
    endpoint_offsets_.clear();
    const std::vector<EndpointLine>& lines = by_line_[l];
    for (auto e = std::lower_bound(lines.begin(), lines.end(), EndpointLine{low, 0});
         e != lines.end() && e->value < high; ++e)
        if (endpoint_offsets_.empty() || endpoint_offsets_.back() != e->value) {
            endpoint_offsets_.push_back(e->value);
            in_range_.push_back(*e);
        }
    std::sort(in_range_.begin(), in_range_.end(),
              [](const EndpointLine& a, const EndpointLine& b) { return a.index < b.index; });
    offsets_.clear();
    for (const EndpointLine& e : in_range_) offsets_.push_back(e.value);
    // Counted before they are laid: a cell many pitches wide must fail at once.
    const int64_t first_line = ceil_div(low, step) * step;
    const __int128 wanted = (first_line < high ? (static_cast<__int128>(high) - 1 - first_line) / step + 1 : 0) +
                            static_cast<__int128>(offsets_.size());
    if (wanted > lines_left_) {
        give_up(too_many_tracks);
        return false;
    }
    lines_left_ -= static_cast<int64_t>(wanted);
    const int64_t line_count = static_cast<int64_t>(wanted) - static_cast<int64_t>(offsets_.size());
    // Grid lines ascend, as do the endpoint offsets: one merge walk finds the repeats.
    auto repeat = endpoint_offsets_.begin();
    for (int64_t i = 0; i < line_count; ++i) {
        const int64_t line = first_line + i * step;
        while (repeat != endpoint_offsets_.end() && *repeat < line) ++repeat;
        if (repeat == endpoint_offsets_.end() || *repeat != line) offsets_.push_back(line);
    }
    if (l >= 2) return true;
    channel_offsets_.clear();
    for (const NarrowChannel& channel : router_.narrow_channels) {
        if (channel.rule != static_cast<int64_t>(r) || channel.axis != static_cast<int64_t>(l)) continue;
        if (channel.centre < low || channel.centre >= high) continue;
        if (channel.box.min[0] > cell.max[0] || cell.min[0] > channel.box.max[0] ||
            channel.box.min[1] > cell.max[1] || cell.min[1] > channel.box.max[1])
            continue;
        // Every multiple of the step in [low, high) was laid as a grid line.
        if (channel.centre % step == 0) continue;
        if (std::binary_search(endpoint_offsets_.begin(), endpoint_offsets_.end(), channel.centre)) continue;
        if (std::find(channel_offsets_.begin(), channel_offsets_.end(), channel.centre) != channel_offsets_.end())
            continue;
        channel_offsets_.push_back(channel.centre);
        offsets_.push_back(channel.centre);
    }
    return true;
}

void TrackBuild::lay_tracks(size_t c, const Box2i& cell, size_t r, uint64_t l, int64_t half, int64_t step) {
    near_.clear();
    for (size_t k : near_endpoints_) near_.push_back(line_constant(l, xs_[k], ys_[k]));
    std::sort(near_.begin(), near_.end());
    for (int64_t o : offsets_) {
        if (gives_way(o, step)) continue;
        ElectricalTrack track;
        track.cell = c;
        track.rule = r;
        track.offset = o;
        track.orientation = l;
        if (l < 2)
            lay_axis_track(track, cell, half);
        else
            lay_diagonal_track(track, cell);
    }
}

bool TrackBuild::gives_way(int64_t o, int64_t step) const {
    if (std::binary_search(near_.begin(), near_.end(), o)) return false;
    const auto next = std::upper_bound(near_.begin(), near_.end(), o);
    if (next != near_.end() && *next - o < step) return true;
    return next != near_.begin() && o - *std::prev(next) < step;
}

void TrackBuild::lay_axis_track(ElectricalTrack& track, const Box2i& cell, int64_t half) {
    const int64_t o = track.offset;
    const auto rule = static_cast<int64_t>(track.rule);
    const int along = track.orientation == 0 ? 0 : 1;
    const int across = 1 - along;
    auto box_of = [&](int64_t a, int64_t b) {
        Box2i box;
        box.min[along] = a;
        box.max[along] = b;
        box.min[across] = o - half;
        box.max[across] = o + half;
        return box;
    };
    auto append = [&](const Box2i& box) {
        track.x_min = box.min[0];
        track.y_min = box.min[1];
        track.x_max = box.max[0];
        track.y_max = box.max[1];
        router_.tracks.push_back(track);
    };
    const Box2i whole = box_of(cell.min[along], cell.max[along]);
    if (router_.wire_box_clear(whole, rule)) {
        append(whole);
        return;
    }
    // A blocked track survives only where it carries an endpoint: the clear stretches around the
    // endpoints. The line constant of an axis orientation is the coordinate across, so its index
    // holds the endpoints on the line.
    const std::vector<EndpointLine>& lines = by_line_[track.orientation];
    breaks_.assign({cell.min[along], cell.max[along]});
    for (auto e = std::lower_bound(lines.begin(), lines.end(), EndpointLine{o, 0}); e != lines.end() && e->value == o;
         ++e) {
        const int64_t point[2] = {xs_[e->index], ys_[e->index]};
        if (cell.min[along] < point[along] && point[along] < cell.max[along]) breaks_.push_back(point[along]);
    }
    if (breaks_.size() == 2) return;
    std::sort(breaks_.begin(), breaks_.end());
    breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
    for (size_t b = 0; b + 1 < breaks_.size(); ++b) {
        const Box2i stretch = box_of(breaks_[b], breaks_[b + 1]);
        if (router_.wire_box_clear(stretch, rule)) append(stretch);
    }
}

void TrackBuild::lay_diagonal_track(ElectricalTrack& track, const Box2i& cell) {
    const int64_t o = track.offset;
    int64_t x_min = 0, x_max = 0;
    if (track.orientation == 2) {
        x_min = std::max(cell.min[0], cell.min[1] + o);
        x_max = std::min(cell.max[0], cell.max[1] + o);
        if (x_min >= x_max) return;
        track.y_min = x_min - o;
        track.y_max = x_max - o;
    } else {
        x_min = std::max(cell.min[0], o - cell.max[1]);
        x_max = std::min(cell.max[0], o - cell.min[1]);
        if (x_min >= x_max) return;
        track.y_min = o - x_max;
        track.y_max = o - x_min;
    }
    track.x_min = x_min;
    track.x_max = x_max;
    if (diagonal_track_clear(router_.mesh, track, 0, router_.grid)) router_.tracks.push_back(track);
}

bool TrackBuild::check_pair_limit() {
    int64_t pairs_left = router_.crossing_pair_limit;
    for (size_t c = 0; c + 1 < cell_first_.size(); ++c) {
        const int64_t n = static_cast<int64_t>(cell_first_[c + 1] - cell_first_[c]);
        pairs_left -= n * (n - 1) / 2;
        if (pairs_left < 0) {
            give_up(too_many_tracks);
            return false;
        }
    }
    return true;
}

void TrackBuild::find_continuations() {
    const std::vector<ElectricalTrack>& tracks = router_.tracks;
    // Sorting the start keys with their track index keeps each key's tracks ascending.
    std::vector<TrackStart> by_start;
    by_start.reserve(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Vector2i s = tracks[t].start();
        by_start.push_back({{tracks[t].rule, tracks[t].orientation, s[0], s[1]}, t});
    }
    std::sort(by_start.begin(), by_start.end());
    list_size_.assign(tracks.size(), 0);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Vector2i e = tracks[t].end();
        const StartKey key{tracks[t].rule, tracks[t].orientation, e[0], e[1]};
        for (auto u = std::lower_bound(by_start.begin(), by_start.end(), TrackStart{key, 0});
             u != by_start.end() && u->key == key; ++u) {
            continuations_.emplace_back(t, u->track);
            ++list_size_[t];
            ++list_size_[u->track];
        }
    }
}

void TrackBuild::link_crossings() {
    const size_t count = router_.tracks.size();
    router_.crossing_tracks.resize(count);
    router_.crossing_vias.resize(count);
    router_.crossing_points.resize(count);
    router_.neighbours.resize(count);
    for (size_t c = 0; c + 1 < cell_first_.size(); ++c) {
        find_cell_crossings(c);
        record_cell_crossings(c);
    }
}

void TrackBuild::find_cell_crossings(size_t c) {
    const std::vector<ElectricalTrack>& tracks = router_.tracks;
    cell_neighbours_.clear();
    cell_crossings_.clear();
    for (size_t j = cell_first_[c]; j < cell_first_[c + 1]; ++j) {
        for (size_t i = j + 1; i < cell_first_[c + 1]; ++i) {
            const ElectricalTrack& tj = tracks[j];
            const ElectricalTrack& ti = tracks[i];
            if (tj.orientation == ti.orientation) continue;
            Doubled x2 = 0, y2 = 0;
            doubled_crossing(tj, ti, x2, y2);
            if (!doubled_inside(tj, x2, y2) || !doubled_inside(ti, x2, y2)) continue;
            const bool same_rule = tj.rule == ti.rule;
            if (same_rule) cell_neighbours_.emplace_back(j, i);
            if ((x2 & 1) != 0 || (y2 & 1) != 0) continue;
            const int64_t x = static_cast<int64_t>(x2 / 2);
            const int64_t y = static_cast<int64_t>(y2 / 2);
            const bool any_diagonal = tj.diagonal() || ti.diagonal();
            auto turn_clear = [&](const ElectricalTrack& t) {
                int64_t d = router_.mesh.rules[t.rule].width / 2;
                if (any_diagonal) d = diagonal_turn_reach(d, router_.grid);
                return router_.wire_box_clear(Box2i{{{x - d, y - d}}, {{x + d, y + d}}}, static_cast<int64_t>(t.rule));
            };
            if (!turn_clear(tj)) continue;
            if (!same_rule && !turn_clear(ti)) continue;
            int64_t via_index = -1;
            if (!same_rule) {
                via_index = crossing_via(tj, ti, x, y);
                if (via_index < 0) continue;
            }
            cell_crossings_.push_back({j, i, via_index, Vector2i{{x, y}}});
        }
    }
}

int64_t TrackBuild::crossing_via(const ElectricalTrack& a, const ElectricalTrack& b, int64_t x, int64_t y) const {
    const std::vector<ElectricalVia>& vias = router_.vias;
    const uint32_t mask = (1u << (a.rule % 32)) | (1u << (b.rule % 32));
    for (size_t v = 0; v < vias.size(); ++v)
        if ((vias[v].joined_layers & mask) == mask && router_.via_fits(x, y, vias[v])) return static_cast<int64_t>(v);
    return -1;
}

void TrackBuild::record_cell_crossings(size_t c) {
    const size_t first = cell_first_[c];
    neighbour_size_.assign(cell_first_[c + 1] - first, 0);
    for (const auto& [j, i] : cell_neighbours_) {
        ++neighbour_size_[j - first];
        ++neighbour_size_[i - first];
    }
    for (const Crossing& crossing : cell_crossings_) {
        ++list_size_[crossing.j];
        ++list_size_[crossing.i];
    }
    for (size_t t = first; t < cell_first_[c + 1]; ++t) {
        router_.neighbours[t].reserve(neighbour_size_[t - first]);
        router_.crossing_tracks[t].reserve(list_size_[t]);
        router_.crossing_vias[t].reserve(list_size_[t]);
        router_.crossing_points[t].reserve(list_size_[t]);
    }
    for (const auto& [j, i] : cell_neighbours_) {
        router_.neighbours[j].push_back(i);
        router_.neighbours[i].push_back(j);
    }
    for (const Crossing& crossing : cell_crossings_) {
        record(crossing.j, crossing.i, crossing.via, crossing.point);
        record(crossing.i, crossing.j, crossing.via, crossing.point);
    }
}

void TrackBuild::record(size_t t, size_t other, int64_t via, const Vector2i& point) {
    router_.crossing_tracks[t].push_back(other);
    router_.crossing_vias[t].push_back(via);
    router_.crossing_points[t].push_back(point);
}

void TrackBuild::link_continuations() {
    for (const auto& [t, u] : continuations_) {
        const Vector2i e = router_.tracks[t].end();
        record(t, u, -1, e);
        record(u, t, -1, e);
    }
}

}  // namespace

void ElectricalRouter::build_tracks(const std::vector<int64_t>& xs, const std::vector<int64_t>& ys,
                                    ErrorHandler& errors) {
    TrackBuild build(*this, xs, ys, errors);
    build.reset();
    build.index_endpoints();
    if (!build.place_tracks() || !build.check_pair_limit()) return;
    build.find_continuations();
    build.link_crossings();
    build.link_continuations();
    index_tracks();
}

}  // namespace tessel
