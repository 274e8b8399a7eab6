// Telling layout formats apart: GDSII or OASIS by content when reading, by file name when writing.
#include "layout_io/layout_format.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "layout_io/layout_streams.hpp"
#include "layout_io/oas_limits.hpp"

namespace tessel::layout {

bool detect_layout_format(ByteReader& input, int& kind, ErrorHandler& error) {
    constexpr std::size_t magic_size = oas_magic.size();
    kind = layout_format_unknown;
    uint8_t head[magic_size] = {};
    std::size_t n = 0;
    if (!input.peek(head, magic_size, n, error)) return false;
    const uint64_t at = input.position();
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        report_stream_error(error, at, "layout format", "gzip input is not supported yet");
        return false;
    }
    if (n >= 4 && head[0] == 0x00 && head[1] == 0x06 && head[2] == 0x00 && head[3] == 0x02) {
        kind = layout_format_gds;
        return true;
    }
    if (n == 0 || std::memcmp(head, oas_magic.data(), n) != 0) {
        report_stream_error(error, at, "layout format", "unrecognized content signature");
        return false;
    }
    if (n < magic_size) {
        report_stream_error(error, at, "layout format", "truncated OASIS magic");
        return false;
    }
    kind = layout_format_oasis;
    return true;
}

bool is_oasis_file(const std::string& path) {
    // A name longer than 3 characters ending in ".oas" (so ".oas" itself), or longer than 5 ending
    // in ".oasis"; the case of the ending must be all lower or all upper.
    auto ends_with = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends_with(".oas") || ends_with(".OAS") || ends_with(".oasis") || ends_with(".OASIS");
}

}  // namespace tessel::layout
