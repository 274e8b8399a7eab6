// Stubs in place of insert cells, and the reverts of every change a matching run keeps in force.
#include "matching/route_stubs.hpp"

#include <cmath>
#include <numbers>

#include "core/units.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/reference.hpp"
#include "matching/splice_records.hpp"

namespace tessel {

// Swaps the section of an insert cell for a factory-built stub and undoes such swaps. `build_stub`
// leaves the stub and the replaced reference in the entry, and `revert_stub` works from these two.
// A null stub means there is no swap to undo, so reverting twice is harmless. The bulk reverts
// apply this to many entries, and `revert_all_entries` also hands regenerated routes to the
// context's `restore`.
Port stub_end_port(const Port& model, const Vector2i& center, double direction, int64_t grid) {
    Port port(model);
    port.properties.reset();
    port.input_direction = direction;
    port.bend_radius = 0;
    port.extended = true;
    port.inverted = false;
    port.center = snapped_port_center(center, direction, grid);
    return port;
}

bool build_stub(SpliceEntry& entry, const StubFactory& make_section, int64_t grid) {
    const InsertCell& cell = entry.cell;
    if (!entry.route || !cell.port_a || !cell.port_b || !cell.reference || !make_section) return false;
    const Vector2i a = cell.port_a->center;
    const Vector2i b = cell.port_b->center;
    // Heading from `a` to `b`, wrapped into [0, 360). For a gap running upwards it is 90, so the
    // first port faces 270 and the second 90.
    double theta = std::atan2(double(b[1] - a[1]) * user_length_per_unit, double(b[0] - a[0]) * user_length_per_unit) *
                   180.0 / std::numbers::pi;
    theta = std::fmod(theta, 360.0);
    if (theta < 0.0) theta += 360.0;

    const Port first = stub_end_port(*cell.port_a, a, std::fmod(theta + 180.0, 360.0), grid);
    const Port second = stub_end_port(*cell.port_b, b, theta, grid);
    std::shared_ptr<Component> stub = make_section(first, second, entry.radius);
    // Checked before anything is modified, so a failed factory call leaves route and entry as they
    // were.
    if (!stub) return false;

    entry.replaced_reference = cell.reference;
    entry.route->remove_references({cell.reference});
    // The stub is built in the route's own coordinates: an identity placement.
    entry.route->references.push_back(std::make_shared<Reference>(stub));
    entry.stub = std::move(stub);
    return true;
}

void revert_stub(SpliceEntry& entry) {
    if (!entry.stub) return;
    if (entry.route) {
        // Matches are gathered first because removing them inside the loop would disturb the
        // iteration.
        Component::IdentitySet<Reference> placed;
        for (const std::shared_ptr<Reference>& reference : entry.route->references)
            if (reference && reference->component == entry.stub) placed.insert(reference);
        entry.route->remove_references(placed);
        // The section returns at the end of the list, so indices into `references` taken before
        // the swap no longer hold.
        if (entry.replaced_reference) entry.route->references.push_back(entry.replaced_reference);
    }
    entry.stub.reset();
}

void revert_listed_stubs(std::vector<std::size_t>& listed, std::vector<SpliceEntry>& entries) {
    // An index listed twice does no harm, since the second visit finds no stub.
    for (const std::size_t i : listed)
        if (i < entries.size()) revert_stub(entries[i]);
    listed.clear();
}

void revert_all_entries(std::vector<SpliceEntry>& entries, const SpliceContext& context) {
    for (SpliceEntry& entry : entries) {
        if (entry.stub) {
            revert_stub(entry);
        } else if (entry.rebuilt) {
            if (context.restore) context.restore(entry.route_index);
            // Clearing the flag keeps a later pass from restoring the same route again.
            entry.rebuilt = false;
        }
    }
}

}  // namespace tessel
