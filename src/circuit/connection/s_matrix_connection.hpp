// Joining the S matrices of a circuit's instances: connected port-modes are eliminated one pair at a
// time, leaving the elements between the port-modes that stay free.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/connection/element_inputs.hpp"

namespace tessel {

struct ErrorHandler;

// One port-mode ("P0@0") of one instance.
struct Endpoint {
    uint64_t instance = 0;
    std::string name;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// (input, output): the value stored under it is the transmission from `first` into `second`.
struct ElementKey {
    Endpoint first;
    Endpoint second;
    friend bool operator==(const ElementKey&, const ElementKey&) = default;
};

// The shared hash combine: an endpoint from its instance and the hash of its name, a key from its
// first endpoint and then its second.
struct EndpointHash {
    std::size_t operator()(const Endpoint& endpoint) const noexcept;
};
struct ElementKeyHash {
    std::size_t operator()(const ElementKey& key) const noexcept;
};

// One value per frequency, every vector of the same length.
using ElementMap = std::unordered_map<ElementKey, std::vector<std::complex<double>>, ElementKeyHash>;

// Mode m of `port_a` on `instance_a` joined with mode m of `port_b` on `instance_b`, for every m below
// `num_modes`. Port names carry no mode.
struct PortConnection {
    uint64_t instance_a = 0;
    std::string port_a;
    uint64_t instance_b = 0;
    std::string port_b;
    uint64_t num_modes = 0;
};

// The entries left after the connections, by the port-mode numbers of the inputs they were planned
// from, each with `num_frequencies` values: those of its input entry when no mode step touched it,
// otherwise values in `storage`. Valid while the inputs and this object are.
struct ConnectedEntries {
    std::vector<NumberedEntry> entries;
    std::vector<std::complex<double>> storage;
};

// Applies the connections in order to the input entries, each holding `num_frequencies` values. A
// connection merges the groups of its two instances even without modes; each mode step rewrites every
// ordered pair of the remaining port-modes of the merged group (absent pairs read as zero) and removes
// the entries of the two joined port-modes. Only the modes that some key names are stepped through
// (and mode 0, for the zero entries of the group): the other steps would change nothing, so the work
// is bounded by the data, not by the mode count. No storage depends on an instance index.
//
// The steps are laid out first; their arithmetic then runs over blocks of frequencies on up to
// `kernel_threads()` threads, each value by the same operations in the same order on any thread
// count, so results are identical to the last bit. A denominator that is exactly zero makes the
// group's new values non-finite and is reported as a warning, one per step in step order.
// `interrupted`, when given, is asked on the calling thread only, between the rows of the steps and
// between connections; when it answers true the elimination stops and the result is empty. Touches
// no Python object.
ConnectedEntries connect_elements(const ElementInputs& inputs, const std::vector<PortConnection>& connections,
                                  std::size_t num_frequencies, ErrorHandler& errors,
                                  const std::function<bool()>& interrupted = {});

// One input entry of `connect_element_views`: its key and the first of its values, which are read
// and never written, and must stay valid and unchanged during the call.
struct ElementView {
    ElementKey key;
    const std::complex<double>* values = nullptr;
};

// The result of `connect_element_views`, by key. Valid while the inputs and this object are.
struct ConnectedElements {
    std::vector<std::pair<ElementKey, const std::complex<double>*>> entries;
    std::vector<std::complex<double>> storage;
};

// `connect_elements` over entries given by key (a key given twice keeps its first values).
ConnectedElements connect_element_views(const std::vector<ElementView>& inputs,
                                        const std::vector<PortConnection>& connections,
                                        std::size_t num_frequencies, ErrorHandler& errors,
                                        const std::function<bool()>& interrupted = {});

// The same over an owned map, whose vectors all hold `num_frequencies` values: `elements` is replaced
// by the remaining entries (left unusable when interrupted). Instance indices, like those of the
// connections, are all below `num_instances` (the caller checks it; nothing depends on it).
void connect_s_matrices(ElementMap& elements, const std::vector<PortConnection>& connections,
                        uint64_t num_instances, std::size_t num_frequencies, ErrorHandler& errors,
                        const std::function<bool()>& interrupted = {});

}  // namespace tessel
