// The fixed orders of the electrical router.
#include "electrical/electrical_orderings.hpp"

namespace tessel {
namespace {

// Cannot overflow here: the difference of two 64-bit coordinates needs only 65 bits.
int128 magnitude(int128 value) { return value < 0 ? -value : value; }

template <typename T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Widens before subtracting, as the coordinates may lie further apart than int64_t can hold. From
// (2, 9) to (5, 1) the span is 3 + 8 = 11.
int128 net_span(const ElectricalNet& net) {
    return magnitude(int128(net.end[0]) - net.start[0]) + magnitude(int128(net.end[1]) - net.start[1]);
}

void sort_nets_by_span(std::vector<std::size_t>& order, std::span<const ElectricalNet> nets) {
    // Indexed by net, not by position in `order`, so the values stay right while the sort moves
    // indices.
    std::vector<int128> spans(nets.size());
    for (std::size_t i = 0; i < nets.size(); ++i) spans[i] = net_span(nets[i]);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spans[a] > spans[b]; });
}

// Both halves keep their earlier order, so this belongs after a sort by span; sorting afterwards
// would undo it. Order 3, 0, 2 with only net 0 flagged becomes 0, 3, 2.
void sort_flagged_first(std::vector<std::size_t>& order, const std::vector<bool>& flagged) {
    const auto marked = [&](std::size_t net) { return net < flagged.size() && flagged[net]; };
    std::stable_partition(order.begin(), order.end(), marked);
}

void sort_nets_by_start(std::vector<std::size_t>& order, std::span<const ElectricalNet> nets, int axis) {
    const std::size_t coordinate = axis == 0 ? 0 : 1;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return nets[a].start[coordinate] < nets[b].start[coordinate];
    });
}

int shared_row_axis(std::span<const ElectricalNet> nets, std::span<const std::size_t> members) {
    if (members.empty()) return -1;
    const ElectricalNet& first = nets[members.front()];
    // Starts are compared with starts and ends with ends; the two rows themselves may lie at
    // different coordinates.
    const auto all_share = [&](std::size_t coordinate) {
        return std::all_of(members.begin(), members.end(), [&](std::size_t m) {
            return nets[m].start[coordinate] == first.start[coordinate] &&
                   nets[m].end[coordinate] == first.end[coordinate];
        });
    };
    // Tested first, so a single member, which shares everything with itself, yields 0.
    if (all_share(1)) return 0;
    if (all_share(0)) return 1;
    return -1;
}

// The first field that differs decides, kind before layer despite their order in the struct. Only
// fully equal keys give 0 and so count as one key in an ordered map.
int compare_track_keys(const ElectricalTrackKey& a, const ElectricalTrackKey& b) {
    if (int c = three_way(a.start[0], b.start[0])) return c;
    if (int c = three_way(a.start[1], b.start[1])) return c;
    if (int c = three_way(a.kind, b.kind)) return c;
    return three_way(a.layer, b.layer);
}

bool channel_less(const ElectricalChannel& a, const ElectricalChannel& b) {
    if (a.rule != b.rule) return a.rule < b.rule;
    if (a.axis != b.axis) return a.axis < b.axis;
    if (a.line != b.line) return a.line < b.line;
    // Both records share the axis here; an axis other than 0 or 1 counts as 1.
    const std::size_t along = a.axis == 0 ? 0 : 1;
    const std::size_t across = 1 - along;
    if (a.box.min[across] != b.box.min[across]) return a.box.min[across] < b.box.min[across];
    if (a.box.max[across] != b.box.max[across]) return a.box.max[across] < b.box.max[across];
    // The upper bound along the axis is not compared, so channels differing only there tie and
    // keep their input order in `sort_channels`.
    return a.box.min[along] < b.box.min[along];
}

void sort_channels(std::vector<ElectricalChannel>& channels) {
    std::stable_sort(channels.begin(), channels.end(), channel_less);
}

// `group_nets_by_metal` stops its inner scan early on the strength of this order; another key
// would make it miss contacts.
void sort_contact_items(std::vector<ContactItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ContactItem& a, const ContactItem& b) { return a.box.min[0] < b.box.min[0]; });
}

}  // namespace tessel
