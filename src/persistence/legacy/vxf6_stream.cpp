// Legacy vxf streams: opening (header, grid and tolerance, the two tables, the stream's own base
// part), text forms, closing and the names the tables list.
#include "persistence/legacy/vxf6_stream.hpp"

#include <algorithm>
#include <cstring>

#include "core/byte_order.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/vxf_primitives.hpp"

namespace tessel {

namespace {

// Checks the header of an older vxf file, lists its two tables by location and answers questions
// about the names in them. The constructors that obtain an input pass it to `begin_stream`, which
// fills `objects_` with entries that hold no object yet and keeps the table rows beside them in
// file order. The name queries then join rows to entries through the location. Opening loads no
// component or technology record; a failed check goes into `errors` and leaves the tables empty.
constexpr uint64_t header_size = VxfStream::header_size;
// The smallest grid the configuration accepts.
constexpr int64_t min_grid = 4;

}  // namespace

Vxf6Stream::Vxf6Stream(std::unique_ptr<ByteReader> input, ErrorHandler& errors)
    : Vxf6Stream(std::move(input), read_mode, errors) {}

Vxf6Stream::Vxf6Stream(std::unique_ptr<ByteReader> input, int32_t mode, ErrorHandler& errors)
    : AbstractVxfStream(mode) {
    input_ = std::move(input);
    // `begin_stream` works on `input_`, so the reader has to be moved in before this call.
    begin_stream(errors);
}

Vxf6Stream::Vxf6Stream(const std::string& path, int32_t mode, ErrorHandler& errors) : AbstractVxfStream(mode) {
    auto file = std::make_unique<FileSource>(path, "vxf file " + path);
    if (!file->is_open()) {
        errors.error("Unable to open '" + path + "'.");
        // `input_` stays null here, which `bytes_left` answers with 0 and `close` passes over
        // without an error.
        return;
    }
    input_ = std::make_unique<ByteReader>(std::move(file));
    begin_stream(errors);
}

Vxf6Stream::~Vxf6Stream() = default;

// Each failed check reports one error and returns. Grid and tolerance then keep their defaults,
// though `size_` and `version` may already be set.
void Vxf6Stream::begin_stream(ErrorHandler& errors) {
    if (!input_ || mode != read_mode) return;
    ByteReader& in = *input_;
    const std::optional<uint64_t> length = in.size();
    in.seek(0);
    // A source that cannot tell its length is refused like one too short for the header.
    if (!length || *length < header_size) {
        errors.error("Invalid header size for vxf stream.");
        return;
    }
    size_ = *length;
    uint8_t header[header_size] = {};
    in.read(header, sizeof header);
    version = load_le<uint16_t>(header + 8);
    if (std::memcmp(header, vxf_identifier, sizeof vxf_identifier) != 0) {
        errors.error("Invalid identifier in vxf stream header.");
        return;
    }
    if (version == 0) {
        errors.error("This vxf file was created with a beta version of veltrix and it is not supported by this release.");
        return;
    }
    if (version >= 7) {
        errors.error("This vxf file is not supported by this deprecated function.");
        return;
    }
    // The header repeats the length of the whole file, so data that was cut short or extended is
    // refused before any table is read.
    if (load_le<uint64_t>(header + 10) != size_) {
        errors.error("Invalid vxf stream size.");
        return;
    }
    // Both values follow the fixed header directly, where the read above left the position. A
    // stored grid of 1 becomes 4 below, while the tolerance has no lower bound.
    const uint64_t stored_grid = read_vxf6_varint(in);
    const uint64_t stored_tolerance = read_vxf6_varint(in);
    if (!in) {
        errors.error("Unable to read header from vxf stream.");
        return;
    }
    // An unsigned legacy integer holds at most 63 bits, so both fit a length.
    grid = std::max(static_cast<int64_t>(stored_grid), min_grid);
    tolerance = static_cast<int64_t>(stored_tolerance);

    // From here on a damaged table shows up as failed loads, not as an error of opening.
    in.seek(std::min(load_le<uint64_t>(header + 18), size_));
    // The count comes from the file and may be far too large; the loop also ends once the input
    // fails, so it is not used to reserve memory.
    const uint64_t component_count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < component_count && in; ++i) {
        const uint64_t location = read_vxf6_varint(in);
        const bool explicit_flag = in.get() > 0;
        std::string name = read_vxf6_string(in);
        // A row cut off by the end of the data must not enter either table.
        if (!in) break;
        // The first row of a location fixes its entry. With rows "A" and "B" both at 500, the
        // entry keeps "A" and both rows are kept. The name is copied here because the next
        // statement moves it away.
        objects_.try_emplace(location, Vxf6ObjectEntry{nullptr, nullptr, nullptr, LegacyKind::component,
                                                       explicit_flag, name, std::string()});
        component_rows_.emplace_back(std::move(name), location);
    }
    const uint64_t technology_count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < technology_count && in; ++i) {
        const uint64_t location = read_vxf6_varint(in);
        const bool explicit_flag = in.get() > 0;
        std::string name = read_vxf6_string(in);
        std::string technology_version = read_vxf6_string(in);
        if (!in) break;
        // Both tables share one map, so a location the component table has already listed keeps
        // its component entry.
        objects_.try_emplace(location, Vxf6ObjectEntry{nullptr, nullptr, nullptr, LegacyKind::technology,
                                                       explicit_flag, name, technology_version});
        technology_rows_.emplace_back(std::move(name), std::move(technology_version), location);
    }
    // The stream's own base part comes right after the technology table, so both tables must be
    // read through first.
    read_vxf6_base(*this, in, version);
}

