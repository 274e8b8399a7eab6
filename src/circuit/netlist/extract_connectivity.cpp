// The nets of a component with their references resolved, and the warnings that name undeclared
// conductive layers, terminals the extraction will not report and dangling terminals.
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "circuit/netlist/cached_extraction.hpp"
#include "circuit/netlist/layer_selection.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

constexpr const char* no_conductive_layers_message =
    "Electrical connectivity extraction found no conductive layers. Declare them in 'LayerSpec.conductive' or "
    "pass 'conductive_layers' explicitly.";
constexpr const char* invalid_ordinal_message = "Cached connectivity contains an invalid root reference ordinal.";

// A terminal that the extraction will not report, with the layer that keeps it out.
struct UnreportedTerminal {
    NetMember member;
    Layer layer;
};

// Appends to `list` the terminals of one component that have a shape on a layer outside
// `conductive`. `owner` is -1 for the extracted component itself, else the position of the
// reference placing `component`. Only the component's plain terminals are read, not those of its
// ports, hence the empty port name and repetition 0.
void collect_nonconductive_terminals(int64_t owner, const Component& component, const SortedLayerSet& conductive,
                                     std::vector<UnreportedTerminal>& list) {
    for (const auto& [name, terminal] : component.terminals) {
        if (!terminal || !terminal->structure || conductive.contains(terminal->routing_layer)) continue;
        list.push_back({NetMember{owner, name, 0, std::string()}, terminal->routing_layer});
    }
}

// Turns a member into the form the description writer takes, with -1 mapped to
// `component_boundary_index`. The repetition is not passed on, so the text does not tell the
// copies of a reference apart.
void write_description(std::ostream& out, const Component& component, const NetMember& member) {
    const uint64_t index = member.reference_index < 0 ? component_boundary_index : uint64_t(member.reference_index);
    write_terminal_description(out, component, TerminalReference{index, member.terminal, member.port});
}

// Without explicit conductive layers: the layers of connected pairs that the technology does not
// declare conductive, or else the absence of any declared layer.
void check_declared_layers(const Component& component, const ConnectivityOptions& options, ErrorHandler& errors) {
    // An explicit set, even an empty one, is the caller's own choice and is not compared with the
    // technology.
    if (options.conductive_layers) return;
    if (!component.technology) {
        errors.warning(no_conductive_layers_message);
        return;
    }
    const Technology& technology = *component.technology;
    const SortedLayerSet declared = flagged_layers(technology, LayerFlag::conductive);
    // A present but empty `connected_layers` still replaces the technology's pairs, and the loop
    // below then finds nothing.
    const LayerPairSet& pairs = options.connected_layers ? *options.connected_layers : technology.connected_layers;
    // A set, so that a layer used by several pairs is named once and in layer order: with only
    // layer 1 declared, pairs (1,2) and (2,3) name 2 and 3.
    SortedLayerSet undeclared;
    for (const auto& [first, second] : pairs) {
        for (const Layer& layer : {first, second})
            if (!declared.contains(layer)) undeclared.insert(layer);
    }
    if (!undeclared.empty()) {
        std::ostringstream out;
        out << "Connected layer pairs use undeclared conductive layer" << (undeclared.size() > 1 ? "s" : "");
        const char* separator = " ";
        for (const Layer& layer : undeclared) {
            out << separator;
            write_layer(out, layer);
            separator = ", ";
        }
        out << ", which extraction treats as conductive. Declare them in 'LayerSpec.conductive'.";
        errors.warning(out.str());
    } else if (declared.empty()) {
        // Reached only when there are no pairs at all: with nothing declared, any pair would have
        // put its layers into `undeclared`.
        errors.warning(no_conductive_layers_message);
    }
}

