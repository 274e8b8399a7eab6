// The batch macros the library carries are the files of the source tree, byte for byte: the build
// step that compiles them in must not lose, add or change a byte (line ends, backslashes, quotes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "verification/klayout_macros.hpp"

namespace tessel::test_klayout_macros {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    EXPECT_TRUE(stream) << path;
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

struct MacroCase {
    const char* file;
    const std::string_view* text;
};

void PrintTo(const MacroCase& macro, std::ostream* stream) { *stream << macro.file; }

class KlayoutMacrosTest : public ::testing::TestWithParam<MacroCase> {};

TEST_P(KlayoutMacrosTest, CarriedTextIsTheFile) {
    const std::filesystem::path source = std::filesystem::path(VELTRIX_SOURCE_DIR) / "src" / "verification" / "macros";
    const std::string bytes = file_bytes(source / GetParam().file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(*GetParam().text, bytes);
}

INSTANTIATE_TEST_SUITE_P(Macros, KlayoutMacrosTest,
                         ::testing::Values(MacroCase{"dump_drc.py", &klayout_drc_macro},
                                           MacroCase{"dump_lvs.py", &klayout_lvs_macro}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 8); });

}  // namespace
}  // namespace tessel::test_klayout_macros
