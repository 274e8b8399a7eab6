// References: composing transforms (exact quarter turns and the general path), mirroring, lattice
// offsets and single-element references, emptiness and the text forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"
#include "layout/port.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_reference {
namespace {

// The ends of the coordinate range, used where a sum, a negation or a product would leave it.
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
constexpr int64_t min64 = std::numeric_limits<int64_t>::min();

// An update keyword set that only remembers which lattice element it was split off for.
class ElementKwargs : public UpdateKwargs {
public:
    // The default -1 marks a set that was not split off for any element, so an index found later
    // can only have come from `for_instance`.
    explicit ElementKwargs(int64_t element = -1) : element(element) {}
    std::shared_ptr<UpdateKwargs> copy(bool, CopyMemo&) const override { return std::make_shared<ElementKwargs>(element); }
    // The cast gives null for a null argument as well as for another type, and both compare as
    // different.
    bool equals(const std::shared_ptr<UpdateKwargs>& other) const override {
        auto same = std::dynamic_pointer_cast<ElementKwargs>(other);
        return same && same->element == element;
    }
    // Ignores the element this object holds and records the one asked for, which lets a test read
    // the index back from the resulting reference.
    std::shared_ptr<UpdateKwargs> for_instance(std::size_t index) const override {
        return std::make_shared<ElementKwargs>(int64_t(index));
    }

