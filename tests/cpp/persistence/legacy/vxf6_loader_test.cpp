// The legacy object loader: kind checks, one read per location and sharing, locations read from the
// stream, damaged data, and the loading of the technologies that the tables list.
#include <gtest/gtest.h>

#include <sstream>

#include "../../support/bytes.hpp"
#include "../../support/test_parametric_data.hpp"
#include "layout/label.hpp"
#include "layout/port_spec.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"

namespace tessel {
namespace {

using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::memory;

constexpr const char* unexpected_type = "Unexpected object type: invalid or corrupted file.";

// --- records ------------------------------------------------------------------------------------

Vxf6Bytes label_record(std::string_view text, int64_t x, int64_t y, uint16_t version = 6) {
    return std::move(Vxf6Bytes().byte(12).byte(0).text(text).signed_int(x).signed_int(y).base(version));
}

Vxf6Bytes rectangle_record(int64_t width, int64_t height, uint16_t version = 6) {
    Vxf6Bytes bytes;
    bytes.byte(8).byte(0).byte(0).signed_int(0).signed_int(0).signed_int(width).signed_int(height).base(version);
    return bytes;
}

Vxf6Bytes terminal_record(uint64_t structure, uint16_t version = 6) {
    return std::move(Vxf6Bytes().byte(18).byte(0).layer(1, 0).location(structure).base(version));
}

Vxf6Bytes electrical_record() {
    return std::move(Vxf6Bytes().byte(17).points({{0, 0}, {0, 10}}).points({{5, 5}}));
}

// A technology with nothing in it but its names and its parametric data (one legacy text).
Vxf6Bytes technology_record(std::string_view name, std::string_view version, std::string_view data = "") {
    Vxf6Bytes bytes;
    bytes.byte(3).text(name).text(version);
    bytes.unsigned_int(0).unsigned_int(0).unsigned_int(0).unsigned_int(0);  // layers, extrusions, ports, connections
    bytes.byte(0);                                                          // no media
    bytes.text(data).base(6);
    return bytes;
}

// Parametric data whose legacy form is one text: empty for none.
class LegacyNamedData : public test_support::NamedParametricData {
public:
    LegacyNamedData() : NamedParametricData("prototype") {}
    std::shared_ptr<ParametricData> read_vxf6_data(Vxf6Stream& stream, ErrorHandler&) const override {
        std::string text = read_vxf6_string(stream.input());
        if (text.empty()) return nullptr;
        return std::make_shared<test_support::NamedParametricData>(text);
    }
};

class LegacyDataPrototype : public test_support::ConfigGuard {
public:
    LegacyDataPrototype() { global_config.parametric_data_prototype = std::make_shared<LegacyNamedData>(); }
};

struct Opened {
    std::shared_ptr<std::stringstream> bytes;
    std::unique_ptr<Vxf6Stream> stream;
};

Opened open_file(const Vxf6File& file) {
    Opened opened;
    opened.bytes = memory(file.bytes());
    ErrorHandler errors;
    opened.stream = std::make_unique<Vxf6Stream>(opened.bytes, AbstractVxfStream::read_mode, errors);
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return opened;
}

template <typename K>
std::shared_ptr<K> load_at(Vxf6Stream& stream, LegacyKind kind, uint64_t location, ErrorHandler& errors) {
    return std::dynamic_pointer_cast<K>(stream.load_object(kind, location, errors));
}

// --- one read per location --------------------------------------------------------------------

TEST(Vxf6Loader, SameLocationIsReadOnceAndShared) {
    Vxf6File file(6);
    const uint64_t at = file.add(label_record("hello", 3, -4));
    Opened opened = open_file(file);
    ErrorHandler errors;
    auto first = load_at<Label>(*opened.stream, LegacyKind::label, at, errors);
    ASSERT_NE(first, nullptr) << errors.message;
    EXPECT_EQ(first->text, "hello");
    EXPECT_EQ(first->origin, (Vector2i{3, -4}));
    // The record is not read again: damaging its bytes afterwards changes nothing.
    opened.bytes->seekp(static_cast<std::streamoff>(at));
    opened.bytes->put('\0');
    EXPECT_EQ(load_at<Label>(*opened.stream, LegacyKind::label, at, errors), first);
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Loader, RecordsReferringToOneLocationShareItsObject) {
    Vxf6File file(6);
    const uint64_t rectangle = file.add(rectangle_record(4, 6));
    const uint64_t a = file.add(terminal_record(rectangle));
    const uint64_t b = file.add(terminal_record(rectangle));
    Opened opened = open_file(file);
    ErrorHandler errors;
    auto first = load_at<Terminal>(*opened.stream, LegacyKind::terminal, a, errors);
    auto second = load_at<Terminal>(*opened.stream, LegacyKind::terminal, b, errors);
    ASSERT_NE(first, nullptr) << errors.message;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_NE(first->structure, nullptr);
    EXPECT_EQ(first->structure, second->structure);
    EXPECT_EQ(load_at<Structure>(*opened.stream, LegacyKind::structure, rectangle, errors), first->structure);
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Loader, ElectricalSpecificationsAreSharedToo) {
    Vxf6File file(6);
    const uint64_t at = file.add(electrical_record());
    Opened opened = open_file(file);
    ErrorHandler errors;
    auto spec = opened.stream->load_electrical_spec(at, errors);
    ASSERT_NE(spec, nullptr) << errors.message;
    EXPECT_EQ(spec->voltage_path, (std::vector<Vector2i>{{0, 0}, {0, 10}}));
    EXPECT_EQ(spec->current_path, (std::vector<Vector2i>{{5, 5}}));
    EXPECT_EQ(opened.stream->load_electrical_spec(at, errors), spec);
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Loader, LocationZeroIsReadAtTheCurrentPosition) {
    Vxf6File file(6);
    const uint64_t label = file.add(label_record("read here", 1, 2));
    // Some bytes holding the label's location, followed by a marker.
    const uint64_t pointer = file.add(Vxf6Bytes().location(label).byte(0x5A));
    Opened opened = open_file(file);
    std::istream& in = opened.stream->input();
    in.seekg(static_cast<std::streamoff>(pointer));
    ErrorHandler errors;
    auto loaded = opened.stream->load<Label>(LegacyKind::label, errors);
    ASSERT_NE(loaded, nullptr) << errors.message;
    EXPECT_EQ(loaded->text, "read here");
    // The position ends after the location, not where the record was.
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(pointer + Vxf6Bytes().location(label).size()));
    EXPECT_EQ(in.get(), 0x5A);
}

// --- kinds ------------------------------------------------------------------------------------

TEST(Vxf6Loader, KindByteOtherThanTheKindAskedFails) {
    Vxf6File file(6);
    const uint64_t label = file.add(label_record("l", 0, 0));
    const uint64_t rectangle = file.add(rectangle_record(1, 1));
    const std::string bytes = file.bytes();
    Opened opened = open_file(file);
    struct Case {
        const char* what;
        LegacyKind kind;
        uint64_t location;
    };
    const Case cases[] = {
        {"label as structure", LegacyKind::structure, label},
        {"structure as label", LegacyKind::label, rectangle},
        {"inside a record", LegacyKind::label, label + 1},
        {"the header", LegacyKind::label, 1},
        {"end of the data", LegacyKind::label, bytes.size()},
        {"past the end", LegacyKind::label, bytes.size() + 1},
        {"far past the end", LegacyKind::label, uint64_t(1) << 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failure is not cached: every attempt reads again and fails again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ErrorHandler errors;
            EXPECT_EQ(opened.stream->load_object(c.kind, c.location, errors), nullptr);
            EXPECT_EQ(errors.message, unexpected_type);
        }
    }
    // The failures left the records loadable.
    ErrorHandler errors;
    EXPECT_NE(load_at<Label>(*opened.stream, LegacyKind::label, label, errors), nullptr);
    EXPECT_NE(load_at<Structure>(*opened.stream, LegacyKind::structure, rectangle, errors), nullptr);
    EXPECT_FALSE(errors.has_error()) << errors.message;
}

TEST(Vxf6Loader, LoadedLocationAskedForUnderAnotherKindFails) {
    Vxf6File file(6);
    const uint64_t label = file.add(label_record("l", 0, 0));
    // A terminal whose structure reference points at the label.
    const uint64_t terminal = file.add(terminal_record(label));
    Opened opened = open_file(file);
    ErrorHandler errors;
    ASSERT_NE(load_at<Label>(*opened.stream, LegacyKind::label, label, errors), nullptr);
    // Whatever the record's byte says, the cached object is of another class.
    for (LegacyKind other : {LegacyKind::structure, LegacyKind::component, LegacyKind::none}) {
        ErrorHandler wrong;
        EXPECT_EQ(opened.stream->load_object(other, label, wrong), nullptr);
        EXPECT_EQ(wrong.message, unexpected_type);
    }
    ErrorHandler through_terminal;
    EXPECT_EQ(opened.stream->load_object(LegacyKind::terminal, terminal, through_terminal), nullptr);
    EXPECT_EQ(through_terminal.message, unexpected_type);
    // The label itself is still there.
    EXPECT_NE(load_at<Label>(*opened.stream, LegacyKind::label, label, errors), nullptr);
}

TEST(Vxf6Loader, ComponentsAndTechnologiesMustBeTableRows) {
    LegacyDataPrototype prototype;
    Vxf6File file(6);
    const uint64_t technology = file.add(technology_record("tech", "1"));
    const uint64_t listed = file.add(technology_record("listed", "1"));
    const uint64_t component = file.add(Vxf6Bytes().byte(13));
    const uint64_t rectangle = file.add(rectangle_record(2, 2));
    file.technology(listed, true, "listed", "1");
    Opened opened = open_file(file);
    const std::pair<LegacyKind, uint64_t> cases[] = {{LegacyKind::technology, technology},
                                                     {LegacyKind::component, component}};
    for (const auto& [kind, location] : cases) {
        ErrorHandler errors;
        EXPECT_EQ(opened.stream->load_object(kind, location, errors), nullptr);
        EXPECT_EQ(errors.message, "Object not found in file table: invalid or corrupted file.");
    }
    // Other kinds need no table row.
    ErrorHandler errors;
    EXPECT_NE(load_at<Structure>(*opened.stream, LegacyKind::structure, rectangle, errors), nullptr);
    auto loaded = load_at<Technology>(*opened.stream, LegacyKind::technology, listed, errors);
    ASSERT_NE(loaded, nullptr) << errors.message;
    EXPECT_EQ(loaded->name, "listed");
}

TEST(Vxf6Loader, KindsWithoutAReaderAreUnrecognized) {
    Vxf6File file(6);
    const uint64_t zero = file.add(Vxf6Bytes().byte(0).base(6));
    const uint64_t twenty = file.add(Vxf6Bytes().byte(20).base(6));
    const uint64_t top = file.add(Vxf6Bytes().byte(255).base(6));
    Opened opened = open_file(file);
    const std::pair<uint8_t, uint64_t> cases[] = {{0, zero}, {20, twenty}, {255, top}};
    for (const auto& [kind, location] : cases) {
        SCOPED_TRACE(int(kind));
        for (int attempt = 0; attempt < 2; ++attempt) {
            ErrorHandler errors;
            EXPECT_EQ(opened.stream->load_object(static_cast<LegacyKind>(kind), location, errors), nullptr);
            EXPECT_EQ(errors.message, "Unrecognized object type: invalid or corrupted file.");
        }
    }
}

// --- damaged data -------------------------------------------------------------------------------

TEST(Vxf6Loader, RecordRunningOutOfDataReportsAndRestoresThePosition) {
    // An electrical specification reads what it can and never fails by itself; cut short, its
    // load reports the failed input.
    Vxf6File file(6);
    const uint64_t label = file.add(label_record("after", 0, 0));
    const uint64_t cut = file.add(Vxf6Bytes().byte(17).unsigned_int(3).signed_int(1));
    std::string bytes = file.bytes().substr(0, cut + 3);
    for (int i = 0; i < 8; ++i) bytes[10 + i] = static_cast<char>(uint64_t(bytes.size()) >> (8 * i));
    ErrorHandler opening;
    Vxf6Stream stream(memory(bytes), AbstractVxfStream::read_mode, opening);
    ASSERT_FALSE(opening.has_error()) << opening.message;
    stream.input().clear();  // the tables lie beyond the cut
    stream.input().seekg(static_cast<std::streamoff>(label));

    // A record cut short fails, and is read (and reported) again when asked for again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ErrorHandler errors;
        EXPECT_EQ(stream.load_electrical_spec(cut, errors), nullptr);
        EXPECT_EQ(errors.message, "File input error.");
    }
    // The input is usable again, at the position it had.
    EXPECT_TRUE(stream.input());
    EXPECT_EQ(stream.input().tellg(), static_cast<std::streamoff>(label));
    ErrorHandler next;
    EXPECT_NE(load_at<Label>(stream, LegacyKind::label, label, next), nullptr) << next.message;
}

