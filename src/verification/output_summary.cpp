// Condensing an engine's output for error messages: the tail is where engines say what went wrong.
#include "verification/output_summary.hpp"

#include <vector>

namespace tessel {

namespace {

constexpr size_t shown_lines = 50;

}  // namespace

std::string summarize_output(std::string_view output, std::string_view tool) {
    std::string summary(tool);
    if (output.empty()) return summary + "'s output: (none)";

    // Only where lines start is kept, so a huge output is not copied line by line.
    std::vector<size_t> starts;
    for (size_t at = 0; at < output.size();) {
        starts.push_back(at);
        const size_t feed = output.find('\n', at);
        if (feed == std::string_view::npos) break;
        at = feed + 1;
    }
    const size_t count = starts.size();
    size_t first = 0;
    if (count <= shown_lines) {
        summary += "'s output:";
    } else {
        first = count - shown_lines;
        summary += "'s output, last " + std::to_string(shown_lines) + " of " + std::to_string(count) + " lines:";
    }
    for (size_t line = first; line < count; ++line) {
        const size_t start = starts[line];
        size_t end = line + 1 < count ? starts[line + 1] - 1 : output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        summary += '\n';
        summary.append(output.substr(start, end - start));
    }
    return summary;
}

}  // namespace tessel
