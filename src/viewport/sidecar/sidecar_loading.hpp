// Turning a mapped viewport sidecar back into a scene: the identity checks that decide whether a
// file may be reused, the small tables read into memory, and the manifest that lays out the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "viewport/sidecar/sidecar_format.hpp"

namespace tessel {

class ViewportScene;
class ViewportSidecarMapping;

// What a sidecar was made from, as the opener read it before streaming: the canonical absolute
// path (symbolic links resolved), the size in bytes and the last-write time in the file-time
// clock's counts. Only equality matters: a sidecar is reused only for an equal identity.
struct ViewportSourceStat {
    std::string canonical_path;
    uint64_t file_size = 0;
    int64_t last_write_time = 0;
    friend bool operator==(const ViewportSourceStat&, const ViewportSourceStat&) = default;
};

// The scene stored in the mapped file, or null when the file must not be used: a foreign, truncated,
// extended or damaged file (header, section table, content hash, small tables, manifest, cell
// ranges), or one made for another source identity, top-cell request (absent, or a name, empty
// included) or technology digest. Rejection is silent; the opener then rebuilds the file. Reads
// never leave the mapping, and counts from the file size nothing before they are checked against
// the bytes that hold them; only an allocation failure throws.
//
// The small tables (cells, layers, labels, ports, the manifest's per-cell tables) are copied into
// the scene; the bulk tables stay in the mapping, their chunks checked on first use. The scene has
// no connections, its resident slots are assigned afresh from the manifest's per-cell totals, and
// it holds `mapping`, so the mapped bytes outlive every pointer into them. `file_backed`,
// `cache_hit` and `sidecar_path` are the caller's to set. On a rejection `rejected_by`, when given,
// names the check that turned the file away ("content hash check", ...).
std::shared_ptr<ViewportScene> open_mapped_viewport_scene(const std::shared_ptr<ViewportSidecarMapping>& mapping,
                                                          const ViewportSourceStat& source,
                                                          const std::optional<std::string>& top_cell,
                                                          uint64_t technology_digest,
                                                          const char** rejected_by = nullptr);

// Reads the manifest (section 16) of `file`, whose layout was read with `read_sidecar_layout`, into
// `scene`, whose cells and layers are loaded already: the mapped counts and views, the cell grids,
// the per-cell tables and layer lists, `hierarchy_depth` (the greatest cell level) and the check
// record with its chunk lists. False when the manifest does not describe the file and the cells
// exactly; `scene` is then partly filled and must be discarded.
bool validate_sidecar_manifest(const uint8_t* file, const SidecarLayout& layout, ViewportScene& scene);

// Resident slots of a loaded scene from the manifest's per-cell totals, in cell index order under
// the assets budget: a cell with 1 to 4096 geometries, at least one layer run and triangles and
// edges within the per-cell limit gets the next slot when its cost still fits, every other cell -1.
// A cell that does not fit leaves the budget to later, cheaper ones. The per-cell tables must hold
// one entry per cell (cells beyond them get -1).
void assign_sidecar_resident_slots(ViewportScene& scene);

}  // namespace tessel
