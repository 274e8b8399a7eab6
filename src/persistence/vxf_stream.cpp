// vxf streams: header, trailer, object records by location, and closing.
#include "persistence/vxf_stream.hpp"

#include <cassert>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/byte_order.hpp"
#include "core/properties.hpp"
#include "core/store_type.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/config_record.hpp"
#include "persistence/vxf_messages.hpp"

namespace tessel {

namespace {

// Highest kind in the trailer's version table, which covers kinds 1 to 36. A reader accepts a
// shorter table and refuses a longer one.
constexpr uint8_t kind_count = 36;

std::string hex(uint64_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

std::string object_name(const char* name) { return name ? name : "Object"; }

}  // namespace

// --- AbstractVxfStream ------------------------------------------------------------------------

AbstractVxfStream::AbstractVxfStream(int32_t mode) : BaseType(StoreType::Store), mode(mode) {}

AbstractVxfStream::~AbstractVxfStream() = default;

// --- construction -------------------------------------------------------------------------------

VxfStream::VxfStream(std::shared_ptr<std::iostream> stream, int32_t mode, ErrorHandler& errors)
    : AbstractVxfStream(mode), stream_(std::move(stream)) {
    // Bytes are read through a byte reader; a byte stream here is only ever written.
    assert(mode == write_mode);
    begin_stream(errors);
}

VxfStream::VxfStream(std::unique_ptr<ByteReader> input, ErrorHandler& errors) : AbstractVxfStream(read_mode) {
    input_ = std::move(input);
    begin_stream(errors);
}

// A file that does not open leaves both stream_ and input_ empty, which is how the test below
// recognizes failure in either mode. When writing, the bytes go to an AtomicFile, and close
// decides whether they are committed or dropped.
VxfStream::VxfStream(const std::string& path, int32_t mode, ErrorHandler& errors)
    : AbstractVxfStream(mode), file(path) {
    if (mode == read_mode) {
        auto file = std::make_unique<FileSource>(path, "vxf file " + path);
        if (file->is_open()) input_ = std::make_unique<ByteReader>(std::move(file));
    } else {
        file_ = std::make_unique<AtomicFile>(path);
        if (file_->ok()) stream_ = file_->stream();
    }
    if (!stream_ && !input_) {
        errors.error("Unable to open '" + path + "'.");
        return;
    }
    begin_stream(errors);
}

// Errors met while closing are lost here. A caller that needs them calls close itself first, after
// which this call does nothing.
VxfStream::~VxfStream() {
    ErrorHandler ignored;
    close(ignored);
}

// Starts either mode. A writer puts down a header whose identifier fills bytes 0 to 7 and version
// bytes 8 and 9; the total size at 10 and the trailer location at 18 stay zero until write_trailer
// knows them. A reader checks the header and loads the tables at once.
void VxfStream::begin_stream(ErrorHandler& errors) {
    type_versions_.fill(0);
    if (mode != read_mode) {
        if (!stream_) return;
        char header[header_size] = {};
        std::memcpy(header, vxf_identifier, sizeof vxf_identifier);
        store_le(header + 8, current_version);
        stream_->write(header, sizeof header);
        if (!*stream_) errors.error("Unable to write header to vxf stream.");
        return;
    }
    if (input_) read_header_and_trailer(errors);
}

// Checks run from the outside in: length, identifier, version, stored size, trailer location, then
// the tables. Each failure reports one error and returns, leaving the stream without the parts not
// yet read.
void VxfStream::read_header_and_trailer(ErrorHandler& errors) {
    ByteReader& in = *input_;
    const std::optional<uint64_t> length = in.size();
    if (!length || *length < header_size) {
        errors.error("Invalid header size for vxf stream.");
        return;
    }
    size_ = *length;
    uint8_t header[header_size];
    if (!in.seek(0) || !in.read(header, sizeof header)) {
        errors.error("Unable to read header from vxf stream.");
        return;
    }
    version = load_le<uint16_t>(header + 8);
    if (std::memcmp(header, vxf_identifier, sizeof vxf_identifier) != 0) {
        errors.error("Invalid identifier in vxf stream header.");
        return;
    }
    if (version == 0) {
        errors.error("This vxf file was created with a beta version of veltrix and it is not supported by this release.");
        return;
    }
    if (version < current_version) {
        errors.error("This vxf file does not support this function.");
        return;
    }
    if (version > current_version) {
        errors.error("This vxf file was created with a more recent version of veltrix and cannot be loaded in this version.");
        return;
    }
    // The stored size must match the real one exactly, so a file cut short or extended is refused
    // before any location in it is used.
    if (load_le<uint64_t>(header + 10) != size_) {
        errors.error("Invalid vxf stream size.");
        return;
    }
    uint64_t trailer = load_le<uint64_t>(header + 18);
    // Content written with full turned off stores 0 as its trailer location and is therefore
    // refused here.
    if (trailer < header_size || trailer >= size_) {
        errors.error("Unable to read header from vxf stream.");
        return;
    }
    in.seek(trailer);
    uint64_t properties_location = read_varint(in);
    int n = in.get();
    if (!in) {
        errors.error("Unable to read header from vxf stream.");
        return;
    }
    if (n > kind_count) {
        errors.error("Invalid type version table size: corrupted or invalid file.");
        return;
    }
    // Kinds beyond a shorter table keep the version 0 set by begin_stream.
    for (int kind = 1; kind <= n; ++kind) type_versions_[kind] = static_cast<uint8_t>(in.get());

    // Counts are bounded by the bytes left: each entry takes at least two bytes.
    ErrorHandler trailer_errors;
    uint64_t entries = 0;
    if (read_count(entries, 2, trailer_errors)) {
        for (uint64_t i = 0; i < entries && in; ++i) {
            uint64_t location = read_varint(in);
            auto kind = static_cast<uint8_t>(in.get());
            // An entry without an object means that the record is known but not loaded yet.
            // Objects are filled in on demand, by finish_record.
            cache_[location] = CacheEntry{nullptr, kind};
        }
    }
    uint64_t explicit_count = 0;
    if (in && read_count(explicit_count, 2, trailer_errors)) {
        for (uint64_t i = 0; i < explicit_count && in; ++i) {
            uint64_t location = read_varint(in);
            auto kind = static_cast<uint8_t>(in.get());
            explicit_list_.emplace_back(location, kind);
        }
    }
    if (in) read_text(configuration, trailer_errors);
    // Details gathered in trailer_errors are replaced by this single message, whichever table was
    // damaged.
    if (!in || trailer_errors.has_error()) {
        errors.error("Unable to read header from vxf stream.");
        return;
    }
    // This has to come after the tables: find_record resolves a location through cache_, and the
    // record's version is checked against type_versions_.
    properties = read_object<Properties>(properties_location, false, nullptr, errors);
    if (!in) errors.error("Unable to read header from vxf stream.");
}

// --- text forms ---------------------------------------------------------------------------------

std::string VxfStream::to_string(bool repr) const {
    const char* word = mode == read_mode ? "r" : mode == write_mode ? "w" : "";
    if (repr) return std::string("VxfStream(..., '") + word + "')";
    const char* long_word = mode == read_mode ? "read" : mode == write_mode ? "write" : "";
    return std::string("VxfStream in ") + long_word + " mode";
}

// --- record framing -------------------------------------------------------------------------

void VxfStream::write_record_header(std::ostream& out, const std::shared_ptr<BaseType>& object, uint8_t record_version,
                                    ErrorHandler& errors) {
    // The kind byte comes first, then the location of the object's properties when full is set;
    // the caller appends the body. The version does not go into the record but into the table that
    // write_trailer stores once per kind.
    auto kind = static_cast<uint8_t>(object->store_type);
    if (kind < type_versions_.size()) type_versions_[kind] = record_version;
    out.put(static_cast<char>(kind));
    if (full) write_varint(out, write_object(object->properties, false, errors));
}

// Counterpart of write_record_header, leaving the input at the body. Properties that fail to load
// still give true, with their error reported; a caller that must not go on without them uses
// read_checked_record_header.
bool VxfStream::read_record_header(uint8_t expected_kind, uint8_t record_version,
                                   std::shared_ptr<Properties>& object_properties, ErrorHandler& errors) {
    ByteReader& in = input();
    int stored = in.get();
    if (!in) {
        errors.error(vxf_messages::truncated);
        return false;
    }
    auto kind = static_cast<uint8_t>(stored);
    // Records of an older version than the caller's are accepted as well, so a reader that raises
    // its record_version has to handle the earlier layouts.
    if (kind == expected_kind && record_version >= stored_version(expected_kind)) {
        uint64_t location = read_varint(in);
        if (!in) {
            errors.error(vxf_messages::truncated);
            return false;
        }
        object_properties = read_object<Properties>(location, false, nullptr, errors);
        return true;
    }
    errors.error("Expected type '" + std::string(store_type_name(expected_kind)) + " <= " +
                 std::to_string(record_version) + "' , found '" + std::string(store_type_name(kind)) + " == " +
                 std::to_string(stored_version(kind)) + "'.");
    return false;
}

bool VxfStream::read_checked_record_header(uint8_t expected_kind, uint8_t record_version,
                                           std::shared_ptr<Properties>& object_properties, ErrorHandler& errors) {
    // An error already in the handler would hide a new one, so in that case only the result of the
    // header itself counts.
    const bool had_error = errors.has_error();
    if (!read_record_header(expected_kind, record_version, object_properties, errors)) return false;
    return had_error || !errors.has_error();
}

// Leaves the byte unread, so that read_record_header can still check it. The result is 0 at the
// end of the input.
uint8_t VxfStream::peek_kind() {
    const int next = input().peek();
    return next < 0 ? 0 : static_cast<uint8_t>(next);
}

// --- writing objects ------------------------------------------------------------------------

uint64_t VxfStream::write_record(const std::shared_ptr<BaseType>& object, bool explicit_write, ErrorHandler& errors,
                                 const std::function<void(std::ostream&)>& body) {
    // Location 0 stands for "no object" in references. No record can have it, since the header
    // occupies the start of the stream.
    if (!object || !stream_) return 0;
    object->ensure_id();
    auto kind = static_cast<uint8_t>(object->store_type);
    // The entry goes in before the body runs, with location 0 as the mark of a record in progress.
    // An object already written is not stored again; its known location is returned, so shared
    // references stay shared.
    auto [entry, inserted] = written_.try_emplace(object->identity());
    if (!inserted) {
        if (entry->second.location == 0) {
            // The object is still being assembled: it refers back to itself. Writing the
            // reference as "no object" would save a file that cannot be loaded again.
            errors.error("Unable to write '" + std::string(store_type_name(kind)) +
                         "': the object refers back to itself through a cycle of references.");
            return 0;
        }
        // An object first written as a mere reference can be asked for explicitly later. It then
        // joins the explicit list, once, without a second record.
        if (explicit_write) {
            bool listed = false;
            for (const auto& item : explicit_list_) listed = listed || item.first == entry->second.location;
            if (!listed) explicit_list_.emplace_back(entry->second.location, entry->second.kind);
        }
        return entry->second.location;
    }
    // On the heap: records nest once per hierarchy level, and a string stream on the stack of each
    // would take a large part of a thread's stack under the sanitizers.
    auto buffer = std::make_unique<std::ostringstream>(std::ios::binary);
    // Objects that the body refers to are appended to stream_ while it runs, so this record is
    // collected apart to stay in one piece. If A refers to B, the record of B is in the stream
    // first and A's bytes hold its location.
    body(*buffer);
    // Body writers may run Python code, which may have closed the stream meanwhile.
    if (!stream_) return 0;
    std::string bytes = std::move(*buffer).str();
    // The location is the offset of the record's first byte, so the position must be at the end
    // before it is taken.
    stream_->seekp(0, std::ios::end);
    auto location = static_cast<uint64_t>(stream_->tellp());
    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The map may have grown while the body wrote its references; look the entry up again.
    written_[object->identity()] = WrittenEntry{location, kind};
    if (explicit_write) explicit_list_.emplace_back(location, kind);
    return location;
}

// --- reading objects ------------------------------------------------------------------------

VxfStream::Lookup VxfStream::find_record(uint64_t location, bool required, const char* name,
                                         std::shared_ptr<BaseType>& cached, uint8_t& listed_kind,
                                         ErrorHandler& errors) {
    // An optional reference of 0 returns failed without an error. The caller tells a missing
    // object from a damaged one by the handler.
    if (location == 0) {
        if (required) errors.error(object_name(name) + " required, but no location provided. Invalid vxf file.");
        return Lookup::failed;
    }
    // Only locations listed in the trailer are followed, so a damaged reference cannot start
    // reading in the middle of some other record.
    auto it = cache_.find(location);
    if (it == cache_.end()) {
        errors.error(object_name(name) + " not found in data: unknown location 0x" + hex(location));
        return Lookup::failed;
    }
    // Two references to one location receive the same object, which restores the sharing that the
    // writer had.
    if (it->second.object) {
        cached = it->second.object;
        return Lookup::cached;
    }
    // Kind 0 marks a record whose reading has begun. Meeting it again means the record leads back
    // to itself, and following it would recurse without end.
    if (it->second.kind == 0) {
        errors.error(object_name(name) + " at 0x" + hex(location) + " is self-referencing. Invalid file.");
        return Lookup::failed;
    }
    if (location >= size_) {
        errors.error(object_name(name) + " at 0x" + hex(location) + " lies outside the data. " +
                     vxf_messages::corrupted_suffix);
        return Lookup::failed;
    }
    // The listed kind is handed to the caller before the mark overwrites it, because finish_record
    // may have to put it back.
    listed_kind = it->second.kind;
    it->second.kind = 0;
    return Lookup::read_now;
}

void VxfStream::report_other_kind(uint64_t location, const char* name, const BaseType& found, ErrorHandler& errors) {
    errors.error(object_name(name) + " at 0x" + hex(location) + " is a '" +
                 std::string(store_type_name(static_cast<uint8_t>(found.store_type))) + "' record. " +
                 vxf_messages::corrupted_suffix);
}

// Reading a referenced record interrupts the one that refers to it. The position, failure state
// and description of the outer record are saved before the seek, and scopes nest as deeply as the
// references do.
VxfStream::RecordScope::RecordScope(VxfStream& stream, uint64_t location, const char* name, uint8_t kind)
    : stream_(stream), saved_(stream.input().position()), failed_before_(stream.input().failed()),
      outer_(stream.reading_) {
    stream_.input().seek(location);
    ++stream_.reading_depth_;
    stream_.reading_ = {name, kind, location, 1};
}

// Returns whether the record was read without running out of input, then takes the reader back to
// the outer record. The state is sampled before it is cleared; a failure inside this record does
// not carry over, but one that existed before the scope is set again.
bool VxfStream::RecordScope::finish() {
    ByteReader& in = stream_.input();
    const bool good = !in.failed();
    in.clear();
    in.seek(saved_);
    if (failed_before_) in.fail();
    finished_ = true;
    return good;
}

// Covers the paths that leave without calling finish, so the outer record resumes at its own
// position there too.
VxfStream::RecordScope::~RecordScope() {
    if (!finished_) finish();
    --stream_.reading_depth_;
    stream_.reading_ = outer_;
}

// A failure unwinds from the innermost record outwards, each one shallower than the last, so the
// innermost is kept; a later failure at its depth or deeper is a new one, and a record read whole
// around it ends it. Properties without entries read as no object without failing.
void VxfStream::note_record(bool read, const char* name, uint8_t kind, uint64_t location) {
    // Depths start at 1, which leaves 0 to mean that no failure is kept.
    const std::size_t depth = reading_depth_ + 1;
    if (!read && kind == static_cast<uint8_t>(StoreType::Properties)) return;
    if (read) {
        // A record read whole at depth 2 drops a failure kept from depth 2 or 3, but one from
        // depth 1 stays.
        if (failed_record_.depth >= depth) failed_record_ = {};
        return;
    }
    // With a failure kept from depth 3, the reports from depths 2 and 1 change nothing, while
    // another at depth 3 replaces it. The name is copied into a string, so it does not depend on
    // the caller's pointer later.
    if (failed_record_.depth == 0 || depth >= failed_record_.depth) {
        failed_record_ = {name ? std::optional<std::string>(name) : std::nullopt, kind, location, depth};
    }
}

namespace {

std::string record_text(const char* name, uint8_t kind, uint64_t location) {
    const std::string text = name ? name : std::string(store_type_name(kind));
    return (text.empty() ? std::string("Object") : text) + " at 0x" + hex(location);
}

}  // namespace

std::string VxfStream::failed_record() const {
    if (failed_record_.depth == 0) return {};
    const char* name = failed_record_.name ? failed_record_.name->c_str() : nullptr;
    return record_text(name, failed_record_.kind, failed_record_.location);
}

std::string VxfStream::reading_record() const {
    if (reading_.depth == 0) return {};
    return record_text(reading_.name, reading_.kind, reading_.location);
}

// Settles the cache entry that find_record marked with kind 0. The input is judged first: an
// object built from a record that ended early is not cached, and its entry keeps the mark.
bool VxfStream::finish_record(uint64_t location, uint8_t listed_kind, bool input_good, bool error_before,
                              const std::shared_ptr<BaseType>& object, const char* name, ErrorHandler& errors) {
    if (!input_good) {
        errors.error(object_name(name) + " at 0x" + hex(location) + " ends before its data. " +
                     vxf_messages::corrupted_suffix);
        return false;
    }
    // A loaded object is cached under its own kind. Without an object, the listed kind returns if
    // no error was reported, or if an earlier error makes that impossible to tell, so the record
    // can be looked up again. A new error leaves the mark in place.
    if (object)
        cache_[location] = CacheEntry{object, static_cast<uint8_t>(object->store_type)};
    else if (error_before || !errors.has_error())
        cache_[location].kind = listed_kind;
    return true;
}

// Gives 0 both for an unlisted location and for a record still being read.
uint8_t VxfStream::recorded_kind(uint64_t location) const {
    auto it = cache_.find(location);
    if (it == cache_.end()) return 0;
    return it->second.object ? static_cast<uint8_t>(it->second.object->store_type) : it->second.kind;
}

// --- reading helpers --------------------------------------------------------------------------

ByteReader& VxfStream::input() { return *input_; }

uint64_t VxfStream::bytes_left() {
    const ByteReader& in = input();
    if (!in) return 0;
    const uint64_t position = in.position();
    // The comparison guards the unsigned subtraction, which would wrap to a huge number for a
    // position past the end.
    return position >= size_ ? 0 : size_ - position;
}

// Reads a count and refuses one that the remaining bytes cannot hold, so callers can size
// containers from it. A minimum of 0 turns the bound off, and the caller then needs a limit of its
// own, as the time series reader has for series without keys.
bool VxfStream::read_count(uint64_t& count, uint64_t min_item_bytes, ErrorHandler& errors) {
    count = read_varint(input());
    if (!input()) {
        errors.error(vxf_messages::truncated);
        return false;
    }
    // Dividing avoids the overflow that multiplying a damaged count could cause. With 100 bytes
    // left and 16 per item, 6 passes and 7 is refused.
    if (min_item_bytes > 0 && count > bytes_left() / min_item_bytes) {
        errors.error(vxf_messages::count_too_large);
        count = 0;
        return false;
    }
    return true;
}

bool VxfStream::read_text(std::string& text, ErrorHandler& errors) {
    // Only the low 32 bits are used, the range of lengths that write_vxf_string can produce.
    uint64_t length = read_varint(input()) & 0xFFFFFFFFull;
    if (!input()) {
        errors.error(vxf_messages::truncated);
        return false;
    }
    if (length > bytes_left()) {
        errors.error(vxf_messages::count_too_large);
        return false;
    }
    if (!input().read_bytes(text, length)) {
        errors.error(vxf_messages::truncated);
        return false;
    }
    return true;
}

// Lets a caller read several values in a row and test once, before using them.
bool VxfStream::check_input(ErrorHandler& errors) {
    if (input()) return true;
    errors.error(vxf_messages::truncated);
    return false;
}

// Loaded objects report their own kind and the others the listed one; a record being read appears
// with kind 0.
std::vector<std::pair<uint64_t, uint8_t>> VxfStream::object_table() const {
    std::vector<std::pair<uint64_t, uint8_t>> table;
    table.reserve(cache_.size());
    for (const auto& [location, entry] : cache_)
        table.emplace_back(location, entry.object ? static_cast<uint8_t>(entry.object->store_type) : entry.kind);
    return table;
}

// Replaces the input and size_ together, because bytes_left compares a position in one with the
// other. A replacement of unknown size counts as 0 bytes, so read_count then refuses every count
// above 0 that has a minimum item size.
VxfStream::InputSwap::InputSwap(VxfStream& stream, std::unique_ptr<ByteReader> replacement)
    : stream_(stream), saved_(std::move(stream.input_)), saved_size_(stream.size_) {
    stream_.size_ = replacement->size().value_or(0);
    stream_.input_ = std::move(replacement);
}

VxfStream::InputSwap::~InputSwap() {
    stream_.input_ = std::move(saved_);
    stream_.size_ = saved_size_;
}

// --- closing ----------------------------------------------------------------------------------

void VxfStream::write_trailer(ErrorHandler& errors) {
    // Finishes the stream in the order that read_header_and_trailer expects: properties location,
    // version table, all records, explicit records, configuration. The header's sizes are filled
    // in last, as they are known only then.
    std::iostream& out = *stream_;
    uint64_t trailer = 0;
    if (include_config) write_vxf_config(configuration, *this, errors);
    if (full) {
        // Writing the properties can append a record and add to written_, so it must precede both
        // the trailer position and the table of records.
        uint64_t properties_location = write_object(properties, false, errors);
        out.seekp(0, std::ios::end);
        trailer = static_cast<uint64_t>(out.tellp());
        write_varint(out, properties_location);
        out.put(static_cast<char>(kind_count));
        for (int kind = 1; kind <= kind_count; ++kind) out.put(static_cast<char>(type_versions_[kind]));
        write_varint(out, written_.size());
        for (const auto& [id, entry] : written_) {
            write_varint(out, entry.location);
            out.put(static_cast<char>(entry.kind));
        }
        write_varint(out, explicit_list_.size());
        for (const auto& [location, kind] : explicit_list_) {
            write_varint(out, location);
            out.put(static_cast<char>(kind));
        }
    }
    out.seekp(0, std::ios::end);
    if (include_config) write_vxf_string(out, configuration);
    // Taken after the configuration text, so the total covers everything in the stream.
    auto total = static_cast<uint64_t>(out.tellp());
    char sizes[16];
    store_le(sizes, total);
    store_le(sizes + 8, trailer);
    // Byte 10 is where the header left room for the two sizes. The trailer location stays 0 when
    // full is off.
    out.seekp(10);
    out.write(sizes, sizeof sizes);
    out.flush();
}

void VxfStream::close(ErrorHandler& errors) {
    if (closed) return;
    // Set before any work, so that a second call, such as the destructor's, cannot write another
    // trailer.
    closed = true;
    if (mode == write_mode && stream_) {
        bool failed_before = !*stream_;
        // A stream that has already failed gets no trailer and goes straight to the abort below.
        if (!failed_before) write_trailer(errors);
        if (failed_before || !*stream_) {
            errors.error("File I/O error.");
            if (file_) file_->abort();
        } else if (file_) {
            // A design whose writing reported an error does not replace the file it was meant for.
            if (errors.has_error())
                file_->abort();
            else if (!file_->commit())
                errors.error("File I/O error.");
        }
    }
    // Dropping the stream pointers makes a later write_record return 0. Objects already handed out
    // live on through their own shared pointers.
    written_.clear();
    cache_.clear();
    explicit_list_.clear();
    stream_.reset();
    input_.reset();
    file_.reset();
}

// --- free functions ----------------------------------------------------------------------------

std::string vxf_content_bytes(const std::function<void(VxfStream&)>& write, bool include_config,
                              ErrorHandler& errors) {
    // The buffer is shared with the stream, so its bytes outlive the close that releases the
    // stream's pointer.
    auto bytes = std::make_shared<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    {
        VxfStream stream(bytes, VxfStream::write_mode, errors);
        // Must be set before the first write: without full, record headers omit the properties
        // location and the trailer tables are left out.
        stream.full = false;
        stream.include_config = include_config;
        write(stream);
        // Closing here rather than in the destructor passes its errors to the caller and fills in
        // the sizes before the bytes are taken.
        stream.close(errors);
    }
    return bytes->str();
}

// Picks the reader from the version in the header. After the probe a stream is returned even if
// its constructor reported an error, so callers check the handler as well as the pointer.
std::shared_ptr<AbstractVxfStream> open_vxf_stream(const std::string& path, ErrorHandler& errors) {
    bool legacy = true;
    {
        FileSource file(path, "vxf file " + path);
        if (!file.is_open()) {
            errors.error("Unable to open '" + path + "'.");
            return nullptr;
        }
        // Bytes 8 and 9 hold the version. A file too short to hold it (or that cannot be read)
        // goes to the legacy reader, which rejects it as the current one would ("Invalid header
        // size for vxf stream.").
        ByteReader probe(file);
        uint8_t start[10] = {};
        // The version is examined only if all 10 bytes arrived. Versions below 7 go to the legacy
        // reader; 7 and above go to VxfStream, which refuses those newer than its own.
        legacy = !probe.read(start, sizeof start) || load_le<uint16_t>(start + 8) < 7;
    }
    if (legacy) return std::make_shared<Vxf6Stream>(path, AbstractVxfStream::read_mode, errors);
    return std::make_shared<VxfStream>(path, AbstractVxfStream::read_mode, errors);
}

}  // namespace tessel
