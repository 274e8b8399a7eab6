// Grouping of nets by touching own metal: a sweep over the metal's left edges and a union-find.
#include "electrical/electrical_net_groups.hpp"

#include "electrical/electrical_orderings.hpp"
#include "geometry/polygon_intersection.hpp"
#include "layout/polygon.hpp"

namespace tessel {
namespace {

// Root of `net`, halving the path on the way.
int64_t find_root(std::vector<int64_t>& parent, int64_t net) {
    // A root is its own parent. Each step relinks a net to its grandparent: with links 3 to 2 to
    // 1, a lookup of 3 leaves both 3 and 2 pointing at 1.
    while (parent[std::size_t(net)] != net) {
        int64_t& link = parent[std::size_t(net)];
        link = parent[std::size_t(link)];
        net = link;
    }
    return net;
}

}  // namespace

std::vector<int64_t> group_nets_by_metal(std::span<const ElectricalNet> nets) {
    std::vector<int64_t> parent(nets.size());
    for (std::size_t i = 0; i < nets.size(); ++i) parent[i] = int64_t(i);

    std::vector<ContactItem> items;
    for (std::size_t i = 0; i < nets.size(); ++i)
        for (const auto& [rule, polygon] : nets[i].own_metal)
            items.push_back(ContactItem{int64_t(i), rule, polygon.bounds(), &polygon});
    sort_contact_items(items);

    for (std::size_t a = 0; a < items.size(); ++a) {
        const ContactItem& p = items[a];
        // Items ascend by left edge, so the first one starting beyond p's right edge ends the
        // scan; equality keeps touching boxes in.
        for (std::size_t b = a + 1; b < items.size() && items[b].box.min[0] <= p.box.max[0]; ++b) {
            const ContactItem& q = items[b];
            if (q.rule != p.rule || p.box.min[0] > q.box.max[0] || p.box.min[1] > q.box.max[1] ||
                p.box.max[1] < q.box.min[1])
                continue;
            const int64_t root_p = find_root(parent, p.net);
            const int64_t root_q = find_root(parent, q.net);
            // Nets already joined, including two items of one net, skip the costly exact polygon
            // test.
            if (root_p == root_q) continue;
            if (!polygons_intersect(*p.polygon, *q.polygon)) continue;
            // The smaller root always wins, which makes every root the smallest index of its
            // group. If 4 joins 1 and then 1 joins 0, all three report 0.
            parent[std::size_t(std::max(root_p, root_q))] = std::min(root_p, root_q);
        }
    }

    std::vector<int64_t> groups(nets.size());
    // Links may still lead through former roots, so each net is resolved once more.
    for (std::size_t i = 0; i < nets.size(); ++i) groups[i] = find_root(parent, int64_t(i));
    return groups;
}

}  // namespace tessel
