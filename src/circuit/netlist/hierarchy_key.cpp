// Cache keys of component trees: identities, grid, the top technology's layer sets and every
// component's covered content, walked with an explicit stack.
#include "circuit/netlist/hierarchy_key.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "circuit/netlist/layer_selection.hpp"
#include "core/bounded_byte_writer.hpp"
#include "core/cache_key_bytes.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

uint64_t identity(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

void append_key_byte(std::string& key, bool value) { key.push_back(value ? 1 : 0); }

void append_layer_set(std::string& key, const SortedLayerSet& layers) {
    append_key_u64(key, layers.size());
    for (const Layer& layer : layers) append_key_layer(key, layer);
}

// The object's compact form, or else its stored content bytes as text (and `stored` set). The
// stored form is written with a handler of its own, so a failure never reaches the caller's
// collector; bytes that a failing compact form appended stay in front.
template <typename K>
bool append_contribution(std::string& key, const std::shared_ptr<K>& object, CacheKeyOrdinals& shared_ids,
                         bool& stored) {
    if (object->append_cache_key(key, shared_ids)) return true;
    stored = true;
    ErrorHandler local;
    const std::string bytes = to_vxf_bytes(object, false, local);
    if (local.has_error()) return false;
    append_key_string(key, bytes);
    return true;
}

// Count, then per entry in name order: name, presence byte and contribution.
template <typename Map>
bool append_named_entries(std::string& key, const Map& entries, CacheKeyOrdinals& shared_ids, bool& stored) {
    append_key_u64(key, entries.size());
    for (const auto& [name, object] : entries) {
        append_key_string(key, name);
        append_key_byte(key, object != nullptr);
        if (object && !append_contribution(key, object, shared_ids, stored)) return false;
    }
    return true;
}

// Name, the port-map flag of the active electrical model (read once by the caller), structures
// (when asked), terminals, ports and 3D ports. `stored` is set when an object is keyed by its
// stored form.
bool append_own_content(const Component& component, bool maps_ports, std::string& key,
                        CacheKeyOrdinals& shared_ids, bool include_structures, bool& stored) {
    append_key_string(key, component.name);
    append_key_byte(key, maps_ports);
    if (include_structures) {
        append_key_u64(key, component.structures.size());
        for (const auto& [layer, list] : component.structures) {
            append_key_layer(key, layer);
            append_key_u64(key, list.size());
            for (const std::shared_ptr<Structure>& structure : list) {
                append_key_byte(key, structure != nullptr);
                if (structure && !append_contribution(key, structure, shared_ids, stored)) return false;
            }
        }
    }
    return append_named_entries(key, component.terminals, shared_ids, stored) &&
           append_named_entries(key, component.ports, shared_ids, stored) &&
           append_named_entries(key, component.ports3d, shared_ids, stored);
}

// The bytes of one present reference up to its component: presence byte, identity, origin,
// rotation, scaling, reflection, lattice, and whether it places a component. Gathered in one buffer
// and appended at once: a wide tree writes this for every reference on every cached call.
// The buffer holds the longest record, so no write is ever refused.
class PlacementRecord {
public:
    explicit PlacementRecord(const Reference& reference) {
        writer_.u8(1);
        writer_.u64(identity(&reference));
        writer_.u64(static_cast<uint64_t>(reference.origin[0]));
        writer_.u64(static_cast<uint64_t>(reference.origin[1]));
        writer_.f64(reference.rotation);
        writer_.f64(reference.scaling);
        writer_.u8(reference.x_reflection ? 1 : 0);
        writer_.u64(uint64_t(reference.repetition.columns));
        writer_.u64(uint64_t(reference.repetition.rows));
        writer_.u64(static_cast<uint64_t>(reference.repetition.spacing[0]));
        writer_.u64(static_cast<uint64_t>(reference.repetition.spacing[1]));
        writer_.u8(reference.component != nullptr ? 1 : 0);
    }
    // The writer points into the record's own buffer.
    PlacementRecord(const PlacementRecord&) = delete;
    PlacementRecord& operator=(const PlacementRecord&) = delete;

    // Ends the record with a component written by its ordinal.
    void add_ordinal(uint64_t ordinal) {
        writer_.u8(1);
        writer_.u64(ordinal);
    }
    void append(std::string& key) const {
        key.append(reinterpret_cast<const char*>(bytes_), sizeof(bytes_) - writer_.remaining());
    }

private:
    // 1 + 9 x 8 + 2 bytes of placement and 9 of an ordinal.
    uint8_t bytes_[84];
    BoundedByteWriter writer_{bytes_, sizeof(bytes_)};
};

// Writes a tree depth first without recursion: a frame per component whose part is open, holding
// the position of its next reference. Hierarchies of any depth are keyed on a fixed call stack.
class TreeKeyWriter {
public:
    TreeKeyWriter(std::string& key, CacheKeyMemo& memo, bool include_structures)
        : key_(key), memo_(memo), include_structures_(include_structures) {}

    // Writes a second key in the same walk, the same but for the structures it includes (the
    // first then has none), with port specifications numbered on their own.
    void add_structured_key(std::string& key) { structured_ = &key; }
    // Fills `witness` in the walk.
    void add_witness(TreeKeyWitness& witness) { witness_ = &witness; }

    bool write(const Component& top) {
        if (!walk(top)) return false;
        if (witness_) {
            // Port specifications are the only objects the ordinals number, each by its stored form.
            if (!memo_.shared_ids.empty() || !structured_ids_.empty()) witness_->stored_forms = true;
            witness_->formed = true;
        }
        return true;
    }

private:
    bool walk(const Component& top) {
        if (begin(top) == Begin::failed) return fail();
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            const auto& references = frame.component->references;
            if (frame.next_reference == references.size()) {
                finish(*frame.component);
                stack_.pop_back();
                continue;
            }
            const std::shared_ptr<Reference>& reference = references[frame.next_reference++];
            // `frame` may dangle from here on: `begin` can push.
            if (!reference) {
                each_key([](std::string& key) { append_key_byte(key, false); });
                continue;
            }
            PlacementRecord record(*reference);
            const Component* placed = reference->component.get();
            if (!placed) {
                each_key([&](std::string& key) { record.append(key); });
                continue;
            }
            // References in a row mostly place one component: its ordinal is remembered.
            if (placed != last_numbered_) {
                const auto found = memo_.component_ordinals.find(identity(placed));
                if (found == memo_.component_ordinals.end()) {
                    each_key([&](std::string& key) { record.append(key); });
                    if (begin(*placed) == Begin::failed) return fail();
                    continue;
                }
                last_numbered_ = placed;
                last_ordinal_ = found->second;
            }
            record.add_ordinal(last_ordinal_);
            each_key([&](std::string& key) { record.append(key); });
        }
        return true;
    }

    enum class Begin { written, opened, failed };
    struct Frame {
        const Component* component;
        std::size_t next_reference;
    };

    // A numbered component is written by its ordinal; otherwise its header and own content are
    // written and a frame opened for its references. A component already open is a cycle.
    Begin begin(const Component& component) {
        const uint64_t id = identity(&component);
        if (const auto found = memo_.component_ordinals.find(id); found != memo_.component_ordinals.end()) {
            each_key([&](std::string& key) {
                append_key_byte(key, true);
                append_key_u64(key, found->second);
            });
            return Begin::written;
        }
        if (!memo_.in_progress.insert(id).second) return Begin::failed;
        each_key([&](std::string& key) {
            append_key_byte(key, false);
            append_key_u64(key, id);
        });
        // Read once, so that both keys and the witness hold the same flag.
        const bool maps_ports = port_map_flag(component);
        bool stored = false;
        if (!append_own_content(component, maps_ports, key_, memo_.shared_ids, include_structures_, stored) ||
            (structured_ &&
             !append_own_content(component, maps_ports, *structured_, structured_ids_, true, stored))) {
            memo_.in_progress.erase(id);
            return Begin::failed;
        }
        if (witness_) {
            witness_->port_map_flags.emplace_back(&component, maps_ports);
            witness_->stored_forms = witness_->stored_forms || stored;
        }
        each_key([&](std::string& key) { append_key_u64(key, component.references.size()); });
        stack_.push_back(Frame{&component, 0});
        return Begin::opened;
    }

    // Ordinals count completed components, so references are numbered before their owner.
    void finish(const Component& component) {
        const uint64_t id = identity(&component);
        memo_.in_progress.erase(id);
        const uint64_t ordinal = memo_.component_ordinals.size();
        memo_.component_ordinals.emplace(id, ordinal);
    }

    // Every component still open leaves `in_progress`, as a recursive writer unwinding would.
    bool fail() {
        for (const Frame& frame : stack_) memo_.in_progress.erase(identity(frame.component));
        stack_.clear();
        return false;
    }

    template <typename Write>
    void each_key(const Write& write) {
        write(key_);
        if (structured_) write(*structured_);
    }

    std::string& key_;
    CacheKeyMemo& memo_;
    const bool include_structures_;
    std::string* structured_ = nullptr;
    TreeKeyWitness* witness_ = nullptr;
    CacheKeyOrdinals structured_ids_ = cache_key_ordinals();
    std::vector<Frame> stack_;
    // The component most recently found numbered, and its ordinal (ordinals never change).
    const Component* last_numbered_ = nullptr;
    uint64_t last_ordinal_ = 0;
};

}  // namespace

