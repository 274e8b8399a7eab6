// The direct-field file: written through the sidecar's writer, read back only when it matches the scene exactly.
#include "viewport/sidecar/direct_field_file.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <vector>

#include "core/fnv1a.hpp"
#include "viewport/packets/direct_field.hpp"
#include "viewport/sidecar/sidecar_fields.hpp"
#include "viewport/sidecar/sidecar_format.hpp"
#include "viewport/sidecar/sidecar_mapping.hpp"
#include "viewport/sidecar/sidecar_output.hpp"
#include "viewport/sidecar/sidecar_writer.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {

namespace {

// Numbers this process's temporary direct-field files, apart from the sidecars' counter.
std::atomic<uint64_t> direct_field_temporary_counter{0};

constexpr std::array<uint8_t, 4> direct_field_magic{'V', 'E', 'V', 'L'};
// Where the hash field sits: 16 bytes of constants, then the total and the sidecar hash at 8 bytes
// each, give 32. The writer seeks back here, so a change to the header's field order must change
// this too.
constexpr uint64_t direct_field_hash_offset = 32;
// The first byte after the hash field. Writer and reader must both start hashing here, since the
// hash cannot cover itself.
constexpr uint64_t direct_field_hashed_from = 40;
constexpr uint32_t direct_field_layout_word = 1;
constexpr uint64_t plane_entry_size = 16;
// Floats encoded per write, so that a large field is not written value by value.
constexpr uint64_t block_values = 16384;

// The fixed part is 112 bytes, as long as 7 plane entries, so the samples start right after the
// table: 3 planes give 16 * 10 = 160.
uint64_t data_offset_for(uint64_t planes) { return plane_entry_size * (planes + 7); }

// The fixed part of the file, bytes 0 to 111; the file's own hash covers it from byte 40 on.
struct DirectFieldHeader {
    // Length of the whole file in bytes; a file cut short or extended no longer matches it.
    uint64_t total = 0;
    // Ties the file to one sidecar: a field written for another sidecar hash is refused on
    // reading.
    uint64_t sidecar_hash = 0;
    uint64_t hash = 0;
    uint64_t cell = 0;
    Box2i bounds{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 0;
    uint64_t data_offset = 0;
};

// One entry of the plane table.
struct DirectFieldPlane {
    uint32_t layer = 0;
    uint64_t offset = 0;
};

// The header's layout, stated once for sizing, writing and reading; the order of the calls is the
// order in the file. Constants are written out by the encoder and compared by the reader, so they
// need no member in the struct.
template <typename V, SidecarRecordOf<DirectFieldHeader> R>
constexpr void fields(V& v, R& header) {
    v.magic(direct_field_magic);
    v.constant16(1);
    v.constant16(1);
    v.constant32(sidecar_byte_order_mark);
    v.constant32(uint32_t(direct_field_file_fixed_size));
    v.u64(header.total);
    v.u64(header.sidecar_hash);
    v.u64(header.hash);
    v.u64(header.cell);
    v.box(header.bounds);
    v.u32(header.width);
    v.u32(header.height);
    v.u32(header.planes);
    v.constant32(direct_field_layout_word);
    v.constant64(direct_field_file_fixed_size);
    v.u64(header.data_offset);
}

// The zero word fills bytes 4 to 7, which puts the offset at byte 8 and makes the entry 16 bytes.
template <typename V, SidecarRecordOf<DirectFieldPlane> R>
constexpr void fields(V& v, R& plane) {
    v.u32(plane.layer);
    v.constant32(0);
    v.u64(plane.offset);
}

// `fields` is an overloaded template and cannot be passed as an argument itself; this object can,
// and picks the overload by record type.
constexpr auto describe = [](auto& visitor, auto& record) { fields(visitor, record); };
// A field added or widened stops the build here, before the offsets computed from these sizes can
// disagree with the bytes.
static_assert(sidecar_fields_size(DirectFieldHeader{}, describe) == direct_field_file_fixed_size);
static_assert(sidecar_fields_size(DirectFieldPlane{}, describe) == plane_entry_size);

// N must be the record's encoded size, because all N bytes are written whatever the encoder
// filled.
template <typename Record, std::size_t N>
bool write_record(SidecarWriter& writer, const Record& record, std::array<uint8_t, N>& bytes) {
    SidecarFieldWriter encoder(bytes.data(), N);
    fields(encoder, record);
    return writer.write_bytes(bytes.data(), N);
}

// Reads at the cursor and moves it on, so the plane entries can be read one after another straight
// after the header.
template <typename Record>
bool read_record(SidecarReader& cursor, Record& out) {
    SidecarFieldReader reader(cursor);
    fields(reader, out);
    return reader.ok();
}

}  // namespace

// Replaces the extension of the last path component, or appends when there is none. "a/b.x" gives
// "a/b.vevl"; in "a.b/c" the dot belongs to the directory, and in "a/.x" it starts the name, so
// both keep their full text and get the suffix.
std::string direct_field_file_path(const std::string& sidecar_path) {
    const std::size_t slash = sidecar_path.rfind('/');
    const std::size_t dot = sidecar_path.rfind('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? sidecar_path.substr(0, dot) : sidecar_path) + ".vevl";
}

// Writes header, plane table and samples in file order, then goes back to fill in the hash. Every
// failure returns before `publish`.
bool write_direct_field_file(const std::string& path, uint64_t sidecar_hash, const ViewportDirectField& field) {
    const uint64_t planes = field.planes.size();
    uint64_t values = 0, value_bytes = 0, total = 0;
    // Sizes are settled before any output is opened. A field of 100 by 50 with 3 planes must hold
    // 15000 samples; they take 60000 bytes, and with the data offset of 160 the total is 60160.
    if (__builtin_mul_overflow(uint64_t(field.width), uint64_t(field.height), &values) ||
        __builtin_mul_overflow(values, planes, &values) || values != field.samples.size() ||
        __builtin_mul_overflow(values, uint64_t(4), &value_bytes) ||
        __builtin_add_overflow(data_offset_for(planes), value_bytes, &total))
        return false;
    const uint64_t data_offset = data_offset_for(planes);
    // Planes lie back to back: at 100 by 50 each takes 20000 bytes, so three start at 160, 20160
    // and 40160.
    const uint64_t plane_bytes = 4 * uint64_t(field.width) * field.height;

    SidecarOutput output(path, direct_field_temporary_counter);
    if (!output.file()) return false;
    SidecarWriter writer(output.file());
    DirectFieldHeader header;
    header.total = total;
    header.sidecar_hash = sidecar_hash;
    header.cell = field.cell;
    header.bounds = field.bounds;
    header.width = field.width;
    header.height = field.height;
    header.planes = uint32_t(planes);
    header.data_offset = data_offset;
    std::array<uint8_t, direct_field_file_fixed_size> fixed{};
    SidecarFieldWriter encoder(fixed.data(), fixed.size());
    fields(encoder, header);  // the hash is 0 until the end
    // The first 40 bytes go out with hashing off, the rest of the header with it on, which is why
    // the header is not written in one call.
    if (!writer.write_bytes(fixed.data(), direct_field_hashed_from)) return false;
    writer.file_hash_enabled = true;
    if (!writer.write_bytes(fixed.data() + direct_field_hashed_from, fixed.size() - direct_field_hashed_from))
        return false;
    std::array<uint8_t, plane_entry_size> entry{};
    for (uint64_t i = 0; i < planes; ++i)
        if (!write_record(writer, DirectFieldPlane{field.planes[i], data_offset + plane_bytes * i}, entry)) return false;
    std::vector<uint8_t> block;
    // The last block may be shorter: 40000 values go out as 16384, 16384 and 7232.
    for (uint64_t first = 0; first < values; first += block_values) {
        const uint64_t n = std::min(block_values, values - first);
        block.resize(4 * n);
        for (uint64_t i = 0; i < n; ++i) store_le(block.data() + 4 * i, std::bit_cast<uint32_t>(field.samples[first + i]));
        if (!writer.write_bytes(block.data(), block.size())) return false;
    }
    // Hashing stops before the seek so that writing the hash does not change it. The position is
    // compared first, while it still marks the end of the data.
    writer.file_hash_enabled = false;
    if (writer.position() != total || !writer.seek(direct_field_hash_offset) || !writer.write_u64(writer.file_hash))
        return false;
    return output.publish();
}

// Gives a field only when the header, plane table, hash and samples all pass; otherwise null. The
// samples are not copied: the field points into the mapping and shares its ownership.
std::shared_ptr<ViewportDirectField> read_direct_field_file(const std::shared_ptr<ViewportSidecarMapping>& mapping,
                                                            uint64_t sidecar_hash, const ViewportScene& scene) {
    if (!mapping) return {};
    const uint8_t* bytes = mapping->data();
    const uint64_t length = mapping->length();
    if (length < direct_field_file_fixed_size) return {};
    SidecarReader reader{bytes, length, 0};
    DirectFieldHeader header;
    // The fixed part is all there (the length was checked), so only its constants can refuse it.
    if (!read_record(reader, header) || header.total != length || header.sidecar_hash != sidecar_hash) return {};
    const uint64_t width = header.width, height = header.height, planes = header.planes;
    const uint64_t data_offset = header.data_offset;
    if (header.cell != scene.top_cell || data_offset != data_offset_for(planes)) return {};
    const uint64_t values = width * height * planes;  // at most 2560 · 2560 · 2^32 once checked below
    // The sides are tested before `values` is used, since the product may have wrapped for huge
    // sides. The last test makes table and samples fill the file exactly, so the loops below stay
    // inside the mapping.
    if (planes < 1 || width < 1 || width > viewport_direct_field_max_side || height < 1 ||
        height > viewport_direct_field_max_side || planes > scene.layers.size() ||
        values > viewport_direct_field_max_samples || data_offset + 4 * values != length)
        return {};

    ViewportDirectFieldLayout layout;
    // The layout is computed afresh from the scene, so a file whose bounds, size or plane count
    // differ from what this scene yields is refused.
    if (!direct_field_layout(scene, layout) || layout.bounds != header.bounds || layout.width != width ||
        layout.height != height || layout.planes.size() != planes)
        return {};
    const uint64_t plane_bytes = 4 * width * height;
    for (uint64_t i = 0; i < planes; ++i) {
        DirectFieldPlane plane;
        if (!read_record(reader, plane) || plane.layer != layout.planes[i] || plane.offset != data_offset + plane_bytes * i)
            return {};
    }
    // The file's hash (bytes 40 to the end) is checked last, with the samples in the same pass: the
    // hash is bound by the latency of its multiply, so the sample tests ride along for free. Every
    // test must hold, so their order changes no outcome.
    const uint8_t* samples = bytes + data_offset;
    // FNV-1a takes one byte at a time, so hashing the header rest and table first and then each
    // sample in steps of 4 gives the same value as the writer's blocks.
    uint64_t running = fnv1a64(bytes + direct_field_hashed_from, data_offset - direct_field_hashed_from);
    bool samples_valid = true;
    for (uint64_t i = 0; i < values; ++i) {
        const uint8_t* sample = samples + 4 * i;
        running = fnv1a64(sample, 4, running);
        const float value = std::bit_cast<float>(load_le<uint32_t>(sample));
        // NaN and infinities fail the first test, negative values the second; -0.0 passes.
        samples_valid &= std::isfinite(value) && value >= 0;
    }
    if (running != header.hash || !samples_valid) return {};

    auto field = std::make_shared<ViewportDirectField>();
    field->width = header.width;
    field->height = header.height;
    field->cell = header.cell;
    field->bounds = header.bounds;
    field->planes = std::move(layout.planes);
    field->mapped_samples = samples;
    field->mapping = mapping;
    return field;
}

// Uses the file when it matches; otherwise builds the field, writes it and reads it back, so that
// the mapped copy replaces the built one. When writing, mapping or reading back fails, the built
// field stays in use and no path is set here.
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
        // False although the field now comes from the file, because this call had to build it.
        direct_field_cache_hit = false;
        mapping->release_pages();
    } catch (const std::exception&) {
        // The field is a cache of what the scene can always compute again; the scene stays usable.
        direct_field_path.clear();
        // `direct_field` is left alone, so a field already built survives an exception thrown
        // while writing it.
        direct_field_cache_hit = false;
    }
}

}  // namespace tessel
