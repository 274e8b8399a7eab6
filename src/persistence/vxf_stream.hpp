// vxf streams of format version 7: the file and byte-string container of stored object graphs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ios>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/byte_reader.hpp"
#include "core/error_handler.hpp"
#include "persistence/records.hpp"

namespace tessel {

class AtomicFile;
class Component;
class Properties;
class Technology;

// Shared by the current stream class and the reader of older versions.
class AbstractVxfStream : public BaseType {
public:
    enum Mode : int32_t { read_mode = 0, write_mode = 1 };

    explicit AbstractVxfStream(int32_t mode);
    ~AbstractVxfStream() override;

    virtual void close(ErrorHandler& errors) = 0;
    // Names of the components the stream holds (only those written explicitly, or all); the
    // components are loaded to learn them.
    virtual std::set<std::string> component_names(bool only_explicit, ErrorHandler& errors) = 0;
    // (name, version) of the technologies the stream holds.
    virtual std::set<std::pair<std::string, std::string>> technology_names(bool only_explicit,
                                                                           ErrorHandler& errors) = 0;
    virtual std::vector<std::shared_ptr<Component>> load_components(bool only_explicit, ErrorHandler& errors) = 0;
    // Every component of that name, explicit or not.
    virtual std::vector<std::shared_ptr<Component>> load_component(const std::string& name, ErrorHandler& errors) = 0;
    virtual std::vector<std::shared_ptr<Technology>> load_technologies(bool only_explicit, ErrorHandler& errors) = 0;
    // Every technology of that name and version, explicit or not.
    virtual std::vector<std::shared_ptr<Technology>> load_technology(const std::string& name,
                                                                     const std::string& version,
                                                                     ErrorHandler& errors) = 0;

    uint16_t version = 7;
    int32_t mode;
    bool closed = false;

protected:
    std::unique_ptr<ByteReader> input_;  // read mode
};

// Objects are written once per stream, each as one record at a location (its byte offset), and
// read once per location. Kinds plug in through their `Record<K>::write_vxf` and
// `Record<K>::read_vxf` (persistence/records.hpp).
// Writers start with `write_record_header`, readers with `read_record_header`, and refer to other
// objects only through `write_object` / `read_object`.
class VxfStream : public AbstractVxfStream {
public:
    static constexpr uint16_t current_version = 7;
    static constexpr uint64_t header_size = 26;

    // Writing into an existing byte stream (in-memory byte strings); `mode` is `write_mode`.
    VxfStream(std::shared_ptr<std::iostream> stream, int32_t mode, ErrorHandler& errors);
    // Reading from bytes (in memory, or any other source): reads header and trailer.
    VxfStream(std::unique_ptr<ByteReader> input, ErrorHandler& errors);
    // Over a file. Write mode writes a new file beside the path, which replaces the path only when
    // the stream closes without error; a failed write leaves an existing file as it was.
    VxfStream(const std::string& path, int32_t mode, ErrorHandler& errors);
    ~VxfStream() override;

    std::string to_string(bool repr) const override;
    // Writes configuration, properties and trailer (write mode) and releases the stream.
    void close(ErrorHandler& errors) override;

