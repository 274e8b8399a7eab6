// Fixed bounds and signature of OASIS files, shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::layout {

inline constexpr std::string_view oas_magic = "%SEMI-OASIS\r\n";
inline constexpr uint64_t oas_max_integer_bytes = 1024;
inline constexpr uint64_t oas_max_string_bytes = 67108864;         // 64 MiB per string, inclusive
inline constexpr uint64_t oas_max_total_string_bytes = 536870912;  // 512 MiB per file, inclusive
inline constexpr uint64_t oas_max_points = 16777216;               // points per list, instances per repetition
inline constexpr uint64_t oas_max_cblock_bytes = 536870912;        // compressed-block bytes per file

}  // namespace tessel::layout
