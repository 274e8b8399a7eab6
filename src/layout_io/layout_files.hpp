// The layout file entries: loading a GDSII or OASIS file into components or into any receiver of
// reader events, and writing components as GDSII or OASIS.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error_handler.hpp"
#include "core/grid.hpp"
#include "core/layer.hpp"
#include "layout/component.hpp"
#include "layout_io/layout_format.hpp"

namespace tessel {
class Properties;
class Technology;
}  // namespace tessel

namespace tessel::layout {

namespace detail {
class EventSink;
}

// Loaded components by name (the map orders them by name, so every run hands them out alike).
using LoadedComponents = std::map<std::string, std::shared_ptr<Component>>;

// Reads a GDSII or OASIS file (told apart by content) into components: only `layers` (all when
// empty), the named cells with their dependencies (all when empty), recovering repeated geometry
// when `compact`, spilling to `temp_dir` (the system's when empty). Geometry snaps to `settings`
// and nothing reads the configuration, so the load may run without the interpreter lock. Empty
// after an error.
LoadedComponents load_layout_file(const std::string& path, std::shared_ptr<Properties>& library_properties,
                                  std::shared_ptr<Technology> technology,
                                  const std::unordered_set<Layer, LayerHash>& layers,
                                  const std::vector<std::string>& cell_names, bool compact,
                                  const std::string& temp_dir, GridSettings settings, ErrorHandler& error);

// Runs the reader of the file's format into `sink`, which snaps to `settings`; true when it
// finished without an error. Neither collects components nor emits the sink's warnings.
bool read_layout_file(const std::string& path, detail::EventSink& sink,
                      std::shared_ptr<Properties>& library_properties, GridSettings settings,
                      ErrorHandler& error);

// One component and everything it references as a GDSII library named after the component, or as
// an OASIS file. An empty path writes "<name>.gds" or "<name>.oas" (the name cleaned of path
// characters).
bool write_component_gds(Component& component, const std::string& path, bool paths_to_polygons,
                         int64_t fracture_limit, const Component::PreExportFunction& pre_export,
                         ErrorHandler& error);
bool write_component_oas(Component& component, const std::string& path, bool paths_to_polygons,
                         uint8_t compression_level, const std::shared_ptr<Properties>& library_properties,
                         const Component::PreExportFunction& pre_export, ErrorHandler& error);

}  // namespace tessel::layout
