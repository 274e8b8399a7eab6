// The short form of an engine's output that error messages end with.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// "<tool>'s output:" and the output's lines, each after a line feed; past 50 lines only the last 50,
// under "<tool>'s output, last 50 of <count> lines:". "<tool>'s output: (none)" for no output.
// Lines end at line feeds (a final line feed ends the last line; carriage returns are kept).
std::string summarize_output(std::string_view output, std::string_view tool);

}  // namespace tessel
