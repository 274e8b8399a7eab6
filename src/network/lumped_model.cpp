// Lumped models: the ground terminal name and the parts every lumped model shares.
#include "network/lumped_model.hpp"

namespace tessel {

const std::string& ground_terminal_name() {
    static const std::string name(1, '\xFF');
    return name;
}

LumpedModel::~LumpedModel() = default;

}  // namespace tessel
