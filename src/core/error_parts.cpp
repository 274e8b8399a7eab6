// Reports of the parts of one job passed on in order.
#include "core/error_parts.hpp"

#include <string>

namespace tessel {

void pass_on_reports(const ErrorHandler& part, ErrorHandler& target) {
    for (const std::string& text : part.warnings) target.warning(text);
    if (part.has_error()) target.error(part.message);
}

}  // namespace tessel
