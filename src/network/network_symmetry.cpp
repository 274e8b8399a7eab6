// Symmetrisation of the element maps of S and terminal matrices.
#include "network/network_elements.hpp"

namespace tessel {

void force_symmetric(NetworkElements& elements, std::size_t frequency_count) {
    using Iterator = NetworkElements::iterator;
    // Both lists are gathered in key order before anything changes; every step afterwards writes
    // keys that no other step writes, so the order of the steps does not change the result.
    std::vector<Iterator> to_fill;
    std::vector<std::pair<Iterator, Iterator>> to_average;
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        const auto& [a, b] = it->first;
        if (a == b || it->second.size() != frequency_count) continue;
        auto mirror = elements.find({b, a});
        if (mirror == elements.end())
            to_fill.push_back(it);
        else if (a < b && mirror->second.size() == frequency_count)
            to_average.emplace_back(it, mirror);
    }
    for (Iterator source : to_fill) elements.emplace(std::pair{source->first.second, source->first.first}, source->second);
    for (auto& [forward, backward] : to_average) {
        std::vector<std::complex<double>>& v = forward->second;
        std::vector<std::complex<double>>& w = backward->second;
        for (std::size_t k = 0; k < frequency_count; ++k) {
            std::complex<double> mean = (w[k] + v[k]) * 0.5;
            v[k] = mean;
            w[k] = mean;
        }
    }
}

}  // namespace tessel
