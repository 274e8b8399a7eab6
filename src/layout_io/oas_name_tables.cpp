// OASIS name tables: name and CELL records, the placeholders that stand in for names used before
// their record, and their resolution after the END record.
#include <algorithm>

#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout::oas {

namespace {

// Placeholders begin with a byte outside the n-string and a-string ranges ("¤" in UTF-8), so no cell
// name, label text or property name of a file can ever equal one.
constexpr std::string_view placeholder_marker = "\xC2\xA4";

// Returns an index instead of a pointer, since the registry grows and may move its elements.
// Entries are appended and not removed here, so an index stays valid for whoever logged it.
uint64_t add_placeholder(std::vector<Placeholder>& registry, std::string text) {
    Placeholder placeholder;
    placeholder.text = std::move(text);
    registry.push_back(std::move(placeholder));
    return registry.size() - 1;
}

// Both bounds are inclusive, and an empty text passes, so a caller that needs a non-empty text
// must test that itself. The cast matters where `char` is signed: a byte such as 0xC2 would
// otherwise compare as negative.
bool bytes_in_range(const std::string& text, unsigned char low, unsigned char high) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= low && byte <= high;
    });
}

}  // namespace

// ---- tables ----

bool OasNameTable::insert(bool implicit, uint64_t reference, std::string text, std::vector<Placeholder>& registry,
                       ErrorHandler& error) {
    // A `numbering` of 0 means no record has arrived yet. The first record fixes the mode, so
    // after a record 3 has set it to 1, a record 4 wants 2 and is refused.
    const int32_t wanted = implicit ? 1 : 2;
    if (numbering != 0 && numbering != wanted) {
        error.error(name + " table mixes implicit and explicit records");
        return false;
    }
    numbering = wanted;
    // `count` also supplies the next implicit reference in `parse_name`, which reads it before
    // calling here. It therefore has to rise by one per accepted record.
    if (++count > max_table_records) {
        error.error(name + " table exceeds the configured entry bound");
        return false;
    }
    if (entries.count(reference) != 0) {
        error.error(name + " table repeats reference " + std::to_string(reference));
        return false;
    }
    if (unique_values) {
        // `emplace` keeps the earlier owner of the value. If "A" was stored for reference 0,
        // storing it again for reference 5 finds 0 and fails.
        const auto [found, inserted] = references_by_value.emplace(text, reference);
        if (!inserted && found->second != reference) {
            error.error(name + " table assigns one value to multiple references");
            return false;
        }
    }
    // The name was used before its record. Filling in the registry entry resolves all earlier uses
    // at once, since they hold its index. The reference stays in `placeholders`, so later uses get
    // the same index.
    const auto placeholder = placeholders.find(reference);
    if (placeholder != placeholders.end()) {
        registry[placeholder->second].resolved = text;
        registry[placeholder->second].is_resolved = true;
    }
    // The text is moved last because the value index and the registry have taken copies of it
    // above.
    entries.emplace(reference, std::move(text));
    return true;
}

bool OasNameTable::name_for(uint64_t reference, std::vector<Placeholder>& registry, LoggedText& out,
                         ErrorHandler& error) {
    out = LoggedText{};
    // Placeholders are looked up before entries on purpose. A reference first used too early keeps
    // its placeholder even after its record arrives, so the sink does not see one name under two
    // spellings before the final renaming.
    const auto placeholder = placeholders.find(reference);
    if (placeholder != placeholders.end()) {
        out.placeholder = true;
        out.index = placeholder->second;
        return true;
    }
    const auto entry = entries.find(reference);
    if (entry != entries.end()) {
        out.literal = entry->second;
        return true;
    }
    // Every placeholder needs a record by the end, and a table holds at most this many records.
    if (placeholders.size() >= max_table_records) {
        error.error(name + " table exceeds the configured entry bound");
        return false;
    }
    std::string text(placeholder_marker);
    // The registry size makes each text unique, even across tables that share the registry. The
    // first placeholder in an empty registry, made for reference 7, ends in "_0_7".
    text += "VELTRIX_OAS_" + name + "_" + std::to_string(registry.size()) + "_" + std::to_string(reference);
    out.placeholder = true;
    out.index = add_placeholder(registry, std::move(text));
    // `insert` finds the placeholder through this mapping when the record arrives.
    placeholders.emplace(reference, out.index);
    return true;
}