    int64_t element;
};

// Returns -2 when there is no keyword set or one of another type, a value distinct from the -1 of
// an unsplit set.
int64_t element_of(const Reference& reference) {
    auto kwargs = std::dynamic_pointer_cast<ElementKwargs>(reference.update_kwargs);
    return kwargs ? kwargs->element : -2;
}

// The component has no content, which is enough here because transforming and splitting touch only
// the placement itself.
Reference placed(Vector2i origin, double rotation = 0.0, bool x_reflection = false, double scaling = 1.0) {
    Reference reference(std::make_shared<Component>("cell", nullptr));
    reference.origin = origin;
    reference.rotation = rotation;
    reference.x_reflection = x_reflection;
    reference.scaling = scaling;
    return reference;
}

Repetition lattice(uint32_t columns, uint32_t rows, Vector2i spacing) {
    Repetition repetition;
    repetition.columns = columns;
    repetition.rows = rows;
    repetition.spacing = spacing;
    return repetition;
}

// Starts from a scaling of 2.5, since with 1 nobody could tell an untouched value from a reset
// one. Angles are compared with plain equality because this path must not round.
TEST(ReferenceTransform, QuarterTurnsAreExact) {
    // The first three fields are the starting placement, the next three the arguments of
    // `transform`, and the last two the result.
    struct Case {
        Vector2i origin;
        double rotation;
        bool reflected;
        Vector2i translation;
        double angle;
        bool reflect;
        Vector2i expected_origin;
        double expected_rotation;
    };
    // The translation comes last: half a turn takes (3, 4) to (-3, -4), and adding (10, 20) gives
    // (7, 16). Angles are added without being wrapped, so 450 stays 450 and 720 stays 720 although
    // the origin moves as for 90 and 0.
    const Case cases[] = {
        {{{100, 0}}, 0, false, {{0, 0}}, 90, false, {{0, 100}}, 90},
        // y negated first, then the quarter turn; the old rotation is negated too.
        {{{0, 100}}, 30, false, {{0, 0}}, 90, true, {{100, 0}}, 60},
        {{{0, 100}}, 30, true, {{0, 0}}, 90, true, {{100, 0}}, 60},
        // 450 degrees is one quarter turn; -90 maps (x, y) to (y, -x).
        {{{100, 0}}, 0, false, {{0, 0}}, 450, false, {{0, 100}}, 450},
        {{{3, 4}}, 10, false, {{0, 0}}, -90, false, {{4, -3}}, -80},
        {{{3, 4}}, 0, false, {{0, 0}}, -270, false, {{-4, 3}}, -270},
        {{{3, 4}}, 0, false, {{10, 20}}, 180, false, {{7, 16}}, 180},
        {{{3, 4}}, 0, false, {{10, 20}}, -180, false, {{7, 16}}, -180},
        {{{3, 4}}, 0, false, {{0, 0}}, 270, false, {{4, -3}}, 270},
        {{{3, 4}}, 45, false, {{-1, 1}}, 0, true, {{2, -3}}, -45},
        {{{3, 4}}, 0, false, {{0, 0}}, 720, false, {{3, 4}}, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " reflect " << c.reflect);
        Reference reference = placed(c.origin, c.rotation, c.reflected, 2.5);
        reference.transform(c.translation, c.angle, 1.0, c.reflect);
        EXPECT_EQ(reference.origin, c.expected_origin);
        EXPECT_EQ(reference.rotation, c.expected_rotation);
        EXPECT_EQ(reference.scaling, 2.5);  // unchanged on the exact path
        // The inequality of two flags is an exclusive or: a second reflection cancels the first.
        EXPECT_EQ(reference.x_reflection, c.reflected != c.reflect);
    }
}

TEST(ReferenceTransform, FourQuarterTurnsComeBack) {
    Reference reference = placed({{123456789, -987654321}}, 0.0);
    // Every turn maps (x, y) to (-y, x), so four of them pass through (-x, -y) and return to the
    // start, while the rotation adds up to 360 and is not reset to 0.
    for (int i = 0; i < 4; ++i) reference.transform({{0, 0}}, 90.0, 1.0, false);
    EXPECT_EQ(reference.origin, (Vector2i{{123456789, -987654321}}));
    EXPECT_EQ(reference.rotation, 360.0);
    EXPECT_FALSE(reference.x_reflection);
}

TEST(ReferenceTransform, GeneralPathRoundsAndScales) {
    // A scaling just off 1 leaves the exact path: the y coordinate 1e10 grows by one unit, and the
    // cosine of 90 degrees (about 6e-17) rounds away.
    Reference reference = placed({{10000000000, 0}}, 0.0, false, 2.0);
    reference.transform({{5, 0}}, 90.0, 1.0000000001, false);
    EXPECT_EQ(reference.origin, (Vector2i{{5, 10000000001}}));
    EXPECT_EQ(reference.rotation, 90.0);
    // The factors multiply. The expected value is the same product, so both sides round alike and
    // can be compared exactly.
    EXPECT_EQ(reference.scaling, 2.0 * 1.0000000001);

    // 45 degrees: 100000 × cos 45° = 70710.68 rounds to 70711 in both coordinates.
    Reference diagonal = placed({{100000, 0}}, 10.0, true);
    // The reflection leaves (100000, 0) where it is but turns the old rotation to -10, and -10 +
    // 45 = 35. The two reflections cancel, hence the cleared flag below.
    diagonal.transform({{0, 0}}, 45.0, 1.0, true);
    EXPECT_EQ(diagonal.origin, (Vector2i{{70711, 70711}}));
    EXPECT_EQ(diagonal.rotation, 35.0);
    EXPECT_EQ(diagonal.scaling, 1.0);
    EXPECT_FALSE(diagonal.x_reflection);

    // Scaling by 2 with a quarter turn still takes the general path.
    Reference doubled = placed({{-3, 7}});
    // Half a turn takes (-3, 7) to (3, -7), doubling gives (6, -14) and the translation (7, -13).
    // The translation itself is not scaled.
    doubled.transform({{1, 1}}, 180.0, 2.0, false);
    EXPECT_EQ(doubled.origin, (Vector2i{{7, -13}}));
    EXPECT_EQ(doubled.scaling, 2.0);
}

// Signed overflow is undefined in C++, so results beyond the range are clamped to its nearest end.
// Each coordinate is clamped on its own.
TEST(ReferenceTransform, CoordinatesSaturateAtTheIntegerRange) {
    Reference exact = placed({{max64, min64}});
    exact.transform({{max64, 1}}, 0.0, 1.0, false);
    // Only x is clamped. The y sum, min64 + 1, still fits and must come out exactly.
    EXPECT_EQ(exact.origin, (Vector2i{{max64, min64 + 1}}));
    // Negating the most negative y cannot overflow.
    Reference reflected = placed({{0, min64}});
    // The positive counterpart of min64 is one larger than max64, so the negation ends at max64.
    reflected.transform({{0, 0}}, 0.0, 1.0, true);
    EXPECT_EQ(reflected.origin, (Vector2i{{0, max64}}));
    Reference general = placed({{max64, -1}});
    // The factor 4 leads through the general path, where x lies far outside the range while y is
    // simply -1 × 4 = -4.
    general.transform({{max64, 0}}, 0.0, 4.0, false);
    EXPECT_EQ(general.origin, (Vector2i{{max64, -4}}));
}

// Mirroring across a line at angle t acts like a reflection followed by a turn of 2t, so the
// rotation becomes 2t - 30. The y axis has t = 90 and gives 150.
TEST(ReferenceMirror, AcrossAxes) {
    struct Case {
        const char* label;
        // The endpoint comes first in the call and the axis origin second. Together they give the
        // line its direction.
        Vector2i endpoint;
        Vector2i axis_origin;
        Vector2i expected_origin;
        double expected_rotation;
        bool toggles;
    };
    // Equal points define no direction, and the reference is left unchanged. Pointing down means t
    // = -90, so the rotation is -180 - 30 = -210, the same orientation as 150.
    const Case cases[] = {
        {"equal points", {{0, 0}}, {{0, 0}}, {{3, 4}}, 30, false},
        {"x axis", {{10, 0}}, {{0, 0}}, {{3, -4}}, -30, true},
        {"horizontal line y = 2", {{1, 2}}, {{0, 2}}, {{3, 0}}, -30, true},
        {"y axis", {{0, 10}}, {{0, 0}}, {{-3, 4}}, 150, true},
        // The same line the other way round: the same placement, the rotation not normalised.
        {"vertical line x = 5, pointing down", {{5, -1}}, {{5, 0}}, {{7, 4}}, -210, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Reference reference = placed({{3, 4}}, 30.0);
        reference.mirror(c.endpoint, c.axis_origin);
        EXPECT_EQ(reference.origin, c.expected_origin);
        EXPECT_EQ(reference.rotation, c.expected_rotation);
        // The reference starts unreflected, so the final flag equals whether the mirroring toggled
        // it.
        EXPECT_EQ(reference.x_reflection, c.toggles);
        EXPECT_EQ(reference.scaling, 1.0);
    }
}

TEST(ReferenceMirror, DiagonalAxisTakesTheGeneralPath) {
    Reference reference = placed({{100000, 0}}, 30.0);
    reference.mirror({{1, 1}}, {{0, 0}});
    // Mirroring across the line y = x swaps the coordinates. The origin is rounded to whole units
    // and can be compared exactly.
    EXPECT_EQ(reference.origin, (Vector2i{{0, 100000}}));
    // Here t is 45 degrees, so 2 × 45 - 30 = 60. A tolerance is allowed, unlike for the
    // axis-parallel lines, which must give exact angles.
    EXPECT_NEAR(reference.rotation, 60.0, 1e-12);
    EXPECT_TRUE(reference.x_reflection);
}

TEST(ReferenceMirror, FarAxisSaturates) {
    // The mirror image of y = 0 across y = min64 lies beyond the range.
    Reference reference = placed({{0, 0}});
    // The image would be at y = 2 × min64, and it is clamped to min64.
    reference.mirror({{1, min64}}, {{0, min64}});
    EXPECT_EQ(reference.origin, (Vector2i{{0, min64}}));
    // Clamping affects the position only; the orientation still changes as for any other axis.
    EXPECT_TRUE(reference.x_reflection);
}

TEST(Repetition, OffsetsInElementOrder) {
    const Repetition repetition = lattice(2, 3, {{10, 20}});
    // Element i lies in column i mod 2 and row i div 2, so element 5 is at column 1, row 2: (10,
    // 40).
    const std::vector<Vector2i> expected{{{0, 0}}, {{10, 0}}, {{0, 20}}, {{10, 20}}, {{0, 40}}, {{10, 40}}};
    EXPECT_EQ(repetition.offsets(), expected);
    EXPECT_EQ(repetition.size(), 6u);

    ErrorHandler errors;
    EXPECT_EQ(repetition.offset(5, errors), (Vector2i{{10, 40}}));
    EXPECT_FALSE(errors.has_error());
    // Six elements end at index 5, so 6 is the first one outside. It reports an error and yields
    // the zero offset.
    EXPECT_EQ(repetition.offset(6, errors), (Vector2i{{0, 0}}));
    EXPECT_TRUE(errors.has_error());
    EXPECT_EQ(errors.message, "Index larger than the maximum repetition index");
}

TEST(Repetition, ExpansionIsBoundedByTheElementCount) {
    struct Case {
        uint32_t columns;
        uint32_t rows;
        bool expandable;
    };
    const uint32_t side = 1u << 12;  // side x side is the bound itself
    // Ties the cases below to the constant: if the limit changes, the test stops here and does not
    // test the wrong bound.
    ASSERT_EQ(uint64_t(side) * side, expanded_element_limit);
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    // The pairs sit on the bound and one step past it. Zero times the largest count is allowed
    // because no element results. The square of the largest 32-bit value would wrap to 1 in 32
    // bits and pass, so the count has to be formed in a wider type.
    for (const Case& c : {Case{side, side, true}, Case{side + 1, side, false}, Case{1, side * side, true},
                          Case{1, side * side + 1, false}, Case{0, most, true}, Case{most, most, false}}) {
        ErrorHandler errors;
        EXPECT_EQ(lattice(c.columns, c.rows, {{1, 1}}).expandable(errors), c.expandable) << c.columns << " " << c.rows;
        if (c.expandable) {
            EXPECT_FALSE(errors.has_error());
        } else {
            EXPECT_EQ(errors.message, "Reference repetitions expand to more than " +
                                          std::to_string(expanded_element_limit) +
                                          " elements, the limit of what can be placed one by one.");
        }
    }
    // Nested lattices multiply, saturating just past the bound.
    EXPECT_EQ(nested_elements(side, side), expanded_element_limit);
    // The true product is the limit plus 4096, but the result is just one past the limit, enough
    // to tell that it was exceeded.
    EXPECT_EQ(nested_elements(side, side + 1), expanded_element_limit + 1);
    // This product does not fit into 64 bits either, so the clamp must work without first forming
    // it.
    EXPECT_EQ(nested_elements(most, uint64_t(most) * most), expanded_element_limit + 1);
    // A zero factor wins over a huge one: an empty lattice places nothing, whatever is nested in
    // it.
    EXPECT_EQ(nested_elements(0, uint64_t(most) * most), 0u);
}

TEST(Repetition, EmptyLatticeHasNoElements) {
    // Either count alone can be zero. With no columns, working out the column of an index would
    // divide by zero, so the range check has to come first.
    for (const Repetition& repetition : {lattice(0, 3, {{10, 20}}), lattice(3, 0, {{10, 20}})}) {
        EXPECT_TRUE(repetition.offsets().empty());
        // Not even index 0 exists here. The largest index is tried because a check written as
        // index + 1 would wrap to 0.
        for (uint64_t index : {uint64_t(0), uint64_t(1), std::numeric_limits<uint64_t>::max()}) {
            ErrorHandler errors;
            EXPECT_EQ(repetition.offset(index, errors), (Vector2i{{0, 0}}));
            EXPECT_EQ(errors.message, "Index larger than the maximum repetition index");
        }
    }
}

TEST(ReferenceRepetitions, SingleElement) {
    Reference source = placed({{1, 2}}, 90.0, true, 3.0);
    source.repetition = lattice(2, 3, {{10, 20}});
    // Set only so that the null expected on the element shows that properties are not passed on.
    source.properties = std::make_shared<Properties>();
    source.update_kwargs = std::make_shared<ElementKwargs>();

    ErrorHandler errors;
    const Reference element = source.get_repetition(4, errors);
    EXPECT_FALSE(errors.has_error());
    EXPECT_EQ(element.component, source.component);
    // Element 4 is in column 0, row 2, so its offset is (0, 40). It is added to the origin (1, 2)
    // as it is: neither the rotation of 90 degrees nor the scaling of 3 applies to the spacing.
    EXPECT_EQ(element.origin, (Vector2i{{1, 42}}));
    EXPECT_EQ(element.rotation, 90.0);
    EXPECT_EQ(element.scaling, 3.0);
    EXPECT_TRUE(element.x_reflection);
    // The element is a plain single placement. If it kept the lattice, expanding it would multiply
    // the elements again.
    EXPECT_EQ(element.repetition, Repetition{});
    EXPECT_EQ(element.properties, nullptr);
    // The source held -1, so the 4 shows that the keyword set was split off by `for_instance` with
    // the element's index.
    EXPECT_EQ(element_of(element), 4);

    // An index past the lattice reports and still gives a reference at the source's origin.
    const Reference outside = source.get_repetition(6, errors);
    EXPECT_EQ(errors.message, "Index larger than the maximum repetition index");
    // The failed lookup gives a zero offset, which leaves the source's origin unchanged.
    EXPECT_EQ(outside.origin, source.origin);
    EXPECT_EQ(outside.repetition, Repetition{});
}

TEST(ReferenceRepetitions, AllElements) {
    Reference source = placed({{1, 2}}, 30.0);
    source.repetition = lattice(2, 3, {{10, 20}});
    source.update_kwargs = std::make_shared<ElementKwargs>();
    // There is no error handler to pass here, as the indices come from the lattice itself.
    const std::vector<Reference> elements = source.get_repetitions();
    const std::vector<Vector2i> offsets = source.repetition.offsets();
    ASSERT_EQ(elements.size(), 6u);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].origin, source.origin + offsets[i]);
        EXPECT_EQ(elements[i].rotation, 30.0);
        EXPECT_EQ(elements[i].repetition, Repetition{});
        // The index recorded in each keyword set matches the position in the vector, which makes
        // the order of both the same.
        EXPECT_EQ(element_of(elements[i]), int64_t(i));
    }

    // Appending keeps what the vector held; without update arguments the elements have none.
    source.update_kwargs = nullptr;
    // Starts with one unrelated entry, so six elements appended give seven, and the last is (1, 2)
    // + (10, 40) = (11, 42).
    std::vector<Reference> out{placed({{9, 9}})};
    source.append_repetitions(out);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0].origin, (Vector2i{{9, 9}}));
    EXPECT_EQ(out[6].origin, (Vector2i{{11, 42}}));
    // A source without a keyword set has nothing to split, and the null is passed on instead of
    // being called.
    EXPECT_EQ(out[6].update_kwargs, nullptr);

    source.repetition.columns = 0;
    EXPECT_TRUE(source.get_repetitions().empty());
}

