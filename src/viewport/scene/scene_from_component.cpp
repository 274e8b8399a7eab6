// Building a viewport scene from a component hierarchy in memory: discovery, checks, records,
// finishing and the per-cell totals.
#include "viewport/scene/scene_from_component.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/polygon.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/scene/effective_counts.hpp"
#include "viewport/scene/scene_finishing.hpp"
#include "viewport/scene/viewport_triangulation.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

using ComponentList = std::vector<std::shared_ptr<Component>>;
using CellIndex = std::unordered_map<const Component*, uint64_t>;

// Every component reached from the top, breadth first; cell index = position. Each reference is
// checked here, so the later steps may follow `reference->component` without testing it.
bool discover_cells(const std::shared_ptr<Component>& top, ComponentList& components, CellIndex& cells,
                    ErrorHandler& errors) {
    // The top component takes index 0 here, which build later relies on when it sets top_cell and
    // starts the depth count from cell 0.
    components.push_back(top);
    cells.emplace(top.get(), 0);
    // The loop runs by index and reads the size afresh each time, because the body appends to the
    // same list; an iterator would not survive the growth. Each address enters the list once, so
    // the loop ends even when the hierarchy contains a cycle.
    for (size_t position = 0; position < components.size(); ++position) {
        for (const std::shared_ptr<Reference>& reference : components[position]->references) {
            if (!reference) {
                errors.error("Viewport scene found a null reference.");
                return false;
            }
            if (!reference->component) {
                errors.error("Viewport scene reference is missing a component.");
                return false;
            }
            // One emplace both tests for a known component and gives a new one its index, which is
            // the size just before the push. If the top refers to B, C and B again, B gets 1, C
            // gets 2 and the second B is refused.
            if (cells.emplace(reference->component.get(), components.size()).second)
                components.push_back(reference->component);
        }
    }
    return true;
}

// Checks the entries of every component and collects the layers that hold a structure or label.
bool check_contents(const ComponentList& components, std::map<Layer, uint64_t>& layers, ErrorHandler& errors) {
    for (const std::shared_ptr<Component>& component : components) {
        for (const auto& [layer, structures] : component->structures) {
            for (const auto& structure : structures) {
                if (!structure) {
                    errors.error("Viewport scene found a null structure.");
                    return false;
                }
                // Done per structure, not per map entry, so a layer whose list is empty gets no
                // record. The 0 is a placeholder: build writes the real index once the set of
                // layers is complete.
                layers.emplace(layer, 0);
            }
        }
        for (const auto& [layer, labels] : component->labels) {
            for (const auto& label : labels) {
                if (!label) {
                    errors.error("Viewport scene found a null label.");
                    return false;
                }
                layers.emplace(layer, 0);
            }
        }
        for (const auto& [name, port] : component->ports) {
            // The specification is tested as well as the port, because add_ports reads the width
            // through it without a further check.
            if (!port || !port->spec) {
                errors.error("Viewport scene found an invalid port.");
                return false;
            }
        }
        for (const auto& [name, port] : component->ports3d) {
            // add_ports asks the mode for its kind, so a 3D port without one has to stop the build
            // here.
            if (!port || !port->mode) {
                errors.error("Viewport scene found an invalid 3D port.");
                return false;
            }
        }
        // Terminals produce no record of their own in this build, but their presence makes a cell
        // count as having content.
        for (const auto& [name, terminal] : component->terminals) {
            if (!terminal) {
                errors.error("Viewport scene found a null terminal.");
                return false;
            }
        }
    }
    return true;
}

// Turns a table size taken before appending and the size afterwards into a start and a count: 10
// and 14 give {10, 4}. The tables only grow in between, so the subtraction cannot wrap.
ViewportRange range_since(uint64_t first, uint64_t size) { return {first, size - first}; }

