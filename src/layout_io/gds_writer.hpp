// Writing components as a GDSII stream library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_handler.hpp"
#include "core/layer.hpp"

namespace tessel {
class Component;
class Polygon;
class Properties;
}  // namespace tessel

namespace tessel::layout {

class GdsWriter;

// The export entry: prepares the components (collection, pre-export function, unique names) and
// writes them as one library. `fracture_limit` is compared as an unsigned number: polygons with
// more vertices are written as triangles, and 0 to 4 (or any negative value) fracture nothing.
// The target is replaced only when the whole library was written; after a failure it is left as
// it was and no temporary file remains.
bool write_gds(const std::string& filename, const std::vector<Component*>& components, bool paths_to_polygons,
               int64_t fracture_limit, const std::string& library_name,
               const std::function<bool(const std::shared_ptr<Component>&)>& pre_export_function,
               ErrorHandler& error);

// Writes components already prepared for export: the list of cells to write (unique, non-empty
// names) and the map from each referenced component to the exported one that stands for it.
// `direct_shapes` as `GdsWriter::direct_shapes`: false only to compare against the plain forms.
bool write_gds_library(const std::string& filename, const std::vector<std::shared_ptr<Component>>& export_list,
                       const std::unordered_map<Component*, std::shared_ptr<Component>>& target_map,
                       bool paths_to_polygons, int64_t fracture_limit, const std::string& library_name,
                       ErrorHandler& error, bool direct_shapes = true);

// One polygon as BOUNDARY elements: holes are removed first and polygons over the fracture limit,
// or with holes left, are written as triangles.
bool write_gds_polygon(GdsWriter& writer, const Polygon& polygon, const Layer& layer);
// The polygon as one triangle BOUNDARY per triangle, each with `properties`.
bool write_gds_fractured_polygon(GdsWriter& writer, const Polygon& polygon, const Layer& layer,
                                 const std::shared_ptr<Properties>& properties);
// The PROPATTR/PROPVALUE pairs of the "S_GDS_PROPERTY" entry; nothing without one.
bool write_gds_properties(GdsWriter& writer, const std::shared_ptr<Properties>& properties);
// A length in grid units (a double) in database units, rounded half away from zero; the error
// "<name> exceeds the 32-bit coordinate range" when it does not fit.
bool to_gds_length(GdsWriter& writer, int32_t& out, const std::string& name, double length);

}  // namespace tessel::layout
