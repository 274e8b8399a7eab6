// Reader of the vxf format versions 1 to 6 (never written): header, component and technology
// tables, and the object loader that reads each record once by location.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/vector.hpp"
#include "layout/component.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

class ElectricalSpec;
class Expression;
class ExtrusionSpec;
class Label;
class LayerSpec;
class MaskSpec;
class Media;
class Medium;
class Model;
class Path;
class PathInterpolator;
class PathSection;
class Port;
class Port3D;
class PortSpec;
class Reference;
class Structure;
class Structure3D;
class Terminal;

// Object kinds of the legacy format (not the store types of the current one).
enum class LegacyKind : uint8_t {
    none = 0,
    model = 1,
    medium = 2,
    technology = 3,
    layer_spec = 4,
    extrusion_spec = 5,
    mask_spec = 6,
    port_spec = 7,
    structure = 8,
    structure3d = 9,
    port = 10,
    port3d = 11,
    label = 12,
    component = 13,
    reference = 14,
    s_matrix = 15,
    pole_residue_matrix = 16,
    electrical_spec = 17,
    terminal = 18,
    time_domain_model = 19,
};

// One location of the object table: what the tables say of it and, once loaded, its object.
struct Vxf6ObjectEntry {
    const void* address = nullptr;  // set once a load succeeded
    std::shared_ptr<BaseType> object;
    std::shared_ptr<ElectricalSpec> electrical_spec;  // kind 17 has no BaseType
    LegacyKind kind = LegacyKind::none;
    bool explicit_flag = false;
    std::string name;
    std::string version;
};

// Levels of a hierarchy that files of the older versions load with: their loader recurses through
// frames too large (under the sanitizers) for the current format's `reference_nesting_limit`, and
// fewer levels keep to the one rule that matters, that whatever loads can be stored again.
inline constexpr int legacy_component_levels = 200;

class Vxf6Stream : public AbstractVxfStream {
public:
    // Over bytes in memory (`_from_bytes`) or over a file; both read header and tables at once and
    // report what fails into `errors`. Only read mode is used (write mode reads nothing).
    Vxf6Stream(std::unique_ptr<ByteReader> input, ErrorHandler& errors);
    Vxf6Stream(std::unique_ptr<ByteReader> input, int32_t mode, ErrorHandler& errors);
    Vxf6Stream(const std::string& path, int32_t mode, ErrorHandler& errors);
    ~Vxf6Stream() override;

    std::string to_string(bool repr) const override;
    // Marks the stream closed ("File I/O error." when its input has failed); writes nothing and
    // keeps the loaded objects.
    void close(ErrorHandler& errors) override;

    std::set<std::string> component_names(bool only_explicit, ErrorHandler& errors) override;
    std::set<std::pair<std::string, std::string>> technology_names(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Component>> load_components(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Component>> load_component(const std::string& name, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Technology>> load_technologies(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Technology>> load_technology(const std::string& name, const std::string& version,
                                                             ErrorHandler& errors) override;

    // --- the object loader ------------------------------------------------------------------
    // The object of `kind` at `location` (0: read the location as an unsigned integer at the
    // current position), read once and then shared. The read position is restored after the
    // record. Empty on failure; a location already loaded as another kind, a record that refers
    // back to itself while being read, a record that runs out of data ("File input error.") and
    // nesting beyond a fixed depth are failures too. Kind 17 goes through `load_electrical_spec`.
    std::shared_ptr<BaseType> load_object(LegacyKind kind, uint64_t location, ErrorHandler& errors);
    std::shared_ptr<ElectricalSpec> load_electrical_spec(uint64_t location, ErrorHandler& errors);
    // `load_object` at the current position, typed.
    template <typename K>
    std::shared_ptr<K> load(LegacyKind kind, ErrorHandler& errors) {
        return std::dynamic_pointer_cast<K>(load_object(kind, 0, errors));
    }

    // The input of the record readers, positioned by the loader.
    ByteReader& input();
    // Bytes between the read position and the end of the data (0 once the input has failed).
    uint64_t bytes_left();

    // Grid and tolerance stored in the header, in length units (the grid never below 4).
    int64_t grid = 100;
    int64_t tolerance = 500;

    // Virtual connections read with a reference record, for the component that places it.
    const std::vector<VirtualConnection>* reference_connections(const Reference& reference) const;

    // --- record readers, each called by the loader just after the kind byte --------------------
    std::shared_ptr<LayerSpec> read_layer_spec(ErrorHandler& errors);
    std::shared_ptr<MaskSpec> read_mask_spec(ErrorHandler& errors);
    std::shared_ptr<Label> read_label(ErrorHandler& errors);
    std::shared_ptr<Structure> read_structure(ErrorHandler& errors);
    std::shared_ptr<Path> read_vxf6_path(ErrorHandler& errors);
    std::shared_ptr<Technology> read_technology(ErrorHandler& errors);
    std::shared_ptr<ExtrusionSpec> read_extrusion_spec(ErrorHandler& errors);
    bool read_media(Media& media, ErrorHandler& errors);
    std::shared_ptr<PortSpec> read_port_spec(ErrorHandler& errors);
    std::shared_ptr<ElectricalSpec> read_electrical_spec(ErrorHandler& errors);
    std::shared_ptr<Port> read_port(ErrorHandler& errors);
    std::shared_ptr<Port3D> read_port3d(ErrorHandler& errors);
    std::shared_ptr<Terminal> read_terminal(ErrorHandler& errors);
    std::shared_ptr<Structure3D> read_structure3d(ErrorHandler& errors);
    std::shared_ptr<Reference> read_reference(ErrorHandler& errors);
    std::shared_ptr<Model> read_model(ErrorHandler& errors);
    std::shared_ptr<Medium> read_medium(ErrorHandler& errors);
    // Kinds 15, 16 and 19: circuit matrices and time-domain models.
    std::shared_ptr<BaseType> read_s_matrix(ErrorHandler& errors);
    std::shared_ptr<BaseType> read_pole_residue_matrix(ErrorHandler& errors);
    std::shared_ptr<BaseType> read_time_domain_model(ErrorHandler& errors);
    std::shared_ptr<Component> read_component(ErrorHandler& errors);

private:
    void begin_stream(ErrorHandler& errors);
    // The table entry of a loaded location (reading its record when needed); null on failure.
    Vxf6ObjectEntry* load_entry(LegacyKind kind, uint64_t location, ErrorHandler& errors);

    std::unordered_map<uint64_t, Vxf6ObjectEntry> objects_;
    std::unordered_map<const void*, uint64_t> addresses_;
    // Table rows in file order (equal names and locations included).
    std::vector<std::pair<std::string, uint64_t>> component_rows_;
    std::vector<std::tuple<std::string, std::string, uint64_t>> technology_rows_;
    // Locations whose records are being read: meeting one again is a cycle.
    std::unordered_set<uint64_t> loading_;
    std::unordered_map<const Reference*, std::vector<VirtualConnection>> reference_connections_;
    uint64_t size_ = 0;
};

// Value readers shared by the record readers (and by the reader of legacy Python values).
MaskSpec read_vxf6_mask_spec(ByteReader& in, ErrorHandler& errors);
void read_vxf6_expression(Expression& expression, ByteReader& in, ErrorHandler& errors);
std::shared_ptr<PathInterpolator> read_vxf6_path_interpolator(ByteReader& in, uint16_t version,
                                                              ErrorHandler& errors);
std::shared_ptr<PathSection> read_vxf6_path_section(ByteReader& in, uint16_t version, ErrorHandler& errors);

}  // namespace tessel
