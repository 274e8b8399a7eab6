// The direct-field file (`VEVL`) beside a scene's sidecar: its writer and its checked reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel {

class ViewportScene;
class ViewportSidecarMapping;
struct ViewportDirectField;

// Bytes of the file's fixed part, before the plane table.
inline constexpr uint64_t direct_field_file_fixed_size = 112;

// Writes the in-memory `field` to `path` (beside it under a temporary name, then one rename),
// bound to the sidecar whose content hash is `sidecar_hash`. True only once published; false,
// with no file made, for a field whose sample count is not width × height × planes, and false,
// the temporary file removed and an older file left, for any failed write. Reports nothing.
bool write_direct_field_file(const std::string& path, uint64_t sidecar_hash, const ViewportDirectField& field);

// The field of `mapping` (a whole direct-field file) for `scene`: the file must be one of ours,
// complete, bound to `sidecar_hash`, hash to what it says, and describe exactly the grid that
// `direct_field_layout` gives the scene now, with every count finite and not negative. The field
// reads its counts in place and keeps the mapping; empty when anything does not hold.
std::shared_ptr<ViewportDirectField> read_direct_field_file(const std::shared_ptr<ViewportSidecarMapping>& mapping,
                                                            uint64_t sidecar_hash, const ViewportScene& scene);

// `sidecar_path` with its extension replaced by ".vevl" (appended when it has none).
std::string direct_field_file_path(const std::string& sidecar_path);

}  // namespace tessel
