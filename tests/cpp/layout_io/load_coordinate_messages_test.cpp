// Coordinate messages of a whole load name the format of the file read, with its path and record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/config_guards.hpp"
#include "../support/gds_bytes.hpp"
#include "../support/layout_files.hpp"
#include "layout/technology.hpp"
#include "layout_io/layout_files.hpp"
#include "oas_bytes.hpp"

namespace tessel::layout::test_load_coordinate_messages {
namespace {

using test_support::GdsBytes;
using test_support::OasBytes;
using test_support::TempDirectory;

// The message of a failed load of `bytes` as `name`, for the builder in either of its modes.
std::string load_failure(const TempDirectory& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                         bool compact) {
    const std::string path = dir.file(name);
    test_support::write_file(path, bytes);
    std::shared_ptr<Properties> library;
    ErrorHandler error;
    const LoadedComponents loaded = load_layout_file(path, library, std::make_shared<Technology>(), {}, {}, compact,
                                                     dir.path(), grid_settings(), error);
    EXPECT_TRUE(loaded.empty()) << name;
    return error.message;
}

// One cell "TOP" with one element of `element`, in an OASIS file of 1 database unit per µm.
std::vector<uint8_t> oasis_with(const OasBytes& element) {
    OasBytes body;
    body.u(14).str("TOP");
    body.append(element);
    return test_support::oas_file(body, 0, 1);
}

// Far enough out that one µm database unit puts them past the 64-bit grid range.
constexpr int64_t far = int64_t(1) << 50;

TEST(LoadCoordinateMessages, OasisCoordinatesAreNamedOasis) {
    test_support::GridGuard grid(1, 1);
    TempDirectory dir;
    OasBytes rectangle;
    rectangle.u(20).raw({0x7B}).u(1).u(0).u(10).u(20).s(far).s(0);
    OasBytes text;  // TEXT "t" on 1/0 at (far, 0)
    text.u(19).raw({0x5B}).str("t").u(1).u(0).s(far).s(0);
    OasBytes path;  // PATH on 1/0, half-width 1, flush ends, one step of 2 from (far, 0)
    path.u(22).raw({0xFB}).u(1).u(0).u(1).u(5).u(0).u(1).s(2).s(far).s(0);
    const std::vector<std::pair<OasBytes, std::string>> cases = {
        {rectangle, "RECTANGLE record 20"},
        {text, "TEXT record 19"},
        {path, "PATH record 22"},
    };
    for (const bool compact : {false, true}) {
        for (const auto& [element, record] : cases) {
            const std::string message = load_failure(dir, "f.oas", oasis_with(element), compact);
            SCOPED_TRACE(message);
            EXPECT_EQ(message.rfind(dir.file("f.oas") + ": " + record + " at byte ", 0), 0u);
            EXPECT_NE(message.find(": OASIS "), std::string::npos);
            EXPECT_NE(message.find(" coordinate: scaled value is outside the coordinate range"), std::string::npos);
            EXPECT_EQ(message.find("GDSII"), std::string::npos);
        }
    }
}

TEST(LoadCoordinateMessages, GdsiiCoordinatesKeepTheirName) {
    test_support::GridGuard grid(1, 1);
    TempDirectory dir;
    // A database unit of 1 m: the largest 32-bit coordinate is far past the grid range.
    GdsBytes b;
    b.library(0x4110000000000000ull, 0x4110000000000000ull).structure("TOP");
    b.empty(0x08).int16(0x0D, {1}).int16(0x0E, {0});
    b.xy({{0, 0}, {2000000000, 0}, {0, 10}, {0, 0}}).empty(0x11);
    b.end_structure().end_library();
    const std::string message = load_failure(dir, "f.gds", b.bytes, false);
    EXPECT_EQ(message.rfind(dir.file("f.gds") + ": BOUNDARY record at byte ", 0), 0u) << message;
    EXPECT_NE(message.find("GDSII area coordinate: scaled value is outside the coordinate range"), std::string::npos)
        << message;
}

}  // namespace
}  // namespace tessel::layout::test_load_coordinate_messages
