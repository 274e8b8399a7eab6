// The table of installed codecs: writing a kind that has no codec reports which kind, and a codec
// that keeps the default refuses the older vxf versions with its kind's message.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/bytes.hpp"
#include "../support/codec_guard.hpp"
#include "../support/stored_model_doubles.hpp"
#include "../support/test_medium.hpp"
#include "../support/test_parametric_data.hpp"
#include "../support/test_update_kwargs.hpp"
#include "core/byte_reader.hpp"
#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "core/random_variable.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel::test_codec_table {
namespace {

// Checks two edges of the codec table: writing a kind when the table is empty, and reading older
// versions through a codec that only knows the current forms. The first test empties the global
// table and sends one object of each of six kinds through both the vxf and the JSON writer,
// expecting failure, the kind's own message and untouched outputs. The second calls the inherited
// older-version reader directly on local codecs, so the table plays no part there. Both walk a
// list of cases with a fresh ErrorHandler per run, so no message carries over to the next.
struct PlainNative : Native {
    std::shared_ptr<Native> from_string(const std::string&) const override { return nullptr; }
};

struct PlainVariable : RandomVariable {};

// Writes the kind's object through the table, in the vxf form (`json` false) or the JSON form.
using Write = std::function<bool(bool json, std::ostream& out, nlohmann::json& value, ErrorHandler& errors)>;

// Callers spell out K as the base kind. Deduced from the argument, it would be the test double's
// own type instead of the kind that the table is keyed on.
template <typename K>
Write writer(std::shared_ptr<K> object) {
    return [object](bool json, std::ostream& out, nlohmann::json& value, ErrorHandler& errors) {
        if (json) {
            Store store(errors);
            return write_json_content(*object, value, store, errors);
        }
        // The stream gets a memory medium of its own while the content goes to `out`, so the test
        // sees just the content's bytes there and nothing the stream writes for itself.
        VxfStream stream(test_support::memory(), VxfStream::write_mode, errors);
        return write_vxf_content(*object, out, stream, errors);
    };
}

TEST(CodecTable, WritingWithoutACodecReportsTheKind) {
    const test_support::CodecGuard guard;
    // The table is global, so the guard has to exist before this assignment replaces it.
    object_codecs = ObjectCodecs{};
    struct Case {
        const char* kind;
        Write write;
        const char* message;
    };
    const Case cases[] = {
        {"native", writer<Native>(std::make_shared<PlainNative>()),
         "Native values cannot be written: no native codec."},
        {"medium", writer<Medium>(std::make_shared<test_support::NamedMedium>("Si")),
         "Media cannot be written: no medium codec."},
        {"model", writer<Model>(std::make_shared<test_support::StoredModel>("m")),
         "Models cannot be written: no model codec."},
        {"random variable", writer<RandomVariable>(std::make_shared<PlainVariable>()),
         "Random variables cannot be written: no random variable codec."},
        {"parametric data", writer<ParametricData>(std::make_shared<test_support::NamedParametricData>("f")),
         "Parametric data cannot be written: no parametric data codec."},
        {"update keyword set", writer<UpdateKwargs>(std::make_shared<test_support::NamedUpdateKwargs>("k")),
         "Update keyword sets cannot be written: no update keyword set codec."},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (json ? " (JSON)" : " (vxf)"));
            ErrorHandler errors;
            std::ostringstream out;
            // Starting from a string rather than null reveals a writer that resets or fills the
            // value before it fails.
            nlohmann::json value = "untouched";
            EXPECT_FALSE(c.write(json, out, value, errors));
            EXPECT_EQ(errors.message, c.message);
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(value, "untouched");
        }
    }
}

// A codec of the current forms only: it keeps the default reader of the older versions.
template <typename K>
class CurrentFormsOnly : public ObjectCodec<K> {
public:
    // These four overrides fail without setting a message, and read_vxf6_data is left out. The
    // message seen in the test below can therefore only come from the inherited default.
    bool write_vxf_data(const K&, std::ostream&, VxfStream&, ErrorHandler&) const override { return false; }
    std::shared_ptr<K> read_vxf_data(VxfStream&, ErrorHandler&) const override { return nullptr; }
    bool write_json_data(const K&, nlohmann::json&, Store&, ErrorHandler&) const override { return false; }
    std::shared_ptr<K> read_json_data(const nlohmann::json&, Store&, ErrorHandler&) const override { return nullptr; }
};

TEST(CodecTable, OlderVersionsAreRefusedByDefault) {
    struct Case {
        const char* kind;
        std::function<bool(Vxf6Stream&, ErrorHandler&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"model",
         [](Vxf6Stream& stream, ErrorHandler& errors) {
             return CurrentFormsOnly<Model>().read_vxf6_data(stream, errors) != nullptr;
         },
         "Models of this kind cannot be read from older vxf versions."},
        {"parametric data",
         [](Vxf6Stream& stream, ErrorHandler& errors) {
             return CurrentFormsOnly<ParametricData>().read_vxf6_data(stream, errors) != nullptr;
         },
         "Parametric data of this kind cannot be read from older vxf versions."},
        {"update keyword set",
         [](Vxf6Stream& stream, ErrorHandler& errors) {
             return CurrentFormsOnly<UpdateKwargs>().read_vxf6_data(stream, errors) != nullptr;
         },
         "Update keyword sets of this kind cannot be read from older vxf versions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ErrorHandler errors;
        Vxf6Stream stream(memory_reader(std::string(64, '\0')), errors);
        // Opening a stream over 64 zero bytes may report something itself. Clearing the handler
        // here ties the message compared below to the refused read.
        errors = {};
        EXPECT_FALSE(c.read(stream, errors));
        EXPECT_EQ(errors.message, c.message);
    }
}

}  // namespace
}  // namespace tessel::test_codec_table