    // --- components and technologies --------------------------------------------------------
    std::set<std::string> component_names(bool only_explicit, ErrorHandler& errors) override;
    std::set<std::pair<std::string, std::string>> technology_names(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Component>> load_components(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Component>> load_component(const std::string& name, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Technology>> load_technologies(bool only_explicit, ErrorHandler& errors) override;
    std::vector<std::shared_ptr<Technology>> load_technology(const std::string& name, const std::string& version,
                                                             ErrorHandler& errors) override;

    // --- record framing --------------------------------------------------------------------
    void write_record_header(std::ostream& out, const std::shared_ptr<BaseType>& object, uint8_t version,
                             ErrorHandler& errors);
    bool read_record_header(uint8_t expected_kind, uint8_t version, std::shared_ptr<Properties>& properties,
                            ErrorHandler& errors);
    // `read_record_header` for readers that refuse a record whose properties fail to load: the
    // header reader reports such properties without failing itself, so this is false also when
    // reading them stored the first error (an error stored before does not count).
    bool read_checked_record_header(uint8_t expected_kind, uint8_t version, std::shared_ptr<Properties>& properties,
                                    ErrorHandler& errors);
    // The next byte without consuming it; 0 at the end of the data.
    uint8_t peek_kind();
    // Encoding version of a kind as recorded in the stream (0 for codes above 36).
    uint8_t stored_version(uint8_t kind) const { return kind < type_versions_.size() ? type_versions_[kind] : 0; }

    // --- objects ---------------------------------------------------------------------------
    template <typename K>
    uint64_t write_object(const std::shared_ptr<K>& object, bool explicit_write, ErrorHandler& errors) {
        return write_record(object, explicit_write, errors,
                            [&](std::ostream& out) { Record<K>::write_vxf(*this, out, object, errors); });
    }

    template <typename K>
    std::shared_ptr<K> read_object(uint64_t location, bool required, const char* name, ErrorHandler& errors) {
        std::shared_ptr<BaseType> cached;
        uint8_t listed_kind = 0;
        switch (find_record(location, required, name, cached, listed_kind, errors)) {
            case Lookup::cached: {
                // A location already read as another kind (damaged data pointing at the wrong
                // record) is an error, not a silent absence.
                auto object = std::dynamic_pointer_cast<K>(cached);
                if (!object) report_other_kind(location, name, *cached, errors);
                return object;
            }
            case Lookup::failed: return nullptr;
            case Lookup::read_now: break;
        }
        std::shared_ptr<K> object;
        bool input_good = false;
        const bool error_before = errors.has_error();
        {
            RecordScope scope(*this, location, name, listed_kind);
            object = Record<K>::read_vxf(*this, errors);
            input_good = scope.finish();
        }
        if (!finish_record(location, listed_kind, input_good, error_before, object, name, errors)) object.reset();
        note_record(object != nullptr, name, listed_kind, location);
        return object;
    }

    // --- reading helpers for record bodies ---------------------------------------------------
    // The input of record bodies, positioned by `read_object`.
    ByteReader& input();
    // Bytes between the read position and the end of the stream.
    uint64_t bytes_left();
    // A count of items each taking at least `min_item_bytes` bytes: false with an "invalid or
    // corrupted" error when the stream ends or the count cannot fit in the bytes left.
    bool read_count(uint64_t& count, uint64_t min_item_bytes, ErrorHandler& errors);
    // A text or byte string (length in its low 32 bits, then the bytes), bounded by the bytes left.
    bool read_text(std::string& text, ErrorHandler& errors);
    // Reports the "invalid or corrupted" error when the input has failed; false then.
    bool check_input(ErrorHandler& errors);
    // The record being read now, as "<Kind> at 0x<location>"; empty between records.
    std::string reading_record() const;
    // The innermost record whose read gave no object, as "<Kind> at 0x<location>", until a record
    // around it is read; empty when none. For the messages of failures its reader raised without
    // naming it (a stored text the scripting layer could not decode).
    std::string failed_record() const;

    // --- state that other parts of the system read -------------------------------------------
    // The file read or written; empty over bytes in memory.
    std::string file;
    bool full = true;
    bool include_config = true;
    // Read mode: the configuration block of the trailer; write mode: filled when closing.
    std::string configuration;
    // Entries (location, kind) of the objects written explicitly, in order.
    const std::vector<std::pair<uint64_t, uint8_t>>& explicit_list() const { return explicit_list_; }
    // Locations and kinds of every record listed in the trailer, by location (read mode).
    std::vector<std::pair<uint64_t, uint8_t>> object_table() const;
    // The kind of the record at a location: its object's store type once read, the trailer's kind
    // before, 0 while it is being read or when the trailer lists no record there.
    uint8_t recorded_kind(uint64_t location) const;

    // Lets the configuration reader read the configuration block through `input`; the stream's
    // own input is put back when the guard goes.
    class InputSwap {
    public:
        InputSwap(VxfStream& stream, std::unique_ptr<ByteReader> replacement);
        ~InputSwap();
        InputSwap(const InputSwap&) = delete;
        InputSwap& operator=(const InputSwap&) = delete;

    private:
        VxfStream& stream_;
        std::unique_ptr<ByteReader> saved_;
        uint64_t saved_size_;
    };

private:
    enum class Lookup { cached, failed, read_now };
    struct CacheEntry {
        std::shared_ptr<BaseType> object;
        uint8_t kind = 0;
    };
    struct WrittenEntry {
        uint64_t location = 0;
        uint8_t kind = 0;
    };
    // A record named for messages.
    struct RecordMark {
        const char* name = nullptr;
        uint8_t kind = 0;
        uint64_t location = 0;
        std::size_t depth = 0;  // records open around it, itself included; 0 for none
    };
    // The innermost record whose read failed. It outlives the read, so it keeps a copy of the name
    // the reader gave (a reader's name may be a text of its own call).
    struct FailedRecord {
        std::optional<std::string> name;
        uint8_t kind = 0;
        uint64_t location = 0;
        std::size_t depth = 0;  // as in RecordMark; 0 for none
    };
    // Moves the input to a record and back; `finish` tells whether the record was read without
    // running out of data.
    class RecordScope {
    public:
        RecordScope(VxfStream& stream, uint64_t location, const char* name, uint8_t kind);
        ~RecordScope();
        bool finish();

    private:
        VxfStream& stream_;
        uint64_t saved_;
        bool failed_before_;  // a failed input stays failed after the record
        RecordMark outer_;  // the record being read around this one
        bool finished_ = false;
    };

    uint64_t write_record(const std::shared_ptr<BaseType>& object, bool explicit_write, ErrorHandler& errors,
                          const std::function<void(std::ostream&)>& body);
    Lookup find_record(uint64_t location, bool required, const char* name, std::shared_ptr<BaseType>& cached,
                       uint8_t& listed_kind, ErrorHandler& errors);
    // Caches a record read in full; false (the object dropped) when its data ran out. A record read
    // without error that stands for no object (Properties without entries) can be read again.
    bool finish_record(uint64_t location, uint8_t listed_kind, bool input_good, bool error_before,
                       const std::shared_ptr<BaseType>& object, const char* name, ErrorHandler& errors);

    void report_other_kind(uint64_t location, const char* name, const BaseType& found, ErrorHandler& errors);
    void note_record(bool read, const char* name, uint8_t kind, uint64_t location);

    void begin_stream(ErrorHandler& errors);
    void read_header_and_trailer(ErrorHandler& errors);
    void write_trailer(ErrorHandler& errors);

    std::shared_ptr<std::iostream> stream_;  // write mode
    std::unique_ptr<AtomicFile> file_;       // write mode over a path
    uint64_t size_ = 0;                 // read mode: length of the stream
    std::array<uint8_t, 37> type_versions_{};
    std::map<std::array<uint8_t, 16>, WrittenEntry> written_;
    std::map<uint64_t, CacheEntry> cache_;
    std::vector<std::pair<uint64_t, uint8_t>> explicit_list_;
    FailedRecord failed_record_;
    RecordMark reading_;  // depth 1 while a record is read, else 0
    std::size_t reading_depth_ = 0;  // records being read, one inside the other
};

// Serializes one object and everything it refers to into a content stream: header, records
// without properties, optionally the configuration block. For comparisons and cache keys only.
// (Every caller asks for a content stream, so there is no flag for a full one.)
std::string vxf_content_bytes(const std::function<void(VxfStream&)>& write, bool include_config,
                              ErrorHandler& errors);

template <typename K>
std::string to_vxf_bytes(const std::shared_ptr<K>& object, bool include_config, ErrorHandler& errors) {
    return vxf_content_bytes([&](VxfStream& stream) { stream.write_object(object, false, errors); },
                             include_config, errors);
}

// Opens a vxf file: a `Vxf6Stream` for versions 0 to 6 (files shorter than the version field too),
// a `VxfStream` otherwise. Null only when the file cannot be opened.
std::shared_ptr<AbstractVxfStream> open_vxf_stream(const std::string& path, ErrorHandler& errors);

}  // namespace tessel