// A component with nothing but ports is not empty when asked with `true`, yet a reference to it
// is, since the reference does not count the ports of its component.
TEST(ReferenceEmptiness, PortsDoNotCountBelowTheTop) {
    auto component = std::make_shared<Component>("ports only", nullptr);
    component->ports["in"] = std::make_shared<Port>(Vector2i{{0, 0}}, 0.0, 0,
                                                    port_fixtures::spec_with(50000, {}), true, false);
    EXPECT_FALSE(component->is_empty(true));
    EXPECT_TRUE(Reference(component).is_empty());

    auto hollow = std::make_shared<Component>("hollow", nullptr);
    // Indexing the map creates an entry with an empty list. A layer that is present but holds no
    // structures must not count as content.
    hollow->structures[Layer{1, 0}];
    EXPECT_TRUE(Reference(hollow).is_empty());
    EXPECT_TRUE(Reference().is_empty());

    auto filled = std::make_shared<Component>("filled", nullptr);
    filled->structures[Layer{1, 0}].push_back(std::make_shared<Rectangle>(Box2i{{{0, 0}}, {{10, 10}}}));
    Reference reference(filled);
    EXPECT_FALSE(reference.is_empty());
    // Zero rows would place nothing, but emptiness is about the component's content alone.
    reference.repetition.rows = 0;  // the lattice is not consulted
    EXPECT_FALSE(reference.is_empty());
    // A reference to an empty component makes its parent empty too.
    hollow->references.push_back(std::make_shared<Reference>(component));
    // The emptiness is followed through the nested reference: `hollow` now holds one, but what it
    // leads to has only ports.
    EXPECT_TRUE(Reference(hollow).is_empty());
}

