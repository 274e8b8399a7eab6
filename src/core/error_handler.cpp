// Error collector: first error wins, warnings deduplicated.
#include "core/error_handler.hpp"

#include <algorithm>

namespace tessel {

void ErrorHandler::error(std::string_view text) {
    if (level >= error_level) return;
    level = error_level;
    // Replaces the first warning's text, if there was one; the warnings list stays.
    message.assign(text);
}

void ErrorHandler::warning(std::string_view text) {
    if (level == error_level) return;
    // Until an error comes, the message holds the first warning alone.
    if (warnings.empty()) message.assign(text);
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    warnings.emplace_back(text);
    level = warning_level;
}

void ErrorHandler::pass_on(ErrorHandler& to) const {
    for (const std::string& text : warnings) to.warning(text);
    // Must follow the warnings, since `to` drops those that arrive after an error.
    if (has_error()) to.error(message);
}

}  // namespace tessel