bool OasNameTable::check_complete(const std::vector<Placeholder>& registry, ErrorHandler& error) const {
    // The first placeholder handed out names the message, so it is the same on every run.
    bool missing = false;
    uint64_t first_index = 0;
    uint64_t first_reference = 0;
    for (const auto& [reference, index] : placeholders) {
        if (entries.count(reference) != 0) continue;
        // The lowest registry index wins whatever the iteration order. If indices 4 and 2 both
        // lack a record, the reference behind 2 is reported.
        if (!missing || index < first_index) {
            missing = true;
            first_index = index;
            first_reference = reference;
        }
    }
    if (!missing) return true;
    error.error(name + " reference " + std::to_string(first_reference) + " has no name-table entry");
    return false;
}

// ---- texts ----

LoggedText OasReader::property_string_placeholder(const std::string& text) {
    // Gives a text already known a registry index, so it can be logged like a forward reference.
    // Equal texts share one index through `literal_placeholders`.
    LoggedText out;
    out.placeholder = true;
    const auto found = literal_placeholders.find(text);
    if (found != literal_placeholders.end()) {
        out.index = found->second;
        return out;
    }
    std::string placeholder(placeholder_marker);
    placeholder += "VELTRIX_OAS_PROPERTY_STRING_" + std::to_string(placeholders.size());
    out.index = add_placeholder(placeholders, std::move(placeholder));
    // Resolved at creation, and entered in no name table, so `check_complete` has nothing to look
    // for.
    placeholders[out.index].resolved = text;
    placeholders[out.index].is_resolved = true;
    literal_placeholders.emplace(text, out.index);
    return out;
}

// Gives the name as the sink is told it during reading, which may be a placeholder. The result
// refers into the registry or into `text`, so adding a placeholder or destroying `text` can
// invalidate it.
const std::string& OasReader::current_text(const LoggedText& text) const {
    return text.placeholder ? placeholders[text.index].text : text.literal;
}

// Gives the final text once the record is known, and the placeholder text until then. For a
// placeholder the result refers into the registry, so passing a temporary `LoggedText`, as
// `resolve_names` does, leaves no dangling reference.
const std::string& OasReader::resolved_text(const LoggedText& text) const {
    if (!text.placeholder) return text.literal;
    const Placeholder& placeholder = placeholders[text.index];
    return placeholder.is_resolved ? placeholder.resolved : placeholder.text;
}

// ---- records ----

bool OasReader::parse_name(ByteReader& stream, const OasRecordContext& context) {
    // Properties collected for the preceding record are settled before this record installs its
    // own target.
    if (!flush_property_target()) return false;
    in_cell = false;
    reset_modal_state(false);
    const uint64_t id = context.record_id;
    // Receives the properties gathered for a name record. A null pointer means there were none,
    // and then nothing is counted.
    auto count_metadata = [this](const PropertiesPtr& properties) {
        if (properties) ++ignored_name_metadata;
        return true;
    };

    if (id == 11 || id == 12) {
        std::string text;
        if (!read_string(stream, 'n', text, "OASIS LAYERNAME string") || !read_layername_interval(stream) ||
            !read_layername_interval(stream)) {
            return fail_record(context);
        }
        sink->add_warning("LAYERNAME metadata was ignored");
        return set_property_target(context, count_metadata);
    }
    if (id == 30 || id == 31) {
        uint64_t attribute = 0;
        std::string text;
        if (!read_oas_uint(stream, attribute, *errors, "OASIS XNAME attribute") ||
            !read_string(stream, 'b', text, "OASIS XNAME string")) {
            return fail_record(context);
        }
        uint64_t reference = xnames.count;
        if (id == 31 && !read_oas_uint(stream, reference, *errors, "OASIS XNAME reference")) {
            return fail_record(context);
        }
        // The NUL separates the number from the text, since decimal digits cannot contain it.
        // Attribute 1 with "2x" and attribute 12 with "x" would otherwise both become "12x".
        std::string entry = std::to_string(attribute);
        entry.push_back('\0');
        entry += text;
        // The entry is stored for the checks in `insert`: one numbering mode, the entry bound and
        // no repeated reference. Here 30 is the implicit form, the reverse of the odd-is-implicit
        // rule used for the tables below.
        if (!xnames.insert(id == 30, reference, std::move(entry), placeholders, *errors)) return fail_record(context);
        sink->add_warning("XNAME metadata was ignored");
        return set_property_target(context, count_metadata);
    }

    OasNameTable* table = nullptr;
    char kind = 'n';
    switch (id) {
    case 3:
    case 4:
        table = &cellnames;
        break;
    case 5:
    case 6:
        table = &textstrings;
        kind = 'a';
        break;
    case 7:
    case 8:
        table = &propnames;
        break;
    default:
        table = &propstrings;
        kind = 'b';
        break;
    }
    // Record 3 is implicit and record 4 explicit, and the later pairs follow the same pattern.
    const bool implicit = id % 2 == 1;
    std::string text;
    if (!read_string(stream, kind, text, "OASIS " + table->name + " string")) return fail_record(context);
    // Read before `insert` raises the count, so implicit records are numbered 0, 1, 2 and so on.
    uint64_t reference = table->count;
    if (!implicit && !read_oas_uint(stream, reference, *errors, "OASIS name reference")) return fail_record(context);
    if (table != &cellnames) {
        if (!table->insert(implicit, reference, std::move(text), placeholders, *errors)) return fail_record(context);
        return set_property_target(context, count_metadata);
    }
    // The text is copied here, not moved, because the property callback below still needs it.
    if (!table->insert(implicit, reference, text, placeholders, *errors)) return fail_record(context);
    // Cells draw from the same counter, which lets `resolve_names` tell whether a CELLNAME came
    // before or after a CELL.
    const uint64_t number = sequence++;
    return set_property_target(context, [this, text = std::move(text), number](const PropertiesPtr& properties) {
        cellname_properties.push_back(OasCellNameProperties{text, properties, number});
        return true;
    });
}