// Appends one record per structure, and its points, rings and mesh to tables shared by all cells.
// A record holds only ranges into those tables, so nothing else may append to them between taking
// a start and closing its range.
bool add_geometries(const Component& component, uint64_t cell, const std::map<Layer, uint64_t>& layers,
                    GridSettings settings, ViewportBulkTables& tables, ErrorHandler& errors) {
    for (const auto& [layer, structures] : component.structures) {
        for (const auto& structure : structures) {
            const Polygon polygon = structure->to_polygon(errors);
            // The conversion returns a polygon even on failure and reports through the collector,
            // so the collector has to be asked before the polygon is used.
            if (errors.has_error()) return false;
            ViewportGeometryRecord record;
            record.cell = cell;
            // The lookup cannot miss: check_contents entered every layer that holds at least one
            // structure.
            record.layer = layers.at(layer);
            record.source_type = int32_t(structure->structure_kind());
            // The box is taken from the outer ring alone; holes are not looked at.
            record.bounds = points_bounds(polygon.vertices);

            const uint64_t first_coordinate = tables.coordinates.size();
            const uint64_t first_ring = tables.ring_ends.size();
            // Ring ends are absolute positions in the shared coordinate table, not offsets within
            // the structure. An outer ring of 4 points followed by a hole of 3, starting at
            // coordinate 100, stores the ends 104 and 107 and gives the coordinate range {100, 7}.
            const auto add_ring = [&](const Ring& ring) {
                // An empty ring leaves no end behind, so no stored ring has zero length, and a
                // polygon without points gets ranges with a count of 0.
                if (ring.empty()) return;
                tables.coordinates.insert(tables.coordinates.end(), ring.begin(), ring.end());
                tables.ring_ends.push_back(tables.coordinates.size());
            };
            // The outer ring goes first, so the first end in a record's ring range belongs to it
            // whenever it has points, and the holes follow in their own order.
            add_ring(polygon.vertices);
            for (const Ring& hole : polygon.holes) add_ring(hole);
            record.coordinate_range = range_since(first_coordinate, tables.coordinates.size());
            record.ring_range = range_since(first_ring, tables.ring_ends.size());

            // The three sizes are read before meshing because both meshers append straight to the
            // shared tables.
            const uint64_t first_vertex = tables.mesh_vertices.size();
            const uint64_t first_triangle = tables.triangles.size();
            const uint64_t first_edge = tables.edges.size();
            const bool meshed =
                structure->structure_kind() == StructureKind::Circle
                    ? mesh_viewport_rings(polygon, tables.mesh_vertices, tables.triangles, tables.edges, errors)
                    : triangulate_viewport_polygon(polygon, settings, tables.mesh_vertices, tables.triangles,
                                                   tables.edges, errors);
            // Whatever has already been appended for this structure stays in the tables; that does
            // no harm, since build then returns null and drops the whole scene.
            if (!meshed) return false;
            record.mesh_vertex_range = range_since(first_vertex, tables.mesh_vertices.size());
            record.triangle_range = range_since(first_triangle, tables.triangles.size());
            record.edge_range = range_since(first_edge, tables.edges.size());
            tables.geometries.push_back(record);
        }
    }
    return true;
}

// Writes one placement per reference, with the repetition kept as columns, rows and spacing. The
// count is raised by each repetition's size once per distinct parent cell; it is not multiplied
// down the hierarchy.
bool add_placements(const Component& component, uint64_t cell, const CellIndex& cells, uint64_t& instance_count,
                    ViewportBulkTables& tables, ErrorHandler& errors) {
    for (const std::shared_ptr<Reference>& reference : component.references) {
        const Repetition& repetition = reference->repetition;
        const uint64_t instances = repetition.size();
        // Compares with the room that is left instead of adding first, since an unsigned sum would
        // wrap unnoticed. With the count 3 below the maximum, a repetition of 3 still passes and
        // one of 4 is refused.
        if (instances > std::numeric_limits<uint64_t>::max() - instance_count) {
            errors.error("Viewport scene instance count overflow.");
            return false;
        }
        instance_count += instances;
        ViewportPlacementRecord record;
        record.parent_cell = cell;
        // discover_cells has followed every reference of every listed component, so the child is
        // in the index and the pointer is not null.
        record.child_cell = cells.at(reference->component.get());
        record.origin = reference->origin;
        record.rotation = reference->rotation;
        record.scaling = reference->scaling;
        record.x_reflection = reference->x_reflection;
        record.columns = repetition.columns;
        record.rows = repetition.rows;
        record.spacing = repetition.spacing;
        record.repetition_kind = viewport_repetition_grid;
        // The same lattice again in floating point, as a start and two steps along the axes: a
        // spacing of (500, 300) becomes a column step of (500, 0) and a row step of (0, 300).
        // Rotation, scaling and reflection are not worked into them.
        record.base = {{double(reference->origin[0]), double(reference->origin[1])}};
        record.column_step = {{double(repetition.spacing[0]), 0.0}};
        record.row_step = {{0.0, double(repetition.spacing[1])}};
        tables.placements.push_back(record);
    }
    return true;
}

