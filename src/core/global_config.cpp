// The one configuration record of the process.
#include "core/global_config.hpp"


namespace tessel {

GlobalConfig global_config;

}  // namespace tessel