TEST(Vxf6Loader, FailedInputHasNoKindByteToOffer) {
    Vxf6File file(6);
    const uint64_t label = file.add(label_record("l", 0, 0));
    Opened opened = open_file(file);
    opened.stream->input().setstate(std::ios::failbit);
    ErrorHandler errors;
    EXPECT_EQ(opened.stream->load_object(LegacyKind::label, label, errors), nullptr);
    EXPECT_EQ(errors.message, unexpected_type);
    // The failure stays for the reader that caused it.
    EXPECT_FALSE(opened.stream->input());
}

// A small file whose tables come before its records, so that cutting the data short cuts records
// only: a technology, a rectangle, a terminal on it, a label and an electrical specification.
struct CutFile {
    struct Record {
        LegacyKind kind;
        uint64_t location;
        uint64_t end;
    };
    std::string bytes;
    uint64_t tables = 0;
    uint64_t records_start = 0;
    std::vector<Record> records;

    CutFile() {
        const Vxf6Bytes grid_and_tolerance = Vxf6Bytes().unsigned_int(100).unsigned_int(500);
        tables = Vxf6File::header_size + grid_and_tolerance.size();
        // The technology row's location has a fixed width, so the tables' size is known first.
        auto table_bytes = [](uint64_t technology) {
            return std::move(Vxf6Bytes().unsigned_int(0).unsigned_int(1).fixed_location(technology).byte(1).text("tech").text("1.0").base(6));
        };
        records_start = tables + table_bytes(0).size();
        Vxf6Bytes body;
        auto add = [&](LegacyKind kind, const Vxf6Bytes& record) {
            const uint64_t at = records_start + body.size();
            body.append(record);
            records.push_back({kind, at, at + record.size()});
            return at;
        };
        const uint64_t technology = add(LegacyKind::technology, technology_record("tech", "1.0", "data"));
        const uint64_t rectangle = add(LegacyKind::structure, rectangle_record(3, 4));
        add(LegacyKind::terminal, terminal_record(rectangle));
        add(LegacyKind::label, label_record("text", 5, 6));
        add(LegacyKind::electrical_spec, electrical_record());
        bytes = std::string("QUORVXF\0\x06\0", 10) + std::string(16, '\0') + grid_and_tolerance.str() +
                table_bytes(technology).str() + body.str();
        for (int i = 0; i < 8; ++i) bytes[18 + i] = static_cast<char>(tables >> (8 * i));
    }