bool OasReader::parse_cell(ByteReader& stream, const OasRecordContext& context) {
    if (!flush_property_target()) return false;
    reset_modal_state(true);
    LoggedText name;
    // Record 13 names the cell by reference and may yield a placeholder. Otherwise the name is
    // read inline and stays a literal.
    if (context.record_id == 13) {
        uint64_t reference = 0;
        if (!read_oas_uint(stream, reference, *errors, "OASIS CELL reference") ||
            !cellnames.name_for(reference, placeholders, name, *errors)) {
            return fail_record(context);
        }
    } else if (!read_string(stream, 'n', name.literal, "OASIS CELL name")) {
        return fail_record(context);
    }
    // This must precede the `push_back` below, which moves `name` away. The sink may receive a
    // placeholder here, which `resolve_names` replaces at the end.
    current_cell = sink->begin_cell(current_text(name));
    // The callback keeps an index because `cells` may reallocate as further cells are added, which
    // would break a pointer or reference.
    const std::size_t record = cells.size();
    cells.push_back(OasCellRecord{current_cell, std::move(name), nullptr, sequence++});
    in_cell = true;
    arm_property_target(context, [this, record](const PropertiesPtr& properties) {
        cells[record].properties = properties;
        return true;
    });
    return true;
}

// ---- end of file ----

