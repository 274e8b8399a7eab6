// The direct-field file: written through the sidecar's writer, read back only when it matches the scene exactly.
#include "viewport/sidecar/direct_field_file.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <vector>

#include "core/fnv1a.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/sidecar/sidecar_output.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/sidecar/sidecar_writer.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// Numbers this process's temporary direct-field files, apart from the sidecars' counter.
std::atomic<uint64_t> direct_field_temporary_counter{0};

constexpr std::array<uint8_t, 4> direct_field_magic{'V', 'E', 'V', 'L'};
constexpr uint64_t direct_field_hash_offset = 32;
constexpr uint64_t direct_field_hashed_from = 40;
constexpr uint32_t direct_field_layout_word = 1;
constexpr uint64_t plane_entry_size = 16;
// Floats encoded per write, so that a large field is not written value by value.
constexpr uint64_t block_values = 16384;

uint64_t data_offset_for(uint64_t planes) { return plane_entry_size * (planes + 7); }

bool write_u16(SidecarWriter& writer, uint16_t value) {
    uint8_t bytes[2];
    store_le(bytes, value);
    return writer.write_bytes(bytes, 2);
}

}  // namespace

std::string direct_field_file_path(const std::string& sidecar_path) {
    const std::size_t slash = sidecar_path.rfind('/');
    const std::size_t dot = sidecar_path.rfind('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? sidecar_path.substr(0, dot) : sidecar_path) + ".vevl";
}

bool write_direct_field_file(const std::string& path, uint64_t sidecar_hash, const ViewportDirectField& field) {
    const uint64_t planes = field.planes.size();
    uint64_t values = 0, value_bytes = 0, total = 0;
    if (__builtin_mul_overflow(uint64_t(field.width), uint64_t(field.height), &values) ||
        __builtin_mul_overflow(values, planes, &values) || values != field.samples.size() ||
        __builtin_mul_overflow(values, uint64_t(4), &value_bytes) ||
        __builtin_add_overflow(data_offset_for(planes), value_bytes, &total))
        return false;
    const uint64_t data_offset = data_offset_for(planes);
    const uint64_t plane_bytes = 4 * uint64_t(field.width) * field.height;

    SidecarOutput output(path, direct_field_temporary_counter);
    if (!output.file()) return false;
    SidecarWriter writer(output.file());
    if (!writer.write_magic(direct_field_magic) || !write_u16(writer, 1) || !write_u16(writer, 1) ||
        !writer.write_u32(sidecar_byte_order_mark) || !writer.write_u32(uint32_t(direct_field_file_fixed_size)) ||
        !writer.write_u64(total) || !writer.write_u64(sidecar_hash) || !writer.write_u64(0))
        return false;
    writer.file_hash_enabled = true;
    if (!writer.write_u64(field.cell) || !writer.write_box(field.bounds) || !writer.write_u32(field.width) ||
        !writer.write_u32(field.height) || !writer.write_u32(uint32_t(planes)) ||
        !writer.write_u32(direct_field_layout_word) || !writer.write_u64(direct_field_file_fixed_size) ||
        !writer.write_u64(data_offset))
        return false;
    for (uint64_t i = 0; i < planes; ++i)
        if (!writer.write_u32(field.planes[i]) || !writer.write_u32(0) || !writer.write_u64(data_offset + plane_bytes * i))
            return false;
    std::vector<uint8_t> block;
    for (uint64_t first = 0; first < values; first += block_values) {
        const uint64_t n = std::min(block_values, values - first);
        block.resize(4 * n);
        for (uint64_t i = 0; i < n; ++i) store_le(block.data() + 4 * i, std::bit_cast<uint32_t>(field.samples[first + i]));
        if (!writer.write_bytes(block.data(), block.size())) return false;
    }
    writer.file_hash_enabled = false;
    if (writer.position() != total || !writer.seek(direct_field_hash_offset) || !writer.write_u64(writer.file_hash))
        return false;
    return output.publish();
}

std::shared_ptr<ViewportDirectField> read_direct_field_file(const std::shared_ptr<ViewportSidecarMapping>& mapping,
                                                            uint64_t sidecar_hash, const ViewportScene& scene) {
    if (!mapping) return {};
    const uint8_t* bytes = mapping->data();
    const uint64_t length = mapping->length();
    if (length < direct_field_file_fixed_size) return {};
    SidecarReader reader{bytes, length, 0};
    uint32_t magic = 0, versions = 0, mark = 0, fixed = 0;
    uint64_t total = 0, bound_to = 0, hash = 0;
    sidecar_read_u32(reader, magic);
    sidecar_read_u32(reader, versions);
    sidecar_read_u32(reader, mark);
    sidecar_read_u32(reader, fixed);
    sidecar_read_u64(reader, total);
    sidecar_read_u64(reader, bound_to);
    sidecar_read_u64(reader, hash);
    if (magic != load_le<uint32_t>(direct_field_magic.data()) || versions != 0x00010001u ||
        mark != sidecar_byte_order_mark || fixed != direct_field_file_fixed_size || total != length ||
        bound_to != sidecar_hash)
        return {};

    uint64_t cell = 0, table_offset = 0, data_offset = 0;
    Box2i bounds;
    uint32_t width = 0, height = 0, planes = 0, layout_word = 0;
    // The fixed part is all there (the length was checked), so these reads cannot fail.
    sidecar_read_u64(reader, cell);
    sidecar_read_box(reader, bounds);
    sidecar_read_u32(reader, width);
    sidecar_read_u32(reader, height);
    sidecar_read_u32(reader, planes);
    sidecar_read_u32(reader, layout_word);
    sidecar_read_u64(reader, table_offset);
    sidecar_read_u64(reader, data_offset);
    if (cell != scene.top_cell || layout_word != direct_field_layout_word || table_offset != direct_field_file_fixed_size ||
        data_offset != data_offset_for(planes))
        return {};
    const uint64_t values = uint64_t(width) * height * planes;  // at most 2560 · 2560 · 2^32 once checked below
    if (planes < 1 || width < 1 || width > viewport_direct_field_max_side || height < 1 ||
        height > viewport_direct_field_max_side || planes > scene.layers.size() ||
        values > viewport_direct_field_max_samples || data_offset + 4 * values != length)
        return {};

    ViewportDirectFieldLayout layout;
    if (!direct_field_layout(scene, layout) || layout.bounds != bounds || layout.width != width ||
        layout.height != height || layout.planes.size() != planes)
        return {};
    const uint64_t plane_bytes = 4 * uint64_t(width) * height;
    for (uint64_t i = 0; i < planes; ++i) {
        uint32_t layer = 0, zero = 0;
        uint64_t offset = 0;
        if (!sidecar_read_u32(reader, layer) || !sidecar_read_u32(reader, zero) || !sidecar_read_u64(reader, offset) ||
            layer != layout.planes[i] || zero != 0 || offset != data_offset + plane_bytes * i)
            return {};
    }
    // The file's hash (bytes 40 to the end) is checked last, with the samples in the same pass: the
    // hash is bound by the latency of its multiply, so the sample tests ride along for free. Every
    // test must hold, so their order changes no outcome.
    const uint8_t* samples = bytes + data_offset;
    uint64_t running = fnv1a64(bytes + direct_field_hashed_from, data_offset - direct_field_hashed_from);
    bool samples_valid = true;
    for (uint64_t i = 0; i < values; ++i) {
        const uint8_t* sample = samples + 4 * i;
        running = fnv1a64(sample, 4, running);
        const float value = std::bit_cast<float>(load_le<uint32_t>(sample));
        samples_valid &= std::isfinite(value) && value >= 0;
    }
    if (running != hash || !samples_valid) return {};

    auto field = std::make_shared<ViewportDirectField>();
    field->width = width;
    field->height = height;
    field->cell = cell;
    field->bounds = bounds;
    field->planes = std::move(layout.planes);
    field->mapped_samples = samples;
    field->mapping = mapping;
    return field;
}

void ViewportScene::attach_direct_field(const std::string& sidecar_path, uint64_t sidecar_hash) {
    try {
        const std::string path = direct_field_file_path(sidecar_path);
        if (auto mapping = map_viewport_sidecar(path)) {
            if (auto field = read_direct_field_file(mapping, sidecar_hash, *this)) {
                direct_field = std::move(field);
                direct_field_path = path;
                direct_field_cache_hit = true;
                mapping->release_pages();
                return;
            }
        }
        build_direct_field(*this);
        if (!direct_field || !write_direct_field_file(path, sidecar_hash, *direct_field)) return;
        auto mapping = map_viewport_sidecar(path);
        if (!mapping) return;
        auto field = read_direct_field_file(mapping, sidecar_hash, *this);
        if (!field) return;
        direct_field = std::move(field);
        direct_field_path = path;
        direct_field_cache_hit = false;
        mapping->release_pages();
    } catch (const std::exception&) {
        // The field is a cache of what the scene can always compute again; the scene stays usable.
        direct_field_path.clear();
        direct_field_cache_hit = false;
    }
}

}  // namespace tessel