    // The data cut to `length` bytes, with a size field that matches.
    std::string cut(std::size_t length) const {
        std::string out = bytes.substr(0, length);
        for (int i = 0; i < 8; ++i) out[10 + i] = static_cast<char>(uint64_t(length) >> (8 * i));
        return out;
    }
};

// Each record cut at every length either fails or reports an error, never reads past the end
// (checked under the sanitizers), and every record before the cut still loads.
TEST(Vxf6Loader, RecordsCutAtEveryLengthFailOrReport) {
    LegacyDataPrototype prototype;
    const CutFile file;
    {
        ErrorHandler errors;
        Vxf6Stream whole(memory(file.cut(file.bytes.size())), AbstractVxfStream::read_mode, errors);
        ASSERT_EQ(whole.load_technologies(false, errors).size(), 1u) << errors.message;
    }
    for (std::size_t length = file.records_start; length <= file.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        ErrorHandler opening;
        Vxf6Stream stream(memory(file.cut(length)), AbstractVxfStream::read_mode, opening);
        ASSERT_FALSE(opening.has_error()) << opening.message;
        for (const CutFile::Record& record : file.records) {
            SCOPED_TRACE(int(record.kind));
            ErrorHandler errors;
            const bool loaded = record.kind == LegacyKind::electrical_spec
                                    ? stream.load_electrical_spec(record.location, errors) != nullptr
                                    : stream.load_object(record.kind, record.location, errors) != nullptr;
            if (record.end <= length) {
                EXPECT_TRUE(loaded) << errors.message;
                EXPECT_FALSE(errors.has_error()) << errors.message;
            } else {
                EXPECT_TRUE(!loaded || errors.has_error());
            }
            EXPECT_TRUE(stream.input());  // each load puts the input back as it found it
        }
        ErrorHandler listing;
        const bool technology_whole = file.records[0].end <= length;
        EXPECT_EQ(stream.load_technologies(false, listing).size(), technology_whole ? 1u : 0u);
    }
}