std::string Vxf6Stream::to_string(bool repr) const {
    const char* letter = mode == read_mode ? "r" : mode == write_mode ? "w" : "";
    const char* word = mode == read_mode ? "read" : mode == write_mode ? "write" : "";
    if (repr) return std::string("VxfStream(..., '") + letter + "')";
    return std::string("VxfStream in ") + word + " mode";
}

void Vxf6Stream::close(ErrorHandler& errors) {
    // A second call returns here, so a failed input is reported once at most.
    if (closed) return;
    closed = true;
    if (input_ && input_->failed()) errors.error("File I/O error.");
}

std::set<std::string> Vxf6Stream::component_names(bool only_explicit, ErrorHandler&) {
    std::set<std::string> names;
    for (const auto& [name, location] : component_rows_) {
        auto entry = objects_.find(location);
        if (entry == objects_.end() || (only_explicit && !entry->second.explicit_flag)) continue;
        // The name comes from the entry, not the row: rows "A" and "B" at one location yield "A"
        // twice, which the set holds once.
        names.insert(entry->second.name);
    }
    return names;
}

std::set<std::pair<std::string, std::string>> Vxf6Stream::technology_names(bool only_explicit, ErrorHandler&) {
    std::set<std::pair<std::string, std::string>> names;
    for (const auto& [name, technology_version, location] : technology_rows_) {
        auto entry = objects_.find(location);
        if (entry == objects_.end() || (only_explicit && !entry->second.explicit_flag)) continue;
        // Names pair with versions, so two versions of one technology are listed separately.
        names.emplace(entry->second.name, entry->second.version);
    }
    return names;
}

ByteReader& Vxf6Stream::input() { return *input_; }

uint64_t Vxf6Stream::bytes_left() {
    if (!input_ || !*input_) return 0;
    const uint64_t position = input_->position();
    // The comparison comes first because an unsigned difference would wrap to a huge count if the
    // position were past the end.
    return position >= size_ ? 0 : size_ - position;
}

const std::vector<VirtualConnection>* Vxf6Stream::reference_connections(const Reference& reference) const {
    // The key is the address of the reference, so an equal copy of it finds nothing.
    auto found = reference_connections_.find(&reference);
    return found == reference_connections_.end() ? nullptr : &found->second;
}

}  // namespace tessel
