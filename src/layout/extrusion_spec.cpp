// Extrusion specifications: reference kind, equality, copies and text forms.
#include "layout/extrusion_spec.hpp"

#include <cmath>
#include <utility>

#include "core/copy_memo.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"

namespace tessel {

namespace {

// Grid units become user units in double, so a height beyond 2^53 grid units may lose its last
// digits in the text; the stored integers are untouched.
std::string height_text(int64_t height) { return format_number(double(height) / units_per_user_length); }

}  // namespace

ExtrusionSpec::ExtrusionSpec(Media m, std::array<int64_t, 2> l, double angle, int64_t r, std::shared_ptr<MaskSpec> mask)
    : BaseType(StoreType::ExtrusionSpec),
      media(std::move(m)),
      limits(l),
      sidewall_angle(angle),
      reference(r),
      mask_spec(std::move(mask)) {}

int64_t ExtrusionSpec::middle(const std::array<int64_t, 2>& l) {
    // The sum is taken in 128 bits because two limits near the end of the int64 range would
    // overflow; the mean itself always fits. Limits of -3 and 0 give -1, not -2.
    return static_cast<int64_t>((__int128(l[0]) + __int128(l[1])) / 2);
}

ExtrusionReference ExtrusionSpec::reference_kind() const {
    // The order of the tests settles ties: with limits 0 and 1 the middle is 0 as well, and the
    // answer is bottom.
    if (reference == limits[0]) return ExtrusionReference::bottom;
    if (reference == limits[1]) return ExtrusionReference::top;
    if (reference == middle(limits)) return ExtrusionReference::middle;
    return ExtrusionReference::coordinate;
}

std::string ExtrusionSpec::to_string(bool repr) const {
    if (!repr) return "ExtrusionSpec for range " + height_text(limits[0]) + " to " + height_text(limits[1]);
    std::string text = "ExtrusionSpec(mask_spec=" + (mask_spec ? mask_spec->to_string(true) : std::string("None")) +
                       ", medium=" + media.to_string(true) + ", limits=(" + height_text(limits[0]) + ", " +
                       height_text(limits[1]) + "), sidewall_angle=" + format_number(sidewall_angle) +
                       ", reference=";
    switch (reference_kind()) {
        case ExtrusionReference::bottom: return text + "\"bottom\")";
        case ExtrusionReference::top: return text + "\"top\")";
        case ExtrusionReference::middle: return text + "\"middle\")";
        // Leaves the switch for the final return, which writes the height without quotes.
        case ExtrusionReference::coordinate: break;
    }
    return text + height_text(reference) + ")";
}

bool operator==(const ExtrusionSpec& a, const ExtrusionSpec& b) {
    if (&a == &b) return true;
    if (a.limits != b.limits || a.reference != b.reference) return false;
    // Written as a negated comparison so that a NaN angle makes two distinct objects unequal. From
    // 0.5 degrees up, neighbouring doubles lie further apart than 1e-16, so there the angles must
    // match exactly.
    if (!(std::fabs(a.sidewall_angle - b.sidewall_angle) < 1e-16)) return false;
    // Equal pointers, both null included, skip the deep comparison; past this test at most one is
    // null.
    if (a.mask_spec != b.mask_spec) {
        if (!a.mask_spec || !b.mask_spec || !(*a.mask_spec == *b.mask_spec)) return false;
    }
    return a.media == b.media;
}

std::shared_ptr<ExtrusionSpec> ExtrusionSpec::copy(const ExtrusionSpec& source, CopyMemo& memo) {
    if (auto existing = memo.find(&source)) return existing;
    std::shared_ptr<MaskSpec> mask = source.mask_spec ? MaskSpec::copy(*source.mask_spec, memo) : nullptr;
    auto result = std::make_shared<ExtrusionSpec>(source.media, source.limits, source.sidewall_angle, source.reference,
                                                  std::move(mask));
    // Registered so that a later request for this source with the same memo returns this copy.
    memo.insert(&source, result);
    result->copy_properties_from(source);
    return result;
}

}  // namespace tessel