// Lengths are printed in units of 100000 grid steps, so 150000 reads 1.5. Numbers carry six
// significant digits, as in 33.3333.
TEST(ReferenceText, ReprAndShortForms) {
    // The quotes in the name are printed as they stand, without escaping, so the text forms are
    // meant for reading and not for parsing back.
    Reference reference(std::make_shared<Component>("MMI \"2x2\"", nullptr));
    reference.origin = {{150000, -250000}};
    reference.rotation = 100.0 / 3.0;
    reference.scaling = 1e-7;
    reference.x_reflection = true;
    reference.repetition = lattice(2, 3, {{150000, 0}});
    EXPECT_EQ(reference.repetition.to_string(true), "Repetition(columns=2, rows=3, spacing=(1.5, 0))");
    EXPECT_EQ(reference.repetition.to_string(false), "2x3 repetition");
    EXPECT_EQ(reference.to_string(true),
              "Reference(component=\"MMI \"2x2\"\", origin=(1.5, -2.5), rotation=33.3333, scaling=1e-07, "
              "x_reflection=True, repetition=Repetition(columns=2, rows=3, spacing=(1.5, 0)))");
    EXPECT_EQ(reference.to_string(false), "Reference to \"MMI \"2x2\"\" at (1.5, -2.5) in a 2x3 repetition");

    // The default lattice of one by one is left out of the short form, though the long form always
    // spells it out.
    reference.repetition = Repetition{};
    EXPECT_EQ(reference.to_string(false), "Reference to \"MMI \"2x2\"\" at (1.5, -2.5)");
    // Only the default is left out: a lattice without elements is still named, so the text shows
    // why nothing is placed.
    reference.repetition = lattice(0, 3, {{0, 0}});
    EXPECT_EQ(reference.to_string(false), "Reference to \"MMI \"2x2\"\" at (1.5, -2.5) in a 0x3 repetition");

    Reference bare;
    // 123456789 is 1234.56789 and is cut to six significant digits, 1234.57. Without a component
    // the name between the quotes is blank, and printing must not reach for it.
    bare.origin = {{123456789, 100}};
    EXPECT_EQ(bare.to_string(false), "Reference to \"\" at (1234.57, 0.001)");
    EXPECT_EQ(bare.to_string(true),
              "Reference(component=\"\", origin=(1234.57, 0.001), rotation=0, scaling=1, x_reflection=False, "
              "repetition=Repetition(columns=1, rows=1, spacing=(0, 0)))");
}

}  // namespace
}  // namespace tessel::test_reference
