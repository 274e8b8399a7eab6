// The input entries of a connection of S matrices, with their instances, port-mode names and
// port-modes numbered as they are first met: each name is read, and split into port and mode, once,
// and the elimination works on numbers only.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flat_index_map.hpp"

namespace tessel {

// One entry by the numbers of its two port-modes (see `ElementInputs`): its values are transmitted
// from `first` into `second`, and are only read.
struct NumberedEntry {
    uint32_t first = 0;
    uint32_t second = 0;
    const std::complex<double>* values = nullptr;
};

// Names, instances and port-modes are numbered densely from 0 in the order the entries first name
// them (a key's input before its output). Every text is a name; a name that is a port, '@' and a
// mode in decimal without leading zeros that fits 64 bits (the last '@' counts) is a port-mode that
// a connection can join, any other never is. Not thread-safe; const use is.
class ElementInputs {
public:
    static constexpr uint32_t absent = FlatIndexMap::absent;

    // Room for `count` entries.
    void reserve(std::size_t count);

    // The number of a name; equal texts share one.
    uint32_t name(std::string_view text);

    // Adds the entry from name `first_name` of `first_instance` into `second_name` of
    // `second_instance` (numbers from `name`), with values that must stay valid and unchanged while
    // the entry is used. False, adding nothing, when an entry of that key is present: the first stays.
    bool add(uint64_t first_instance, uint32_t first_name, uint64_t second_instance, uint32_t second_name,
             const std::complex<double>* values);

    const std::vector<NumberedEntry>& entries() const { return entries_; }

    std::size_t port_modes() const { return port_modes_.size(); }
    uint64_t instance(uint32_t port_mode) const { return instances_[port_modes_[port_mode].instance]; }
    const std::string& name_of(uint32_t port_mode) const { return names_.text(port_modes_[port_mode].name); }

    // Instances that some key names, numbered; `find_instance` is `absent` for any other.
    std::size_t instances() const { return instances_.size(); }
    uint32_t instance_number(uint32_t port_mode) const { return port_modes_[port_mode].instance; }
    uint32_t find_instance(uint64_t instance) const { return instance_numbers_.find(instance); }

    // The port of a port-mode's name, numbered apart from names (`absent` when the name is no
    // port-mode), and its mode. `find_port` gives the number of a port text that some name carries.
    uint32_t port(uint32_t port_mode) const { return name_parts_[port_modes_[port_mode].name].port; }
    uint64_t mode(uint32_t port_mode) const { return name_parts_[port_modes_[port_mode].name].mode; }
    uint32_t find_port(std::string_view text) const { return ports_.find(text); }

private:
    // Texts numbered in the order they are added; found through their hash, equal hashes chained.
    class TextNumbers {
    public:
        uint32_t find(std::string_view text) const;
        uint32_t add(std::string_view text);
        const std::string& text(uint32_t number) const { return texts_[number]; }

    private:
        static uint64_t hash(std::string_view text);

        FlatIndexMap first_of_hash_;
        std::vector<std::string> texts_;
        std::vector<uint32_t> next_of_hash_;  // the number added before this one with its hash
    };

    struct NameParts {
        uint32_t port = absent;
        uint64_t mode = 0;
    };
    struct PortMode {
        uint32_t instance;
        uint32_t name;
    };

    uint32_t instance_of(uint64_t instance);
    uint32_t port_mode_of(uint32_t instance, uint32_t name);

    TextNumbers names_;
    std::vector<NameParts> name_parts_;
    TextNumbers ports_;
    FlatIndexMap instance_numbers_;
    std::vector<uint64_t> instances_;
    FlatIndexMap port_mode_numbers_;  // (instance number, name number) to the port-mode's number
    std::vector<PortMode> port_modes_;
    FlatIndexMap entry_numbers_;  // (input, output) port-mode numbers to the entry's place
    std::vector<NumberedEntry> entries_;
};

}  // namespace tessel