// --- technologies by table --------------------------------------------------------------------

struct TechnologyFile {
    Vxf6File file{6};
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t hidden = 0;
    uint64_t broken = 0;
};

TechnologyFile technology_file() {
    TechnologyFile t;
    t.first = t.file.add(technology_record("tech", "1.0", "one"));
    t.second = t.file.add(technology_record("tech", "2.0", "two"));
    t.hidden = t.file.add(technology_record("other", "1.0", "three"));
    t.broken = t.file.add(Vxf6Bytes().byte(4));  // not a technology record
    // Table order differs from record order: results follow the table.
    t.file.technology(t.second, true, "tech", "2.0");
    t.file.technology(t.first, true, "tech", "1.0");
    t.file.technology(t.hidden, false, "other", "1.0");
    t.file.technology(t.broken, true, "broken", "1.0");
    t.file.technology(t.first, true, "again", "1.0");  // the same location twice
    return t;
}

std::vector<std::string> data_names(const std::vector<std::shared_ptr<Technology>>& technologies) {
    std::vector<std::string> names;
    for (const auto& t : technologies) {
        auto data = std::dynamic_pointer_cast<test_support::NamedParametricData>(t->parametric_data);
        names.push_back(data ? data->name : "?");
    }
    return names;
}

TEST(Vxf6Loader, TechnologiesLoadInTableOrderAndSkipFailures) {
    LegacyDataPrototype prototype;
    TechnologyFile t = technology_file();
    Opened opened = open_file(t.file);
    ErrorHandler errors;
    auto all = opened.stream->load_technologies(false, errors);
    // The broken row is left out with its error; the others are all there.
    EXPECT_EQ(errors.message, unexpected_type);
    EXPECT_EQ(data_names(all), (std::vector<std::string>{"two", "one", "three", "one"}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], all[3]);  // one location, one object

    ErrorHandler explicit_errors;
    auto explicit_only = opened.stream->load_technologies(true, explicit_errors);
    EXPECT_EQ(data_names(explicit_only), (std::vector<std::string>{"two", "one", "one"}));
    EXPECT_EQ(explicit_only[0], all[0]);  // loaded once for the stream's lifetime
}

TEST(Vxf6Loader, TechnologyByNameAndVersion) {
    LegacyDataPrototype prototype;
    TechnologyFile t = technology_file();
    Opened opened = open_file(t.file);
    struct Case {
        std::string name;
        std::string version;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"tech", "1.0", {"one"}},
        {"tech", "2.0", {"two"}},
        {"tech", "3.0", {}},
        {"other", "1.0", {"three"}},  // explicit or not
        {"again", "1.0", {"one"}},    // by the row's own name
        {"nothing", "1.0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.version);
        ErrorHandler errors;
        EXPECT_EQ(data_names(opened.stream->load_technology(c.name, c.version, errors)), c.found);
        EXPECT_FALSE(errors.has_error()) << errors.message;
    }
}

}  // namespace
}  // namespace tessel
