// Loading a scene from its mapped sidecar: identity, small tables, then the manifest and cells.
#include "viewport/sidecar/sidecar_loading.hpp"

#include "viewport/scene/scene_finishing.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

SidecarReader section_reader(const uint8_t* file, const SidecarLayout& layout, uint32_t section) {
    const SidecarSectionSpan& span = layout.sections[section];
    return {file + span.offset, span.size, 0};
}

// The file was made from this source, for this top-cell request and this technology. An absent
// request and a request for the empty name are different requests.
bool same_origin(const SidecarSource& stored, const ViewportSourceStat& source,
                 const std::optional<std::string>& top_cell, uint64_t technology_digest) {
    if (stored.path != source.canonical_path || stored.size != source.file_size ||
        stored.write_time != uint64_t(source.last_write_time) || stored.technology != technology_digest)
        return false;
    if (stored.top_requested != top_cell.has_value()) return false;
    return top_cell ? stored.requested_top == *top_cell : stored.requested_top.empty();
}

// A section of `count`-prefixed records, each read by `decode`, ending exactly after the last one.
// The count is bounded by the bytes that follow it before anything is reserved for it.
template <typename Record, typename Decode>
bool read_record_section(SidecarReader reader, uint64_t min_record_size, Decode decode, std::vector<Record>& out) {
    uint64_t count;
    if (!sidecar_read_count(reader, min_record_size, count)) return false;
    out.clear();
    out.reserve(std::size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        Record record;
        if (!decode(reader, record)) return false;
        out.push_back(std::move(record));
    }
    return reader.at_end();
}

bool read_small_tables(const uint8_t* file, const SidecarLayout& layout, ViewportScene& scene) {
    SidecarReader header = section_reader(file, layout, sidecar_section_scene_header);
    if (!sidecar_read_u64(header, scene.top_cell) || !sidecar_read_u64(header, scene.instance_count) ||
        !header.at_end())
        return false;
    return read_record_section(section_reader(file, layout, sidecar_section_cells), sidecar_cell_record_min_size,
                               decode_cell_record, scene.cells) &&
           read_record_section(section_reader(file, layout, sidecar_section_layers), sidecar_layer_record_min_size,
                               decode_layer_record, scene.layers) &&
           read_record_section(section_reader(file, layout, sidecar_section_labels), sidecar_label_record_min_size,
                               decode_label_record, scene.labels) &&
           read_record_section(section_reader(file, layout, sidecar_section_ports), sidecar_port_record_min_size,
                               decode_port_record, scene.ports);
}

}  // namespace

void assign_sidecar_resident_slots(ViewportScene& scene) {
    uint64_t budget = viewport_resident_budget;
    int64_t next_slot = 0;
    for (uint64_t index = 0; index < scene.cells.size(); ++index) {
        ViewportCellRecord& cell = scene.cells[index];
        cell.geometry_slot = -1;
        if (index >= scene.cell_triangle_totals.size() || index >= scene.cell_edge_totals.size() ||
            index >= scene.cell_layer_run_counts.size())
            continue;
        // Every drawn geometry starts a layer run or continues one: a cell claiming none has no
        // geometry an assets packet could ship.
        const uint64_t runs = scene.cell_layer_run_counts[index];
        uint64_t cost = 0;
        if (runs == 0 || !viewport_resident_cost(cell.geometry_range.count, scene.cell_triangle_totals[index],
                                                 scene.cell_edge_totals[index], runs, cost) ||
            cost > budget)
            continue;
        budget -= cost;
        cell.geometry_slot = next_slot++;
    }
}

std::shared_ptr<ViewportScene> open_mapped_viewport_scene(const std::shared_ptr<ViewportSidecarMapping>& mapping,
                                                          const ViewportSourceStat& source,
                                                          const std::optional<std::string>& top_cell,
                                                          uint64_t technology_digest, const char** rejected_by) {
    const auto reject = [rejected_by](const char* check) {
        if (rejected_by != nullptr) *rejected_by = check;
        return std::shared_ptr<ViewportScene>();
    };
    if (!mapping) return reject("file mapping check");
    const uint8_t* file = mapping->data();
    SidecarLayout layout;
    if (!read_sidecar_layout(file, mapping->length(), layout)) return reject("header and section table check");
    if (sidecar_content_hash(file, layout) != layout.content_hash) return reject("content hash check");
    SidecarSource stored;
    SidecarReader source_reader = section_reader(file, layout, sidecar_section_source);
    if (!decode_sidecar_source(source_reader, stored) || !source_reader.at_end())
        return reject("source record check");
    if (!same_origin(stored, source, top_cell, technology_digest)) return reject("source identity check");

    auto scene = std::make_shared<ViewportScene>();
    // Held from here on: the manifest points the scene's views and chunk records into the mapping.
    scene->sidecar_mapping = mapping;
    if (!read_small_tables(file, layout, *scene)) return reject("small tables check");
    if (!validate_sidecar_manifest(file, layout, *scene)) return reject("manifest check");
    if (!scene->validate_cell_table(stored.resolved_top)) return reject("cell table check");
    assign_sidecar_resident_slots(*scene);
    return scene;
}

}  // namespace tessel
