// The layout file entries: loading into components or into any receiver, and the export of one
// component.
#include "layout_io/layout_files.hpp"

#include <exception>
#include <new>
#include <vector>

#include "core/allocation_failure.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout_io/gds_reader.hpp"
#include "layout_io/gds_writer.hpp"
#include "layout_io/layout_builder.hpp"
#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_export.hpp"
#include "layout_io/oas_reader.hpp"

namespace tessel::layout {

namespace {

// How far a load had come, for the message of one that ran out of memory.
struct LoadProgress {
    bool reading = true;
    std::size_t cells = 0;
    // The last cell begun: its name, or (not `named`) the reference number its name comes under.
    std::string last_cell;
    bool named = true;
};

// Notes where the load stood; makes no allocation that matters when it fails itself.
void note_progress(LoadProgress& progress, const CompactTesselBuilder& builder) noexcept {
    progress.cells = builder.cells.size();
    try {
        if (builder.failed_cell_noted) {
            progress.last_cell = builder.failed_cell_shown;
            progress.named = builder.failed_cell_named;
        } else if (!builder.cells.empty()) {
            progress.last_cell = builder.cells.back().name;
        }
    } catch (const std::bad_alloc&) {
    }
}

// Reads with a builder and collects its components; the builder's warnings reach `error` only when
// the whole read succeeded.
LoadedComponents load_with_builder(ByteReader& input, int kind, const std::string& path,
                                   std::shared_ptr<Properties>& library_properties,
                                   std::shared_ptr<Technology> technology, const LayerFilter& layers,
                                   const std::vector<std::string>& cell_names, bool compact,
                                   const std::string& temp_dir, GridSettings settings, ErrorHandler& error,
                                   LoadProgress& progress) {
    LoadedComponents result;
    CompactTesselBuilder builder(std::move(technology), layers, cell_names, compact, temp_dir, settings, error);
    if (kind != layout_format_gds) builder.set_source_format("OASIS");
    ComponentMap collected;
    try {
        const bool read = kind == layout_format_gds
                              ? read_gds_library(input, path, library_properties, builder, settings.grid, error)
                              : read_oasis(input, path, builder, library_properties, error);
        if (!read || error.has_error()) return result;
        progress.reading = false;
        progress.cells = builder.cells.size();
        // The OASIS reader has already refused reference cycles.
        if (kind != layout_format_gds) builder.check_cycles = false;
        collected = builder.collect_components();
    } catch (const std::bad_alloc&) {
        note_progress(progress, builder);
        throw;
    }
    builder.emit_warnings(error);
    if (error.has_error()) return result;
    // What loads must be measurable and storable: deeper hierarchies are refused here.
    std::vector<const Component*> roots;
    roots.reserve(collected.size());
    for (const auto& [name, component] : collected) roots.push_back(component.get());
    ErrorHandler depth_error;
    if (!check_nesting_depth(roots, depth_error)) {
        error.error(path + ": " + depth_error.message);
        return result;
    }
    for (auto& [name, component] : collected) result.emplace(name, std::move(component));
    return result;
}

}  // namespace

LoadedComponents load_layout_file(const std::string& path, std::shared_ptr<Properties>& library_properties,
                                  std::shared_ptr<Technology> technology,
                                  const std::unordered_set<Layer, LayerHash>& layers,
                                  const std::vector<std::string>& cell_names, bool compact,
                                  const std::string& temp_dir, GridSettings settings, ErrorHandler& error) {
    std::unique_ptr<FileSource> file = open_layout_file(path, error);
    if (!file) return {};
    ByteReader input(*file);
    int kind = layout_format_unknown;
    if (!detect_layout_format(input, kind, error)) return {};
    // So that a load that runs out of memory can still throw and tell so.
    make_exception_state();
    LoadProgress progress;
    try {
        return load_with_builder(input, kind, path, library_properties, std::move(technology), layers, cell_names,
                                 compact, temp_dir, settings, error, progress);
    } catch (const std::bad_alloc& failure) {
        // The builder and everything it made are gone by now, so the message has room again.
        std::string text = "Out of memory loading " + path + ": ";
        if (progress.reading) {
            const std::string ordinal = "cell " + std::to_string(progress.cells) + " of the file";
            if (progress.cells == 0) {
                text += "reading the file before its first cell";
            } else if (progress.named) {
                text += "reading cell '" + progress.last_cell + "' (" + ordinal + ")";
            } else {
                text += "reading the cell of CELLNAME reference " + progress.last_cell + " (" + ordinal +
                        ", its name not yet read)";
            }
        } else {
            text += std::string(compact ? "compacting and making" : "making") + " the components of its " +
                    std::to_string(progress.cells) + (progress.cells == 1 ? " cell" : " cells");
        }
        if (dynamic_cast<const AllocationFailure*>(&failure)) text += std::string(" (") + failure.what() + ")";
        text += ".";
        throw AllocationFailure(std::move(text));
    }
}

bool read_layout_file(const std::string& path, detail::EventSink& sink,
                      std::shared_ptr<Properties>& library_properties, GridSettings settings,
                      ErrorHandler& error) {
    std::unique_ptr<FileSource> file = open_layout_file(path, error);
    if (!file) return false;
    ByteReader input(*file);
    int kind = layout_format_unknown;
    if (!detect_layout_format(input, kind, error)) return false;
    const bool read = kind == layout_format_gds
                          ? read_gds_library(input, path, library_properties, sink, settings.grid, error)
                          : read_oasis(input, path, sink, library_properties, error);
    return read && !error.has_error();
}

bool write_component_gds(Component& component, const std::string& path, bool paths_to_polygons,
                         int64_t fracture_limit, const Component::PreExportFunction& pre_export,
                         ErrorHandler& error) {
    const std::string target = path.empty() ? default_layout_file_name(component.name, ".gds") : path;
    return write_gds(target, {&component}, paths_to_polygons, fracture_limit, component.name, pre_export, error);
}

bool write_component_oas(Component& component, const std::string& path, bool paths_to_polygons,
                         uint8_t compression_level, const std::shared_ptr<Properties>& library_properties,
                         const Component::PreExportFunction& pre_export, ErrorHandler& error) {
    const std::string target = path.empty() ? default_layout_file_name(component.name, ".oas") : path;
    std::shared_ptr<Properties> properties = library_properties;  // the writer takes its handle over
    const bool written =
        write_oas(target, {&component}, paths_to_polygons, compression_level, properties, pre_export, error);
    if (!written && !error.has_error()) error.error("Unable to prepare components for OASIS export.");
    return written;
}

}  // namespace tessel::layout