void add_labels(const Component& component, uint64_t cell, const std::map<Layer, uint64_t>& layers,
                std::vector<ViewportLabelRecord>& out) {
    for (const auto& [layer, labels] : component.labels) {
        for (const auto& label : labels) {
            ViewportLabelRecord record;
            record.cell = cell;
            // As with structures, check_contents has entered each layer that holds a label, so
            // this lookup finds its index.
            record.layer = layers.at(layer);
            record.text = label->text;
            record.origin = label->origin;
            record.rotation = label->rotation;
            record.scaling = label->scaling;
            record.anchor = uint32_t(label->anchor);
            record.x_reflection = label->x_reflection;
            out.push_back(std::move(record));
        }
    }
}

// Takes degrees counted from the x axis towards y. 90 gives (0, 1) up to rounding: the cosine
// comes out as a tiny number, so results should not be compared exactly.
Vector2d unit_direction(double degrees) {
    const double radians = degrees / 180.0 * std::numbers::pi;
    return {{std::cos(radians), std::sin(radians)}};
}

// Relies on check_contents having refused null ports, specifications and modes. Planar ports are
// written before 3D ones, and the cell's port range in build spans both groups.
void add_ports(const Component& component, uint64_t cell, std::vector<ViewportPortRecord>& out) {
    for (const auto& [name, port] : component.ports) {
        ViewportPortRecord record;
        record.cell = cell;
        record.name = name;
        record.kind = viewport_port_planar;
        // A planar port has two coordinates and the record three, so it is put at height 0, and
        // its direction below likewise gets no z part.
        record.center = {{port->center[0], port->center[1], 0}};
        const Vector2d direction = unit_direction(port->input_direction);
        record.input_vector = {{direction[0], direction[1], 0.0}};
        record.bend_radius = port->bend_radius;
        record.width = port->spec->width;
        record.electrical = port->spec->electrical();
        record.extended = port->extended;
        record.inverted = port->inverted;
        out.push_back(std::move(record));
    }
    for (const auto& [name, port] : component.ports3d) {
        ViewportPortRecord record;
        record.cell = cell;
        record.name = name;
        // Only the Gaussian kind is tested for; any other mode is recorded as a fiber port.
        record.kind = port->mode->kind() == PortModeKind::Gaussian ? viewport_port_gaussian : viewport_port_fiber;
        record.center = port->center;
        // The vector is copied as it stands, without scaling it to unit length. Bend radius, width
        // and the flags are not set for 3D ports and keep the defaults of the record.
        record.input_vector = port->input_vector;
        out.push_back(std::move(record));
    }
}

// Centre and input direction of the port at one end, as the end's repetition element places it;
// none when the end has no reference, or its component no port of that name, or the element lies
// past the lattice. Only that element is placed, so a connection into a huge array costs nothing.
std::optional<std::pair<Vector2d, Vector2d>> resolve_end(const ReferencePort& end) {
    if (!end.reference) return std::nullopt;
    // Planar ports are asked first, so when both kinds have a port of this name the planar one is
    // used.
    if (const std::optional<Port> port = end.reference->element_port(end.port_name, end.repetition_index))
        return std::pair{Vector2d{{double(port->center[0]), double(port->center[1])}},
                         unit_direction(port->input_direction)};
    // For a 3D port only the x and y parts are kept, so the direction may be shorter than one: an
    // input vector of (0, 0, -1) becomes (0, 0).
    if (const std::optional<Port3D> port = end.reference->element_port3d(end.port_name, end.repetition_index))
        return std::pair{Vector2d{{double(port->center[0]), double(port->center[1])}},
                         Vector2d{{port->input_vector[0], port->input_vector[1]}}};
    return std::nullopt;
}

