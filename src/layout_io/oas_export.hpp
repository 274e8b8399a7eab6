// Export of components as one OASIS file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"

namespace tessel {
class Component;
class Properties;
}  // namespace tessel

namespace tessel::layout {

// Writes `components` and everything they reference as one OASIS file. Every name and text is
// checked and the string tables are built before the file is touched; the file is then written
// beside `filename` and renamed over it only when the whole write succeeded, so a failed export
// leaves an existing file as it was. `compression_level` 0 writes cell bodies raw, 1 to 9 as
// DEFLATE CBLOCKs. `paths_to_polygons` writes every path as polygons instead of PATH records.
// `library_properties` (may be null) become the file's properties; the pointer is taken over (left
// null) once the export is prepared. `pre_export_function` (may be empty) is handed to the export
// preparation. False after an error was reported into `error`.
bool write_oas(const std::string& filename, const std::vector<Component*>& components, bool paths_to_polygons,
               uint8_t compression_level, std::shared_ptr<Properties>& library_properties,
               const std::function<bool(const std::shared_ptr<Component>&)>& pre_export_function,
               ErrorHandler& error);

// Visit states of `find_reference_cycle`; a component absent from the map is unvisited.
enum class ReferenceVisit : uint8_t { in_progress, done };
using ReferenceVisitStates = std::unordered_map<const Component*, ReferenceVisit>;
using ExportTargetMap = std::unordered_map<Component*, std::shared_ptr<Component>>;

// Depth-first search for a reference cycle below `component`, each reference target taken through
// `target_map` when it has an entry there. References with no columns or no rows are ignored, as
// the writer ignores them. True with `out` the component met again while still being explored.
// One state map serves all roots of one export. Walks with an explicit stack.
bool find_reference_cycle(const Component* component, const ExportTargetMap& target_map,
                          ReferenceVisitStates& states, const Component*& out);

}  // namespace tessel::layout