namespace {

// Identity, grid, tolerance and the top technology's layer sets.
void append_key_header(const Component& component, std::string& key) {
    append_key_u64(key, identity(&component));
    append_key_u64(key, static_cast<uint64_t>(global_config.grid));
    append_key_u64(key, static_cast<uint64_t>(global_config.tolerance));
    if (const Technology* technology = component.technology.get()) {
        append_layer_set(key, flagged_layers(*technology, LayerFlag::conductive));
        append_layer_set(key, flagged_layers(*technology, LayerFlag::device_marker));
        append_key_u64(key, technology->connected_layers.size());
        for (const auto& [first, second] : technology->connected_layers) {
            append_key_layer(key, first);
            append_key_layer(key, second);
        }
    } else {
        for (int i = 0; i < 3; ++i) append_key_u64(key, 0);
    }
}

// Most of a wide tree's key is one placement record per reference of the top component.
void reserve_key(const Component& component, std::string& key) {
    key.reserve(key.size() + component.references.size() * 96 + 256);
}

}  // namespace

bool port_map_flag(const Component& component) {
    const std::shared_ptr<Model> model = component.active_model(true);
    return model && model->has_port_map();
}

bool hierarchy_cache_key(const Component& component, std::string& key, bool include_structures,
                         TreeKeyWitness* witness) {
    append_key_header(component, key);
    reserve_key(component, key);
    CacheKeyMemo memo;
    TreeKeyWriter writer(key, memo, include_structures);
    if (witness) writer.add_witness(*witness);
    return writer.write(component);
}

bool hierarchy_cache_keys(const Component& component, std::string& plain, std::string& structured,
                          TreeKeyWitness* witness) {
    append_key_header(component, plain);
    append_key_header(component, structured);
    reserve_key(component, plain);
    reserve_key(component, structured);
    CacheKeyMemo memo;
    TreeKeyWriter writer(plain, memo, false);
    writer.add_structured_key(structured);
    if (witness) writer.add_witness(*witness);
    return writer.write(component);
}

bool append_component_cache_key(const Component& component, std::string& key, CacheKeyMemo& memo,
                                bool include_structures) {
    return TreeKeyWriter(key, memo, include_structures).write(component);
}

}  // namespace tessel