// Writes only connections whose two ends both resolve; the others are skipped without an error or
// a warning.
void add_connections(const Component& component, uint64_t cell, std::vector<ViewportConnectionRecord>& out) {
    for (size_t position = 0; position < component.virtual_connections.size(); ++position) {
        const VirtualConnection& connection = component.virtual_connections[position];
        const auto first = resolve_end(connection.end0);
        if (!first) continue;
        const auto second = resolve_end(connection.end1);
        if (!second) continue;
        ViewportConnectionRecord record;
        record.cell = cell;
        // The id is the position in the component's own list, not in the output. If the middle one
        // of three connections does not resolve, the records carry the ids 0 and 2.
        record.definition_id = position;
        record.endpoint_names = {connection.end0.port_name, connection.end1.port_name};
        record.centers = {first->first, second->first};
        record.normals = {first->second, second->second};
        out.push_back(std::move(record));
    }
}

// A cell draws something when it or a cell it places through a placement with instances holds
// content. Children first, by an explicit stack, so any depth of hierarchy is safe.
void propagate_bounds_validity(std::vector<ViewportCellRecord>& cells,
                               const std::vector<ViewportPlacementRecord>& placements) {
    // 0 is a cell not yet seen, 1 one on the stack, 2 one that is finished and whose flag is
    // final.
    std::vector<uint8_t> state(cells.size(), 0);
    std::vector<std::pair<uint64_t, uint64_t>> stack;  // cell, next placement
    // Every cell is tried as a start, because placements without instances are not followed and a
    // cell reached only through those would otherwise be left out.
    for (uint64_t root = 0; root < cells.size(); ++root) {
        if (state[root] != 0) continue;
        state[root] = 1;
        stack.push_back({root, cells[root].placement_range.first});
        while (!stack.empty()) {
            // These refer into the stack, and a push may move it; the branch that pushes therefore
            // continues at once without touching them again.
            auto& [cell, next] = stack.back();
            const ViewportRange range = cells[cell].placement_range;
            if (next < range.first + range.count) {
                const ViewportPlacementRecord& placement = placements[next];
                // The position is not advanced when a child is pushed, so the same placement is
                // met again once the child is finished. For a top without content that places a
                // cell with a polygon, the first pass pushes the child and the second reads its
                // flag and sets the top's.
                if (viewport_instance_count(placement) != 0 && state[placement.child_cell] == 0) {
                    state[placement.child_cell] = 1;
                    stack.push_back({placement.child_cell, cells[placement.child_cell].placement_range.first});
                    continue;
                }
                // The child is finished by now, since build has refused cycles before calling
                // this; with a cycle it could still be on the stack with an unsettled flag.
                if (viewport_instance_count(placement) != 0 && cells[placement.child_cell].bounds_valid)
                    cells[cell].bounds_valid = true;
                ++next;
                continue;
            }
            state[cell] = 2;
            stack.pop_back();
        }
    }
}