// Terminals with a shape on a layer outside the effective conductive set, of the component and of
// each referenced component (once per reference, whatever its repetitions).
void check_unreported_terminals(const Component& component, const ConnectivityOptions& options,
                                ErrorHandler& errors) {
    const SortedLayerSet conductive = effective_conductive_layers(component, options);
    // With nothing conductive, every terminal that has a shape would be listed, so this check
    // stays silent.
    if (conductive.empty()) return;
    std::vector<UnreportedTerminal> list;
    // The component's own terminals go first, then those of the references in their order, which
    // is also the order in the warning.
    collect_nonconductive_terminals(-1, component, conductive, list);
    // Many references place the same component: one found without such terminals is not read again.
    const Component* clean = nullptr;
    for (std::size_t i = 0; i < component.references.size(); ++i) {
        const std::shared_ptr<Reference>& reference = component.references[i];
        if (!reference || !reference->component || reference->component.get() == clean) continue;
        // An unchanged list size after the call shows that this component contributed nothing. One
        // that did contribute is read again for its next reference, since each reference gets its
        // own entry.
        const std::size_t before = list.size();
        collect_nonconductive_terminals(int64_t(i), *reference->component, conductive, list);
        if (list.size() == before) clean = reference->component.get();
    }
    if (list.empty()) return;
    std::ostringstream out;
    // All findings go into a single warning, with separate wording for one terminal and for
    // several.
    if (list.size() == 1) {
        out << "Terminal ";
        write_description(out, component, list.front().member);
        out << " is on layer ";
        write_layer(out, list.front().layer);
        out << ", which is not conductive in this extraction, so it is not reported.";
    } else {
        out << "These terminals are not reported because their layers are not conductive in this extraction: ";
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out << ", ";
            write_description(out, component, list[i].member);
            out << " on layer ";
            write_layer(out, list[i].layer);
        }
        out << '.';
    }
    errors.warning(out.str());
}

// Plain terminals alone in their net; a port's terminal alone is expected and not named.
void check_dangling_terminals(const Component& component, const ExtractionResult& result, ErrorHandler& errors) {
    // Points into `result.nets`, which stays unchanged while the text is written.
    std::vector<const NetMember*> dangling;
    for (const Net& net : result.nets)
        if (net.size() == 1 && net.front().port.empty()) dangling.push_back(&net.front());
    if (dangling.empty()) return;
    std::ostringstream out;
    if (dangling.size() == 1) {
        out << "Terminal ";
        write_description(out, component, *dangling.front());
        out << " is dangling: it forms a net with no other terminal.";
    } else {
        out << "These terminals are dangling, each forming a net with no other terminal: ";
        for (std::size_t i = 0; i < dangling.size(); ++i) {
            if (i > 0) out << ", ";
            write_description(out, component, *dangling[i]);
        }
        out << '.';
    }
    errors.warning(out.str());
}

}  // namespace

// Runs the two layer checks, then the extraction, then the dangling check, so warnings come in
// that order. The checks sit outside `cached_extract_nets` and therefore run on every call,
// whether or not the result came from the cache. The dangling check needs the nets and is skipped
// when there is no result.
std::shared_ptr<const ExtractionResult> checked_extraction(const Component& component,
                                                           const ConnectivityOptions& options, ErrorHandler& errors,
                                                           bool* key_failed, TreeKeyWitness* witness) {
    check_declared_layers(component, options, errors);
    check_unreported_terminals(component, options, errors);
    std::shared_ptr<const ExtractionResult> result =
        cached_extract_nets(component, options, errors, true, key_failed, witness);
    if (result) check_dangling_terminals(component, *result, errors);
    return result;
}

// Replaces reference indices by the references themselves. Nets and members keep their order, so
// position i here is net i of `result`; `terminal_net_indices` uses these positions as net
// numbers. `component` must have the reference list that the result was extracted from, because
// the indices are looked up in it.
std::vector<std::vector<VirtualNetMember>> resolve_extracted_nets(const Component& component,
                                                                  const ExtractionResult& result,
                                                                  ErrorHandler& errors) {
    std::vector<std::vector<VirtualNetMember>> nets;
    nets.reserve(result.nets.size());
    for (const Net& net : result.nets) {
        std::vector<VirtualNetMember>& members = nets.emplace_back();
        members.reserve(net.size());
        for (const NetMember& member : net) {
            std::shared_ptr<Reference> reference;
            // For -1 the reference stays null, which marks a terminal of the component itself.
            if (member.reference_index != -1) {
                // Any other negative index turns into a huge one here and is refused too.
                if (uint64_t(member.reference_index) >= component.references.size()) {
                    errors.error(invalid_ordinal_message);
                    // Nets already resolved are dropped too: the caller gets either the complete
                    // list or an empty one with an error.
                    return {};
                }
                reference = component.references[member.reference_index];
            }
            members.push_back(VirtualNetMember{std::move(reference), member.terminal, member.repetition, member.port});
        }
    }
    return nets;
}

std::vector<std::vector<VirtualNetMember>> extract_connectivity(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors, bool* key_failed) {
    const std::shared_ptr<const ExtractionResult> result = checked_extraction(component, options, errors, key_failed);
    // An empty return can mean a failure or a component without nets; the caller tells them apart
    // by the error handler, as `terminal_net_indices` does with `has_error`.
    if (!result) return {};
    return resolve_extracted_nets(component, *result, errors);
}

}  // namespace tessel