bool OasReader::resolve_names() {
    // Runs first, so the steps below can count on a resolved text for each placeholder of these
    // tables. The XNAME table is left out, as `parse_name` only inserts into it.
    for (const OasNameTable* table : {&cellnames, &textstrings, &propnames, &propstrings}) {
        if (!table->check_complete(placeholders, *errors)) return fail_record(end_context);
    }
    // The string type needed by a use may be known before the string itself, so contents are
    // checked here. Type 13 admits spaces and type 15 does not: "a b" passes as 13 and fails as
    // 15. Other types have no character check.
    for (const auto& [reference, type] : propstring_uses) {
        const auto entry = propstrings.entries.find(reference);
        if (entry == propstrings.entries.end()) {
            errors->error("PROPSTRING reference " + std::to_string(reference) + " has no name-table entry");
            return fail_record(end_context);
        }
        const std::string& text = entry->second;
        // Needs its own test because `bytes_in_range` accepts an empty text.
        if (type == 15 && text.empty()) {
            errors->error("PROPSTRING used as an n-string is empty");
            return fail_record(end_context);
        }
        if ((type == 13 && !bytes_in_range(text, 0x20, 0x7E)) || (type == 15 && !bytes_in_range(text, 0x21, 0x7E))) {
            errors->error("PROPSTRING contains invalid characters for its reference type");
            return fail_record(end_context);
        }
    }

    // Every object made by PROPERTY records is refilled in place from its log, so whoever holds
    // it (the sink's events, the library properties, the cell records) sees the final texts.
    for (PropertyObject& object : property_objects) {
        // Entries are rebuilt instead of renamed because two logged names can resolve to one key.
        // A literal "A" and a placeholder resolved to "A" then put their values under the same
        // key, in log order.
        object.object->entries.clear();
        for (const LoggedProperty& logged : object.log) {
            PropertyArray scalars;
            scalars.reserve(logged.values.size());
            for (const LoggedScalar& value : logged.values) {
                if (const auto* text = std::get_if<PlaceholderIndex>(&value)) {
                    scalars.emplace_back(resolved_text(LoggedText{true, text->index, {}}));
                } else if (const auto* integer = std::get_if<int64_t>(&value)) {
                    scalars.emplace_back(*integer);
                } else {
                    scalars.emplace_back(std::get<double>(value));
                }
            }
            PropertyValue value;
            if (logged.array) {
                value = std::move(scalars);
            } else {
                // A property not logged as an array must have at least one value, since `front` on
                // an empty array is undefined. The visit unwraps the scalar so that it is stored
                // as itself and not as a one-element array.
                std::visit([&](auto&& scalar) { value = std::move(scalar); }, std::move(scalars.front()));
            }
            object.object->entries.get_or_create(resolved_text(logged.name)).push_back(std::move(value));
        }
    }

    // Cell records by final name, in record order.
    std::unordered_map<std::string, std::vector<std::size_t>> cells_by_name;
    // Resolved names are needed here, so this follows the completeness check. Cells sharing a name
    // are all kept, and each of them receives the CELLNAME properties.
    for (std::size_t i = 0; i < cells.size(); ++i) cells_by_name[resolved_text(cells[i].name)].push_back(i);

    for (const OasCellNameProperties& named : cellname_properties) {
        if (named.properties) {
            for (const char* key : {"S_CELL_OFFSET", "S_BOUNDING_BOX"}) {
                // The lookup relies on the refill above, as a key may have been a placeholder
                // until then. The check applies even when no cell bears the name.
                const PropertyValues* values = named.properties->entries.find(key);
                if (values && values->size() > 1) {
                    errors->error("CELLNAME has duplicate S_CELL_OFFSET or S_BOUNDING_BOX properties");
                    return fail_record(end_context);
                }
            }
        }
        const auto matching = cells_by_name.find(named.name);
        if (matching == cells_by_name.end()) continue;
        for (const std::size_t index : matching->second) {
            OasCellRecord& cell = cells[index];
            // Properties are joined in file order. A CELLNAME numbered 2 puts its properties ahead
            // of those of a CELL numbered 5, and one numbered 8 puts them after.
            if (named.sequence < cell.sequence) {
                PropertiesPtr merged;
                append_properties(merged, named.properties);
                append_properties(merged, cell.properties);
                cell.properties = std::move(merged);
            } else {
                append_properties(cell.properties, named.properties);
            }
        }
    }

    // Done after all merging, so the sink is handed each cell's combined properties once.
    for (OasCellRecord& cell : cells) {
        PropertiesPtr properties = cell.properties;
        sink->set_cell_properties(cell.cell_index, std::move(properties));
    }

    // The sink holds cell names (cells, placement targets) and label texts, so only CELLNAME and
    // TEXTSTRING placeholders can appear there; property texts were resolved above.
    std::unordered_map<std::string, std::string> renames;
    for (const OasNameTable* table : {&cellnames, &textstrings}) {
        for (const auto& [reference, index] : table->placeholders) {
            const Placeholder& placeholder = placeholders[index];
            // Placeholder texts are unique, so no rename displaces another.
            if (placeholder.is_resolved) renames.emplace(placeholder.text, placeholder.resolved);
        }
    }
    sink->resolve_cell_names(renames);
    return true;
}

// Names the last cell begun, which is the one being read when a failure occurs inside a cell. It
// prefers the literal name, then the resolved one, and finally the reference number, passing false
// to mark that the text is not a name.
void OasReader::note_failed_cell() noexcept {
    if (cells.empty()) return;
    const LoggedText& name = cells.back().name;
    // Building strings can run out of memory, and an exception leaving a `noexcept` function would
    // end the program.
    try {
        if (!name.placeholder) {
            sink->note_failed_cell(name.literal, true);
            return;
        }
        if (name.index < placeholders.size() && placeholders[name.index].is_resolved) {
            sink->note_failed_cell(placeholders[name.index].resolved, true);
            return;
        }
        // With no record seen for the name, the table is searched backwards from registry index to
        // reference. If nothing matches, the sink is told nothing.
        for (const auto& [reference, index] : cellnames.placeholders) {
            if (index == name.index) {
                sink->note_failed_cell(std::to_string(reference), false);
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        // The message then names the cell as the sink holds it.
    }
}

}  // namespace tessel::layout::oas
