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

}  // namespace

void ElectricalRouter::build_tracks(const std::vector<int64_t>& xs, const std::vector<int64_t>& ys,
                                    ErrorHandler& errors) {
    tracks.clear();
    crossing_tracks.clear();
    crossing_vias.clear();
    crossing_points.clear();
    neighbours.clear();
    crossing_reservations.clear();
    searches_run = 0;
    labels_made = 0;
    track_index.reset();
    indexed_tracks = 0;

    const size_t endpoint_count = std::min(xs.size(), ys.size());
    const uint64_t orientation_count = diagonal ? 4 : 2;
    // Every cell asks which endpoints fall in a range of its offset space; with hundreds of
    // endpoints and thousands of cells a scan per cell would dominate the build.
    std::array<std::vector<EndpointLine>, 4> by_line;
    for (uint64_t l = 0; l < orientation_count; ++l) {
        by_line[l].reserve(endpoint_count);
        for (size_t k = 0; k < endpoint_count; ++k) by_line[l].push_back({line_constant(l, xs[k], ys[k]), k});
        std::sort(by_line[l].begin(), by_line[l].end());
    }
    // Tracks of a cell are contiguous: cell_first[c] .. cell_first[c + 1].
    std::vector<size_t> cell_first;
    cell_first.reserve(mesh.cells.size() + 1);
    std::vector<int64_t> offsets;
    std::vector<EndpointLine> in_range;     // first endpoint of each distinct offset in the cell's range
    std::vector<int64_t> endpoint_offsets;  // the same offsets, ascending
    std::vector<int64_t> channel_offsets;
    std::vector<size_t> near_endpoints;
    std::vector<int64_t> near;  // line constants of the endpoints near the cell, sorted
    std::vector<int64_t> breaks;

    auto give_up = [&](const char* message) {
        tracks.clear();
        crossing_tracks.clear();
        crossing_vias.clear();
        crossing_points.clear();
        neighbours.clear();
        if (!errors.has_error()) errors.error(message);
    };
    int64_t lines_left = track_line_limit;

    for (size_t c = 0; c < mesh.cells.size(); ++c) {
        cell_first.push_back(tracks.size());
        const Box2i& cell = mesh.cells[c].bounds;
        for (size_t r = 0; r < mesh.rules.size(); ++r) {
            const int64_t w = mesh.rules[r].width;
            const int64_t pitch = w + mesh.rules[r].spacing;
            if (w <= 0 || pitch <= 0) continue;  // width 0 routes nothing; the mesh rejects negatives
            const int64_t half = w / 2;
            const int64_t diagonal_step =
                2 * static_cast<int64_t>(std::ceil(static_cast<double>(pitch + 2 * grid) * root_two * 0.5));
            // Endpoints strictly inside the cell grown by one pitch, found through the x order.
            near_endpoints.clear();
            for (auto e = std::upper_bound(by_line[1].begin(), by_line[1].end(),
                                           EndpointLine{cell.min[0] - pitch, endpoint_count});
                 e != by_line[1].end() && e->value < cell.max[0] + pitch; ++e) {
                const int64_t y = ys[e->index];
                if (cell.min[1] - pitch < y && y < cell.max[1] + pitch) near_endpoints.push_back(e->index);
            }
            for (uint64_t l = 0; l < orientation_count; ++l) {
                int64_t low = 0, high = 0, step = pitch;
                switch (l) {
                    case 0: low = cell.min[1]; high = cell.max[1]; break;
                    case 1: low = cell.min[0]; high = cell.max[0]; break;
                    case 2: low = cell.min[0] - cell.max[1] + 1; high = cell.max[0] - cell.min[1]; break;
                    default: low = cell.min[0] + cell.min[1] + 1; high = cell.max[0] + cell.max[1]; break;
                }
                if (l >= 2) step = diagonal_step;
                // Endpoint offsets come first, each once, in the order of the endpoint that first
                // has it.
                in_range.clear();
                endpoint_offsets.clear();
                const std::vector<EndpointLine>& lines = by_line[l];
                for (auto e = std::lower_bound(lines.begin(), lines.end(), EndpointLine{low, 0});
                     e != lines.end() && e->value < high; ++e)
                    if (endpoint_offsets.empty() || endpoint_offsets.back() != e->value) {
                        endpoint_offsets.push_back(e->value);
                        in_range.push_back(*e);
                    }
                std::sort(in_range.begin(), in_range.end(),
                          [](const EndpointLine& a, const EndpointLine& b) { return a.index < b.index; });
                offsets.clear();
                for (const EndpointLine& e : in_range) offsets.push_back(e.value);
                // Counted before they are laid: a cell many pitches wide must fail at once.
                const int64_t first_line = ceil_div(low, step) * step;
                const __int128 wanted =
                    (first_line < high ? (static_cast<__int128>(high) - 1 - first_line) / step + 1 : 0) +
                    static_cast<__int128>(offsets.size());
                if (wanted > lines_left) {
                    give_up(too_many_tracks);
                    return;
                }
                lines_left -= static_cast<int64_t>(wanted);
                const int64_t line_count = static_cast<int64_t>(wanted) - static_cast<int64_t>(offsets.size());
                // Grid lines ascend, as do the endpoint offsets: one merge walk finds the repeats.
                auto repeat = endpoint_offsets.begin();
                for (int64_t i = 0; i < line_count; ++i) {
                    const int64_t line = first_line + i * step;
                    while (repeat != endpoint_offsets.end() && *repeat < line) ++repeat;
                    if (repeat == endpoint_offsets.end() || *repeat != line) offsets.push_back(line);
                }
                if (l < 2) {
                    channel_offsets.clear();
                    for (const NarrowChannel& channel : narrow_channels) {
                        if (channel.rule != static_cast<int64_t>(r) || channel.axis != static_cast<int64_t>(l))
                            continue;
                        if (channel.centre < low || channel.centre >= high) continue;
                        if (channel.box.min[0] > cell.max[0] || cell.min[0] > channel.box.max[0] ||
                            channel.box.min[1] > cell.max[1] || cell.min[1] > channel.box.max[1])
                            continue;
                        // Every multiple of the step in [low, high) was laid as a grid line.
                        if (channel.centre % step == 0) continue;
                        if (std::binary_search(endpoint_offsets.begin(), endpoint_offsets.end(), channel.centre))
                            continue;
                        if (std::find(channel_offsets.begin(), channel_offsets.end(), channel.centre) !=
                            channel_offsets.end())
                            continue;
                        channel_offsets.push_back(channel.centre);
                        offsets.push_back(channel.centre);
                    }
                }

                // Grid lines within one step of an endpoint near the cell give way to its track; a
                // line through such an endpoint always stays.
                near.clear();
                for (size_t k : near_endpoints) near.push_back(line_constant(l, xs[k], ys[k]));
                std::sort(near.begin(), near.end());
                for (int64_t o : offsets) {
                    if (!std::binary_search(near.begin(), near.end(), o)) {
                        const auto next = std::upper_bound(near.begin(), near.end(), o);
                        if (next != near.end() && *next - o < step) continue;
                        if (next != near.begin() && o - *std::prev(next) < step) continue;
                    }

                    ElectricalTrack track;
                    track.cell = c;
                    track.rule = r;
                    track.offset = o;
                    track.orientation = l;
                    if (l < 2) {
                        const int along = l == 0 ? 0 : 1;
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
                            tracks.push_back(track);
                        };
                        const Box2i whole = box_of(cell.min[along], cell.max[along]);
                        if (wire_box_clear(whole, static_cast<int64_t>(r))) {
                            append(whole);
                            continue;
                        }
                        // A blocked track survives only where it carries an endpoint: the clear
                        // stretches around the endpoints. The line constant of an axis orientation
                        // is the coordinate across, so its index holds the endpoints on the line.
                        breaks.assign({cell.min[along], cell.max[along]});
                        for (auto e = std::lower_bound(lines.begin(), lines.end(), EndpointLine{o, 0});
                             e != lines.end() && e->value == o; ++e) {
                            const int64_t point[2] = {xs[e->index], ys[e->index]};
                            if (cell.min[along] < point[along] && point[along] < cell.max[along])
                                breaks.push_back(point[along]);
                        }
                        if (breaks.size() == 2) continue;
                        std::sort(breaks.begin(), breaks.end());
                        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
                        for (size_t b = 0; b + 1 < breaks.size(); ++b) {
                            const Box2i stretch = box_of(breaks[b], breaks[b + 1]);
                            if (wire_box_clear(stretch, static_cast<int64_t>(r))) append(stretch);
                        }
                        continue;
                    }
                    int64_t x_min = 0, x_max = 0;
                    if (l == 2) {
                        x_min = std::max(cell.min[0], cell.min[1] + o);
                        x_max = std::min(cell.max[0], cell.max[1] + o);
                        if (x_min >= x_max) continue;
                        track.y_min = x_min - o;
                        track.y_max = x_max - o;
                    } else {
                        x_min = std::max(cell.min[0], o - cell.max[1]);
                        x_max = std::min(cell.max[0], o - cell.min[1]);
                        if (x_min >= x_max) continue;
                        track.y_min = o - x_max;
                        track.y_max = o - x_min;
                    }
                    track.x_min = x_min;
                    track.x_max = x_max;
                    if (diagonal_track_clear(mesh, track, 0, grid)) tracks.push_back(track);
                }
            }
        }
    }
    cell_first.push_back(tracks.size());

    int64_t pairs_left = crossing_pair_limit;
    for (size_t c = 0; c + 1 < cell_first.size(); ++c) {
        const int64_t n = static_cast<int64_t>(cell_first[c + 1] - cell_first[c]);
        pairs_left -= n * (n - 1) / 2;
        if (pairs_left < 0) {
            give_up(too_many_tracks);
            return;
        }
    }

    // Continuations: a track ending where a collinear track of its rule starts. Sorting the start
    // keys with their track index keeps each key's tracks ascending. They are found before the
    // crossings so that every list of a track is sized once.
    std::vector<TrackStart> by_start;
    by_start.reserve(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Vector2i s = tracks[t].start();
        by_start.push_back({{tracks[t].rule, tracks[t].orientation, s[0], s[1]}, t});
    }
    std::sort(by_start.begin(), by_start.end());
    std::vector<size_t> list_size(tracks.size(), 0);
    std::vector<std::pair<size_t, size_t>> continuations;  // (t, u) in the order they are linked
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Vector2i e = tracks[t].end();
        const StartKey key{tracks[t].rule, tracks[t].orientation, e[0], e[1]};
        for (auto u = std::lower_bound(by_start.begin(), by_start.end(), TrackStart{key, 0});
             u != by_start.end() && u->key == key; ++u) {
            continuations.emplace_back(t, u->track);
            ++list_size[t];
            ++list_size[u->track];
        }
    }

    crossing_tracks.resize(tracks.size());
    crossing_vias.resize(tracks.size());
    crossing_points.resize(tracks.size());
    neighbours.resize(tracks.size());
    auto record = [&](size_t t, size_t other, int64_t via, const Vector2i& point) {
        crossing_tracks[t].push_back(other);
        crossing_vias[t].push_back(via);
        crossing_points[t].push_back(point);
    };

    // A cell's findings are gathered first and replayed in the same order once every list of the
    // cell's tracks has its final size.
    struct Crossing {
        size_t j, i;
        int64_t via;
        Vector2i point;
    };
    std::vector<std::pair<size_t, size_t>> cell_neighbours;
    std::vector<Crossing> cell_crossings;
    std::vector<size_t> neighbour_size;
    for (size_t c = 0; c + 1 < cell_first.size(); ++c) {
        cell_neighbours.clear();
        cell_crossings.clear();
        for (size_t j = cell_first[c]; j < cell_first[c + 1]; ++j) {
            for (size_t i = j + 1; i < cell_first[c + 1]; ++i) {
                const ElectricalTrack& tj = tracks[j];
                const ElectricalTrack& ti = tracks[i];
                if (tj.orientation == ti.orientation) continue;
                Doubled x2 = 0, y2 = 0;
                doubled_crossing(tj, ti, x2, y2);
                if (!doubled_inside(tj, x2, y2) || !doubled_inside(ti, x2, y2)) continue;
                const bool same_rule = tj.rule == ti.rule;
                if (same_rule) cell_neighbours.emplace_back(j, i);
                if ((x2 & 1) != 0 || (y2 & 1) != 0) continue;
                const int64_t x = static_cast<int64_t>(x2 / 2);
                const int64_t y = static_cast<int64_t>(y2 / 2);
                const bool any_diagonal = tj.diagonal() || ti.diagonal();
                auto turn_clear = [&](const ElectricalTrack& t) {
                    int64_t d = mesh.rules[t.rule].width / 2;
                    if (any_diagonal) d = diagonal_turn_reach(d, grid);
                    return wire_box_clear(Box2i{{{x - d, y - d}}, {{x + d, y + d}}}, static_cast<int64_t>(t.rule));
                };
                if (!turn_clear(tj)) continue;
                if (!same_rule && !turn_clear(ti)) continue;
                int64_t via_index = -1;
                if (!same_rule) {
                    const uint32_t mask = (1u << (tj.rule % 32)) | (1u << (ti.rule % 32));
                    for (size_t v = 0; v < vias.size(); ++v)
                        if ((vias[v].joined_layers & mask) == mask && via_fits(x, y, vias[v])) {
                            via_index = static_cast<int64_t>(v);
                            break;
                        }
                    if (via_index < 0) continue;
                }
                cell_crossings.push_back({j, i, via_index, Vector2i{{x, y}}});
            }
        }
        const size_t first = cell_first[c];
        neighbour_size.assign(cell_first[c + 1] - first, 0);
        for (const auto& [j, i] : cell_neighbours) {
            ++neighbour_size[j - first];
            ++neighbour_size[i - first];
        }
        for (const Crossing& crossing : cell_crossings) {
            ++list_size[crossing.j];
            ++list_size[crossing.i];
        }
        for (size_t t = first; t < cell_first[c + 1]; ++t) {
            neighbours[t].reserve(neighbour_size[t - first]);
            crossing_tracks[t].reserve(list_size[t]);
            crossing_vias[t].reserve(list_size[t]);
            crossing_points[t].reserve(list_size[t]);
        }
        for (const auto& [j, i] : cell_neighbours) {
            neighbours[j].push_back(i);
            neighbours[i].push_back(j);
        }
        for (const Crossing& crossing : cell_crossings) {
            record(crossing.j, crossing.i, crossing.via, crossing.point);
            record(crossing.i, crossing.j, crossing.via, crossing.point);
        }
    }

    for (const auto& [t, u] : continuations) {
        const Vector2i e = tracks[t].end();
        record(t, u, -1, e);
        record(u, t, -1, e);
    }
    index_tracks();
}

}  // namespace tessel
