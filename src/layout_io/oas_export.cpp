// The OASIS export entry: preparation, checks and string tables before the file writer runs.
#include "layout_io/oas_export.hpp"

#include <set>
#include <vector>
#include <utility>

#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout_io/atomic_output.hpp"
#include "layout_io/oas_encode.hpp"
#include "layout_io/oas_writer.hpp"
#include "layout_io/shape_export_notes.hpp"

namespace tessel::layout {

namespace {

// Dense reference numbers in ascending byte order of the strings.
std::map<std::string, uint64_t> numbered(std::set<std::string>& strings) {
    std::map<std::string, uint64_t> table;
    uint64_t number = 0;
    // A set iterates in ascending order without duplicates, so the end hint fits every insertion
    // and the numbers run from 0 without gaps: {"b", "a"} gives a = 0, b = 1.
    for (const std::string& text : strings) table.emplace_hint(table.end(), text, number++);
    strings.clear();
    return table;
}

// An empty string passes. A character outside ASCII fails, because its UTF-8 bytes are all 0x80 or
// above.
bool is_astring(const std::string& text) {
    for (unsigned char byte : text)
        if (byte < 0x20 || byte > 0x7E) return false;
    return true;
}

}  // namespace

// A component is `in_progress` exactly while it has a frame on the stack, so meeting such a
// component again closes a loop. `out` is left untouched when the result is false. After true, the
// components on the open path stay `in_progress`, so the state map is of no use for a further
// search.
bool find_reference_cycle(const Component* component, const ExportTargetMap& target_map,
                          ReferenceVisitStates& states, const Component*& out) {
    struct Frame {
        const Component* component;
        std::size_t next;
    };
    // True means a cycle. False covers both a component just pushed and one already done, so a
    // component shared by many parents is explored once.
    auto enter = [&](const Component* c, std::vector<Frame>& stack) {
        const auto found = states.find(c);
        if (found != states.end()) {
            if (found->second == ReferenceVisit::in_progress) {
                out = c;
                return true;
            }
            return false;
        }
        states.emplace(c, ReferenceVisit::in_progress);
        stack.push_back({c, 0});
        return false;
    };
    std::vector<Frame> stack;
    if (enter(component, stack)) return true;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& references = frame.component->references;
        if (frame.next == references.size()) {
            states[frame.component] = ReferenceVisit::done;
            stack.pop_back();
            continue;
        }
        // The index moves on before `enter` runs: its push can reallocate the stack and leave
        // `frame` dangling, so `frame` is not used after that call.
        const auto& reference = references[frame.next++];
        if (!reference || !reference->component || reference->repetition.columns == 0 ||
            reference->repetition.rows == 0)
            continue;
        const Component* target = reference->component.get();
        // The search has to stay on the components that are exported. Following an unmapped
        // original would track one cell under two pointers, and a loop through it could be noticed
        // late or under the wrong component.
        const auto mapped = target_map.find(reference->component.get());
        if (mapped != target_map.end()) target = mapped->second.get();
        if (enter(target, stack)) return true;
    }
    return false;
}

bool write_oas(const std::string& filename, const std::vector<Component*>& components, bool paths_to_polygons,
               uint8_t compression_level, std::shared_ptr<Properties>& library_properties,
               const std::function<bool(const std::shared_ptr<Component>&)>& pre_export_function,
               ErrorHandler& error) {
    // Up to the construction of the writer, each failing return leaves `library_properties` with
    // the caller.
    if (compression_level > 9) {
        if (!error.has_error()) error.error("OASIS compression level must be between 0 and 9");
        return false;
    }
    // The readers refuse deeper files, so none is written.
    if (!check_nesting_depth(std::vector<const Component*>(components.begin(), components.end()), error)) return false;
    Component::ExportList export_list;
    Component::ExportMap target_map;
    if (!prepare_export_components(components, export_list, target_map, pre_export_function, error)) return false;

    // Shared by all roots: a component finished below an earlier root returns at once when it
    // comes up as a root itself, so the whole check visits each component once.
    ReferenceVisitStates states;
    for (const auto& component : export_list) {
        const Component* cycle = nullptr;
        if (find_reference_cycle(component.get(), target_map, states, cycle)) {
            if (!error.has_error())
                error.error("OASIS export does not support reference cycles involving component '" + cycle->name +
                            "'");
            return false;
        }
    }

    OasWriter writer(export_list, target_map, paths_to_polygons, compression_level, std::move(library_properties),
                     error);
    // The move above empties the pointer only if the constructor really moves from it; the reset
    // makes it null in either case. From here on the properties are reached through the writer.
    library_properties.reset();
    std::set<std::string> texts, names, strings;
    for (uint64_t number = 0; number < export_list.size(); ++number) {
        const Component& component = *export_list[number];
        if (!check_oas_nstring(error, component.name, "OASIS cell name")) {
            name_refused_cell_name(error, component.name);
            return false;
        }
        // The position in `export_list` is the cell's reference number. `write_file` derives the
        // same number from the same position for its CELL and CELLNAME records, so the list must
        // keep its order until the file is written.
        writer.cell_numbers[&component] = number;
        if (!writer.collect_property_names(component.properties, names, strings, OasPropertyScope::cell))
            return false;
        for (const auto& [layer, structures] : component.structures)
            for (const auto& structure : structures)
                if (structure &&
                    !writer.collect_property_names(structure->properties, names, strings, OasPropertyScope::element))
                    return false;
        for (const auto& [layer, labels] : component.labels) {
            for (std::size_t index = 0; index < labels.size(); ++index) {
                const auto& label = labels[index];
                if (!label) continue;
                if (!is_astring(label->text)) {
                    if (!error.has_error()) {
                        error.error(std::string("OASIS text") + " contains characters outside the OASIS " + "a" +
                                    "-string range");
                        name_refused_label(error, component.name, layer, index, label->text);
                    }
                    return false;
                }
                if (!writer.collect_property_names(label->properties, names, strings, OasPropertyScope::element))
                    return false;
                // Equal texts collapse to one entry here, and their labels share one reference
                // number.
                texts.insert(label->text);
            }
        }
        for (const auto& reference : component.references)
            if (reference &&
                !writer.collect_property_names(reference->properties, names, strings, OasPropertyScope::element))
                return false;
    }
    if (!writer.collect_property_names(writer.library_properties, names, strings, OasPropertyScope::file))
        return false;
    // Numbers follow the sorted order, so they can be given out only after the last string is
    // collected: a later "a" would shift an earlier "b" from 0 to 1. The tables must be in place
    // before `write_file`, whose text records look up their numbers in them.
    writer.text_strings = numbered(texts);
    writer.property_names = numbered(names);
    writer.property_strings = numbered(strings);

    AtomicFileOutputStream file(filename, error);
    if (!file.is_open()) return false;
    // The short circuit matters: `commit` is reached only after both the records and the flush
    // have succeeded.
    return writer.write_file(file) && file.flush(error) && file.commit(error);
}

}  // namespace tessel::layout
