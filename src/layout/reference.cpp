// Construction of references and the element offsets of their lattices.
#include "layout/reference.hpp"

#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"

namespace tessel {

namespace {

// The offset of column or row `count` along one spacing component; saturates at the int64 range.
int64_t lattice_step(uint64_t count, int64_t spacing) { return saturate_to_int64(__int128(count) * spacing); }

}  // namespace

Vector2i Repetition::offset(uint64_t index, ErrorHandler& errors) const {
    // Indices run row by row: with 3 columns, index 5 gives column 5 % 3 = 2 and row 5 / 3 = 1.
    // The zero tests keep the modulo and division from a zero divisor.
    if (rows != 0 && columns != 0 && index < size())
        return Vector2i{{lattice_step(index % columns, spacing[0]), lattice_step(index / columns, spacing[1])}};
    errors.error("Index larger than the maximum repetition index");
    // This equals the offset of element 0, so only the reported error tells the two apart.
    return Vector2i{{0, 0}};
}

std::vector<Vector2i> Repetition::offsets() const {
    std::vector<Vector2i> result;
    if (empty()) return result;
    result.reserve(size());
    // Rows form the outer loop so that position i in the result matches `offset(i)`.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) result.push_back(Vector2i{{lattice_step(c, spacing[0]), lattice_step(r, spacing[1])}});
    return result;
}

bool expansion_fits(uint64_t elements, ErrorHandler& errors) {
    if (elements <= expanded_element_limit) return true;
    errors.error("Reference repetitions expand to more than " + std::to_string(expanded_element_limit) +
                 " elements, the limit of what can be placed one by one.");
    return false;
}

uint64_t nested_elements(uint64_t outer, uint64_t lattice) {
    // Dividing first avoids a product that wraps in 64 bits. With `outer` 4096 the quotient is
    // 4096: a lattice of 4096 passes, while 4097 gives the limit plus one, which `expansion_fits`
    // refuses.
    if (outer != 0 && lattice > (expanded_element_limit + 1) / outer) return expanded_element_limit + 1;
    return outer * lattice;
}

bool Repetition::expandable(ErrorHandler& errors) const { return expansion_fits(size(), errors); }

Reference::Reference(std::shared_ptr<Component> placed) : BaseType(StoreType::Reference), component(std::move(placed)) {}

Reference::~Reference() = default;

// The null test must come first, as a reference may hold no component.
bool Reference::is_empty() const { return !component || component->is_empty(false); }

std::string Reference::component_name() const { return component ? component->name : std::string(); }

}  // namespace tessel
