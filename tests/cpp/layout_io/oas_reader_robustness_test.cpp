// Damaged OASIS files end in a message naming the file, never in a crash: every truncation and a
// set of byte changes of a file that uses every record kind.
#include <gtest/gtest.h>

#include "oas_read_fixture.hpp"

namespace tessel::layout::test_oas_reader_robustness {
namespace {

using test_support::OasBytes;
using test_support::OasRead;

OasBytes every_record_kind() {
    OasBytes body;
    body.u(3).str("TOP").u(3).str("SUB");                                     // CELLNAME 0, 1
    body.u(5).str("label").u(7).str("NAME").u(9).str("value");               // TEXTSTRING, PROPNAME, PROPSTRING
    body.u(11).str("L").u(4).u(1).u(2).u(0);                                  // LAYERNAME
    body.u(30).u(1).str("x");                                                 // XNAME
    body.u(13).u(0);                                                          // CELL TOP
    body.u(28).raw({0x16}).u(0).u(13).u(0);                                   // its property
    body.u(16);                                                               // XYRELATIVE
    body.u(17).raw({0xFE}).u(1).s(3).s(4).u(2).u(1).u(5);                     // PLACEMENT
    body.u(18).raw({0xB6}).str("SUB").real_ratio(1, 2).real_double(45.0).s(1).s(1);
    body.u(19).raw({0x7F}).u(0).u(2).u(0).s(1).s(1).u(4).u(1).u(2).u(3);     // TEXT by reference
    body.u(20).raw({0x7F}).u(1).u(0).u(4).u(5).s(0).s(0).u(1).u(0).u(0).u(3).u(3);
    body.u(21).raw({0x3F}).u(1).u(0).u(0).u(2).s(4).s(4).s(0).s(0).u(0);
    body.u(22).raw({0xFF}).u(1).u(0).u(2).u(15).s(1).s(1).u(4).u(2).g_delta(3, 0).g_delta(0, 3).s(0).s(0).u(9).u(0)
        .g_delta(1, 1);
    body.u(23).raw({0x7B}).u(1).u(0).u(10).u(4).s(2).s(-2).s(0).s(0);
    body.u(26).raw({0xBB}).u(1).u(0).u(20).u(4).s(0).s(0);
    body.u(27).raw({0x3F}).u(1).u(0).u(5).s(0).s(0).u(11).u(0).u(2).g_delta(1, 0);
    body.u(28).raw({0x26}).u(0).u(8).u(1).u(11).str("v");
    body.u(29);
    OasBytes inner;
    inner.u(20).raw({0x18}).s(7).s(7).u(0).u(9).str("w");
    body.append(test_support::oas_cblock(inner));
    body.u(14).str("SUB").u(15).u(20).raw({0x7B}).u(1).u(0).u(1).u(1).s(0).s(0);
    return body;
}

TEST(OasReaderRobustness, EveryTruncationAndByteChangeEndsCleanly) {
    const std::vector<uint8_t> file = test_support::oas_file(every_record_kind(), 1);
    OasRead whole;
    ASSERT_TRUE(whole.run(file)) << whole.error.message;
    ASSERT_EQ(whole.sink.polygons.size(), 6u);

    // True when the read succeeded; a failure must be one stored error naming the file.
    const auto check = [](const std::vector<uint8_t>& bytes, const std::string& what) {
        OasRead read;
        if (read.run(bytes, 5)) return true;
        EXPECT_EQ(read.error.level, ErrorHandler::error_level) << what;
        EXPECT_EQ(read.error.message.rfind("f.oas: ", 0), 0u) << what << ": " << read.error.message;
        return false;
    };
    for (std::size_t length = 0; length < file.size(); ++length) {
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(check(cut, "length " + std::to_string(length)));
    }
    for (std::size_t at = 13; at < file.size(); ++at) {
        for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            if (file[at] == value) continue;
            std::vector<uint8_t> changed = file;
            changed[at] = value;
            check(changed, "byte " + std::to_string(at) + " = " + std::to_string(value));
        }
    }
}

}  // namespace
}  // namespace tessel::layout::test_oas_reader_robustness
