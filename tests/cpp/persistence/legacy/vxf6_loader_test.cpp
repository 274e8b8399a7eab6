// The legacy object loader: kind checks, one read per location and sharing, locations read from the
// stream, damaged data, and the loading of the technologies that the tables list.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "../../support/bytes.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/reference.hpp"
#include "layout/port_spec.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "vxf6_bytes.hpp"
#include "vxf6_records.hpp"

namespace tessel::test_vxf6_loader {
namespace {

using test::Vxf6Bytes;
using test::Vxf6File;
using test_support::memory;

constexpr const char* unexpected_type = "Unexpected object type: invalid or corrupted file.";

// --- records ------------------------------------------------------------------------------------

Vxf6Bytes terminal_record(uint64_t structure, uint16_t version = 6) {
    return std::move(Vxf6Bytes().byte(18).byte(0).layer(1, 0).location(structure).base(version));
}

Vxf6Bytes electrical_record() {
    return std::move(Vxf6Bytes().byte(17).points({{0, 0}, {0, 10}}).points({{5, 5}}));
}

// The stream reads `bytes` in place, so a test can change them after opening.
struct Opened {
    std::unique_ptr<std::string> bytes;
    std::unique_ptr<Vxf6Stream> stream;
};

Opened open_file(const Vxf6File& file) {
    Opened opened;
    opened.bytes = std::make_unique<std::string>(file.bytes());
    ErrorHandler errors;
    opened.stream = std::make_unique<Vxf6Stream>(
        std::make_unique<ByteReader>(
            std::span(reinterpret_cast<const uint8_t*>(opened.bytes->data()), opened.bytes->size())),
        errors);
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
    const uint64_t at = file.add(test::label_record(6, "hello", 3, -4));
    Opened opened = open_file(file);
    ErrorHandler errors;
    auto first = load_at<Label>(*opened.stream, LegacyKind::label, at, errors);
    ASSERT_NE(first, nullptr) << errors.message;
    EXPECT_EQ(first->text, "hello");
    EXPECT_EQ(first->origin, (Vector2i{3, -4}));
    // The record is not read again: damaging its bytes afterwards changes nothing.
    (*opened.bytes)[at] = '\0';
    EXPECT_EQ(load_at<Label>(*opened.stream, LegacyKind::label, at, errors), first);
    EXPECT_FALSE(errors.has_error());
}

TEST(Vxf6Loader, RecordsReferringToOneLocationShareItsObject) {
    Vxf6File file(6);
    const uint64_t rectangle = file.add(test::rectangle_record(6, 0, 0, 4, 6));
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
    const uint64_t label = file.add(test::label_record(6, "read here", 1, 2));
    // Some bytes holding the label's location, followed by a marker.
    const uint64_t pointer = file.add(Vxf6Bytes().location(label).byte(0x5A));
    Opened opened = open_file(file);
    ByteReader& in = opened.stream->input();
    in.seek(pointer);
    ErrorHandler errors;
    auto loaded = opened.stream->load<Label>(LegacyKind::label, errors);
    ASSERT_NE(loaded, nullptr) << errors.message;
    EXPECT_EQ(loaded->text, "read here");
    // The position ends after the location, not where the record was.
    EXPECT_EQ(in.position(), pointer + Vxf6Bytes().location(label).size());
    EXPECT_EQ(in.get(), 0x5A);
}

// --- kinds ------------------------------------------------------------------------------------

TEST(Vxf6Loader, KindByteOtherThanTheKindAskedFails) {
    Vxf6File file(6);
    const uint64_t label = file.add(test::label_record(6, "l", 0, 0));
    const uint64_t rectangle = file.add(test::rectangle_record(6, 0, 0, 1, 1));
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
    const uint64_t label = file.add(test::label_record(6, "l", 0, 0));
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
    const test::LegacyPrototypes prototypes;
    Vxf6File file(6);
    const uint64_t medium = file.add(test::medium_record(6, "Air"));
    const uint64_t technology = file.add(test::technology_record(6, "tech", "1", medium));
    const uint64_t listed = file.add(test::technology_record(6, "listed", "1", medium));
    const uint64_t component = file.add(Vxf6Bytes().byte(13));
    const uint64_t rectangle = file.add(test::rectangle_record(6, 0, 0, 2, 2));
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
    const uint64_t label = file.add(test::label_record(6, "after", 0, 0));
    const uint64_t cut = file.add(Vxf6Bytes().byte(17).unsigned_int(3).signed_int(1));
    std::string bytes = file.bytes().substr(0, cut + 3);
    for (int i = 0; i < 8; ++i) bytes[10 + i] = static_cast<char>(uint64_t(bytes.size()) >> (8 * i));
    ErrorHandler opening;
    Vxf6Stream stream(memory_reader(bytes), opening);
    ASSERT_FALSE(opening.has_error()) << opening.message;
    stream.input().clear();  // the tables lie beyond the cut
    stream.input().seek(label);

    // A record cut short fails, and is read (and reported) again when asked for again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ErrorHandler errors;
        EXPECT_EQ(stream.load_electrical_spec(cut, errors), nullptr);
        EXPECT_EQ(errors.message, "File input error.");
    }
    // The input is usable again, at the position it had.
    EXPECT_TRUE(stream.input());
    EXPECT_EQ(stream.input().position(), label);
    ErrorHandler next;
    EXPECT_NE(load_at<Label>(stream, LegacyKind::label, label, next), nullptr) << next.message;
}

TEST(Vxf6Loader, FailedInputHasNoKindByteToOffer) {
    Vxf6File file(6);
    const uint64_t label = file.add(test::label_record(6, "l", 0, 0));
    Opened opened = open_file(file);
    opened.stream->input().fail();
    ErrorHandler errors;
    EXPECT_EQ(opened.stream->load_object(LegacyKind::label, label, errors), nullptr);
    EXPECT_EQ(errors.message, unexpected_type);
    // The failure stays for the reader that caused it.
    EXPECT_FALSE(opened.stream->input());
}

// A small file whose tables come before its records, so that cutting the data short cuts records
// only: a medium, a technology on it, a rectangle, a terminal on it, a label and an electrical
// specification.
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
        const uint64_t medium = add(LegacyKind::medium, test::medium_record(6, "Air"));
        const uint64_t technology = add(LegacyKind::technology, test::technology_record(6, "tech", "1.0", medium));
        const uint64_t rectangle = add(LegacyKind::structure, test::rectangle_record(6, 0, 0, 3, 4));
        add(LegacyKind::terminal, terminal_record(rectangle));
        add(LegacyKind::label, test::label_record(6, "text", 5, 6));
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
    const test::LegacyPrototypes prototypes;
    const CutFile file;
    {
        ErrorHandler errors;
        Vxf6Stream whole(memory_reader(file.cut(file.bytes.size())), errors);
        ASSERT_EQ(whole.load_technologies(false, errors).size(), 1u) << errors.message;
    }
    for (std::size_t length = file.records_start; length <= file.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        ErrorHandler opening;
        Vxf6Stream stream(memory_reader(file.cut(length)), opening);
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
        const bool technology_whole = file.records[1].end <= length;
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
    const uint64_t medium = t.file.add(test::medium_record(6, "Air"));
    t.first = t.file.add(test::technology_record(6, "tech", "1.0", medium, "one"));
    t.second = t.file.add(test::technology_record(6, "tech", "2.0", medium, "two"));
    t.hidden = t.file.add(test::technology_record(6, "other", "1.0", medium, "three"));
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
    const test::LegacyPrototypes prototypes;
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
    const test::LegacyPrototypes prototypes;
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

// --- components by table, cycles and depth --------------------------------------------------------

// A file with a technology that components can name.
struct ComponentFile {
    ComponentFile() {
        const uint64_t medium = file.add(test::medium_record(6, "Air"));
        technology = file.add(test::technology_record(6, "tech", "1.0", medium));
        file.technology(technology, true, "tech", "1.0");
    }
    uint64_t add(const std::string& name, std::vector<uint64_t> references = {}) {
        return file.add(test::LegacyComponent{.name = name, .technology = technology, .references = std::move(references)}
                            .bytes(6));
    }
    Vxf6File file{6};
    uint64_t technology = 0;
};

std::vector<std::string> names_of(const std::vector<std::shared_ptr<Component>>& components) {
    std::vector<std::string> names;
    for (const auto& c : components) names.push_back(c->name);
    return names;
}

TEST(Vxf6Loader, ComponentsLoadInTableOrderByFlagAndName) {
    const test::LegacyPrototypes prototypes;
    ComponentFile f;
    const uint64_t b = f.add("b");
    const uint64_t a = f.add("a");
    const uint64_t twin = f.add("a");
    const uint64_t hidden = f.add("hidden");
    const uint64_t broken = f.file.add(test::label_record(6, "not a component", 0, 0));
    f.file.component(b, true, "b");
    f.file.component(a, true, "a");
    f.file.component(twin, false, "a");
    f.file.component(hidden, false, "hidden");
    f.file.component(broken, true, "broken");
    f.file.component(b, true, "b again");  // the same location twice
    Opened opened = open_file(f.file);
    Vxf6Stream& stream = *opened.stream;

    ErrorHandler errors;
    auto all = stream.load_components(false, errors);
    EXPECT_EQ(errors.message, unexpected_type);  // the broken row, left out
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"b", "a", "a", "hidden", "b"}));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], all[4]);
    EXPECT_NE(all[1], all[2]);

    ErrorHandler explicit_errors;
    auto explicit_only = stream.load_components(true, explicit_errors);
    EXPECT_EQ(names_of(explicit_only), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(explicit_only[1], all[1]);

    struct Case {
        std::string name;
        std::vector<std::shared_ptr<Component>> found;
    };
    const Case cases[] = {
        {"a", {all[1], all[2]}},     // both rows, explicit or not
        {"hidden", {all[3]}},
        {"b again", {all[0]}},       // the row's own name
        {"absent", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorHandler by_name;
        EXPECT_EQ(stream.load_component(c.name, by_name), c.found);
        EXPECT_FALSE(by_name.has_error()) << by_name.message;
    }
    // Components and the technology they name share it with the technology table.
    ErrorHandler technologies;
    auto technology = stream.load_technology("tech", "1.0", technologies);
    ASSERT_EQ(technology.size(), 1u);
    EXPECT_EQ(all[0]->technology, technology[0]);
}

TEST(Vxf6Loader, ComponentsPlacedByReferencesAreShared) {
    const test::LegacyPrototypes prototypes;
    ComponentFile f;
    const uint64_t leaf = f.add("leaf");
    const uint64_t first = f.file.add(test::LegacyReference{.component = leaf}.bytes(6));
    const uint64_t second = f.file.add(test::LegacyReference{.component = leaf, .x = 10}.bytes(6));
    const uint64_t top = f.add("top", {first, second});
    f.file.component(top, true, "top");
    f.file.component(leaf, false, "leaf");
    Opened opened = open_file(f.file);
    ErrorHandler errors;
    auto components = opened.stream->load_components(false, errors);
    ASSERT_EQ(names_of(components), (std::vector<std::string>{"top", "leaf"})) << errors.message;
    ASSERT_EQ(components[0]->references.size(), 2u);
    for (const auto& reference : components[0]->references) EXPECT_EQ(reference->component, components[1]);
}

TEST(Vxf6Loader, ComponentPlacingItselfIsACycle) {
    const test::LegacyPrototypes prototypes;
    struct Case {
        const char* what;
        int components;  // in the loop, each placing the next and the last placing the first
    };
    for (const Case c : {Case{"itself", 1}, Case{"through another", 2}, Case{"through three", 3}}) {
        SCOPED_TRACE(c.what);
        ComponentFile f;
        // Records of fixed size, so that each can name the next before it is placed: component i at
        // start + i * (component + reference), its reference right after it.
        const uint64_t start = f.file.next_location();
        const uint64_t component_size = test::LegacyComponent{.name = "c", .technology = f.technology, .references = {0}}.bytes(6).size();
        const uint64_t reference_size = test::LegacyReference{}.bytes(6).size();
        const uint64_t step = component_size + reference_size;
        for (int i = 0; i < c.components; ++i) {
            const uint64_t own_reference = start + i * step + component_size;
            f.file.component(f.add("c", {own_reference}), i == 0, "c");
            const uint64_t next = start + ((i + 1) % c.components) * step;
            f.file.add(test::LegacyReference{.component = next}.bytes(6));
        }
        Opened opened = open_file(f.file);
        ErrorHandler errors;
        EXPECT_TRUE(opened.stream->load_components(true, errors).empty());
        EXPECT_EQ(errors.message, "Cyclic object reference: invalid or corrupted file.");
        // The input is left as it was, and nothing of the loop is cached.
        EXPECT_TRUE(opened.stream->input());
        ErrorHandler again;
        EXPECT_TRUE(opened.stream->load_components(true, again).empty());
        EXPECT_EQ(again.message, "Cyclic object reference: invalid or corrupted file.");
    }
}

// A chain of components, each placing the next through one reference; the last places nothing.
Vxf6File component_chain(int depth, uint64_t& top) {
    ComponentFile f;
    uint64_t below = f.add("bottom");
    for (int i = 1; i < depth; ++i) {
        f.file.component(below, false, "below");
        const uint64_t reference = f.file.add(test::LegacyReference{.component = below}.bytes(6));
        below = f.add("level " + std::to_string(i), {reference});
    }
    top = below;
    f.file.component(top, true, "top");
    return f.file;
}

TEST(Vxf6Loader, NestingIsBoundedButDeepHierarchiesLoad) {
    const test::LegacyPrototypes prototypes;
    // As deep as the older versions load: loads.
    {
        uint64_t top = 0;
        const Vxf6File file = component_chain(legacy_component_levels, top);
        Opened opened = open_file(file);
        ErrorHandler errors;
        auto loaded = opened.stream->load_components(true, errors);
        ASSERT_EQ(loaded.size(), 1u) << errors.message;
        int depth = 1;
        for (auto c = loaded[0]; !c->references.empty(); c = c->references[0]->component) ++depth;
        EXPECT_EQ(depth, legacy_component_levels);
    }
    // Far deeper: an error, not an exhausted stack.
    {
        uint64_t top = 0;
        const Vxf6File file = component_chain(20 * legacy_component_levels, top);
        Opened opened = open_file(file);
        ErrorHandler errors;
        EXPECT_TRUE(opened.stream->load_components(true, errors).empty());
        EXPECT_EQ(errors.message, "Objects nested too deeply: invalid or corrupted file.");
        EXPECT_TRUE(opened.stream->input());
    }
}

// A whole file cut at every length (its size field made to match, so that opening gets past the
// header): listing, loading and closing never crash, and every cut is reported somewhere on the way.
TEST(Vxf6Loader, FileCutAtEveryLengthIsReported) {
    const test::LegacyPrototypes prototypes;
    ComponentFile f;
    const uint64_t leaf = f.add("leaf");
    const uint64_t reference = f.file.add(test::LegacyReference{.component = leaf, .x = 3}.bytes(6));
    const uint64_t top = f.add("top", {reference});
    f.file.component(top, true, "top");
    f.file.component(leaf, false, "leaf");
    const std::string whole = f.file.bytes();
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        std::string bytes = whole.substr(0, length);
        if (length >= Vxf6File::header_size)
            for (int i = 0; i < 8; ++i) bytes[10 + i] = static_cast<char>(uint64_t(length) >> (8 * i));
        ErrorHandler errors;
        Vxf6Stream stream(memory_reader(bytes), errors);
        const auto components = stream.load_components(false, errors);
        const auto technologies = stream.load_technologies(false, errors);
        stream.close(errors);
        if (length < whole.size()) {
            EXPECT_TRUE(errors.has_error());
        } else {
            EXPECT_FALSE(errors.has_error()) << errors.message;
            EXPECT_EQ(components.size(), 2u);
            EXPECT_EQ(technologies.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace tessel::test_vxf6_loader