std::shared_ptr<ViewportScene> build(const std::shared_ptr<Component>& top,
                                     const std::shared_ptr<const Technology>& technology, GridSettings settings,
                                     ErrorHandler& errors) {
    if (!top) {
        errors.error("Viewport scene requires a component.");
        return nullptr;
    }
    ComponentList components;
    CellIndex cell_index;
    if (!discover_cells(top, components, cell_index, errors)) return nullptr;
    // Runs after discovery, which has already ruled out null references, and before the steps that
    // walk the hierarchy and count on its having no cycle.
    if (top->detect_dependency_cycle()) {
        errors.error("Viewport scene component hierarchy contains a cycle.");
        return nullptr;
    }
    std::map<Layer, uint64_t> layers;
    if (!check_contents(components, layers, errors)) return nullptr;

    auto scene = std::make_shared<ViewportScene>();
    // The map is walked in ascending order and each placeholder is replaced by the position of the
    // record pushed next, so the later lookups give indices into scene->layers.
    for (auto& [layer, index] : layers) {
        index = scene->layers.size();
        // The datatype fills the upper 32 bits and the layer the lower ones; the cast comes first
        // so that the shift is done in 64 bits. Layer 5 with datatype 2 gives 2 * 2^32 + 5 =
        // 8589934597.
        const uint64_t key = uint64_t(layer.datatype) << 32 | layer.layer;
        scene->layers.push_back(make_viewport_layer_record(key, technology));
    }

    ViewportBulkTables& tables = scene->bulk_tables();
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    // Sized in full before the loop, so the reference to a cell's record stays good while the
    // other tables grow.
    scene->cells.resize(components.size());
    for (uint64_t cell = 0; cell < components.size(); ++cell) {
        const Component& component = *components[cell];
        ViewportCellRecord& record = scene->cells[cell];
        record.name = component.name;
        record.geometry_slot = -1;
        // At this point the flag speaks only of the cell's own content; propagate_bounds_validity
        // adds what its placements bring in.
        record.bounds_valid = component.structure_count() > 0 || component.label_count() > 0 ||
                              !component.ports.empty() || !component.ports3d.empty() || !component.terminals.empty();
        record.bounds = component.bounds(true, true, nullptr, bounds_memo, hull_memo, errors);
        if (errors.has_error()) return nullptr;

        // All five starts are noted before anything of this cell is appended. Since one cell is
        // completed before the next begins, the records of a cell lie together and one range per
        // table describes them.
        const uint64_t first_geometry = tables.geometries.size();
        const uint64_t first_placement = tables.placements.size();
        const uint64_t first_label = scene->labels.size();
        const uint64_t first_port = scene->ports.size();
        const uint64_t first_connection = scene->connections.size();
        if (!add_geometries(component, cell, layers, settings, tables, errors)) return nullptr;
        if (!add_placements(component, cell, cell_index, scene->instance_count, tables, errors)) return nullptr;
        add_labels(component, cell, layers, scene->labels);
        add_ports(component, cell, scene->ports);
        add_connections(component, cell, scene->connections);
        record.geometry_range = range_since(first_geometry, tables.geometries.size());
        record.placement_range = range_since(first_placement, tables.placements.size());
        record.label_range = range_since(first_label, scene->labels.size());
        record.port_range = range_since(first_port, scene->ports.size());
        record.connection_range = range_since(first_connection, scene->connections.size());
    }

    // The ranges were laid out above, one cell after the other, so these cannot refuse them.
    if (!scene->assign_resident_slots() || !scene->build_spatial_index() || !scene->collect_cell_layers()) {
        errors.error("Viewport scene tables are inconsistent.");
        return nullptr;
    }
    // Needs the placement ranges of all cells, so it cannot move into the loop above, where a
    // child with a higher index has no records yet.
    propagate_bounds_validity(scene->cells, tables.placements);
    std::vector<uint8_t> marks(scene->cells.size(), 0);
    for (uint64_t cell = 0; cell < scene->cells.size(); ++cell)
        accumulate_effective_counts(cell, scene->cells, tables.placements, marks);
    std::vector<uint64_t> depth(scene->cells.size(), 0);
    std::vector<uint8_t> state(scene->cells.size(), 0);
    scene->top_cell = 0;
    scene->hierarchy_depth = cell_hierarchy_depth(0, scene->cells, tables.placements, depth, state);
    build_direct_field(*scene);
    return scene;
}

}  // namespace

std::shared_ptr<ViewportScene> build_viewport_scene_from_component(const std::shared_ptr<Component>& component,
                                                                   const std::shared_ptr<const Technology>& technology,
                                                                   GridSettings settings, ErrorHandler& errors) {
    // Work against a private collector: the build fails on any error of its own, whatever the
    // caller's collector held before, and only then hands the first error and the warnings on.
    ErrorHandler local;
    std::shared_ptr<ViewportScene> scene = build(component, technology, settings, local);
    // Warnings are handed on before the result is looked at, so the caller gets them for a failed
    // build too.
    for (const std::string& warning : local.warnings) errors.warning(warning);
    if (!scene) {
        // The general text covers a step that returned failure without leaving a message.
        errors.error(local.message.empty() ? std::string_view("Unable to build viewport scene.") : local.message);
        return nullptr;
    }
    return scene;
}

}  // namespace tessel
