// Replacing an insert cell's straight section by a stub that the evaluations reshape, and putting
// sections and regenerated routes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class Component;
class Port;
struct SpliceContext;
struct SpliceEntry;

// A fresh port of `model`'s specification at `center` (snapped to `grid` database units for
// `direction`), extended, not inverted, straight, without `model`'s properties: the end of a
// section that a factory builds. The copy keeps the configured grid out of core code.
Port stub_end_port(const Port& model, const Vector2i& center, double direction, int64_t grid);

using StubFactory = std::function<std::shared_ptr<Component>(const Port&, const Port&, double)>;

// Asks `make_section` for a stub joining the cell's two ports (facing out of the gap between
// them, centres snapped to `grid` database units, with the entry's radius) and puts it into the
// route, in the route's own frame, in place of the cell's reference. False, nothing changed, when
// the cell lacks a port or its reference or the factory gives no stub. The entry must not hold a
// stub already: revert it first.
bool build_stub(SpliceEntry& entry, const StubFactory& make_section, int64_t grid);

// Takes the stub out of the route and appends the replaced reference; nothing without a stub.
void revert_stub(SpliceEntry& entry);

// Reverts the entries at the listed positions in list order (positions past the vector are
// skipped), then empties the list.
void revert_listed_stubs(std::vector<std::size_t>& listed, std::vector<SpliceEntry>& entries);

// Reverts every entry in order: a stub is taken out, a route regenerated through `reshape` is put
// back through the context's `restore`.
void revert_all_entries(std::vector<SpliceEntry>& entries, const SpliceContext& context);

}  // namespace tessel
