// The parametric data that legacy records of components, models and technologies end with.
#pragma once

#include <memory>

#include "core/error_handler.hpp"

namespace tessel {

class ParametricData;
class Vxf6Stream;

// Reads the data at the stream's position through the installed parametric data codec. False, with
// an error, when there is no codec or it reads nothing; the record that holds the data then fails.
bool read_vxf6_parametric_data(Vxf6Stream& stream, std::shared_ptr<ParametricData>& data, ErrorHandler& errors);

}  // namespace tessel
