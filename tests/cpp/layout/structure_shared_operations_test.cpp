// The operations every structure kind shares: rotation and scaling about a centre and mirroring,
// composed from the kind's own transform, and copies through the memo of a deep copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "core/copy_memo.hpp"
#include "layout/polygon.hpp"
#include "core/properties.hpp"
#include "layout/structure.hpp"

namespace tessel::test_structure_shared_operations {
namespace {

// Records the calls the shared operations make.
class Recorder : public Structure {
public:
    // One recorded call, where what holds the name of the override that was reached. The other
    // fields are its arguments.
    struct Call {
        std::string what;
        Vector2i translation;
        double rotation;
        double scaling;
        bool reflection;
    };
    Recorder() : Structure(StoreType::Rectangle, StructureKind::Rectangle) {}
    std::shared_ptr<Structure> copy() const override { return std::make_shared<Recorder>(*this); }
    Polygon to_polygon(ErrorHandler&) const override { return Polygon(); }
    // The geometry queries return fixed empty values, since the tests look only at the recorded
    // calls.
    Area area(ErrorHandler&) const override { return {}; }
    int64_t perimeter(ErrorHandler&) const override { return 0; }
    Box2i bounds(ErrorHandler&) const override { return {}; }
    bool is_empty(ErrorHandler&) const override { return true; }
    // Only records: the shape has no geometry to change, so the steps of a composed operation can
    // be read back one by one.
    void transform(const Vector2i& t, double r, double s, bool x, ErrorHandler&) override {
        calls.push_back({"transform", t, r, s, x});
    }
    // Fills in the neutral values, rotation 0, scaling 1 and no reflection, so that a translation
    // can be checked through the same fields as a transform.
    void translate(const Vector2i& t, ErrorHandler&) override { calls.push_back({"translate", t, 0, 1, false}); }
    std::vector<Interval> line_intervals(int, int64_t, ErrorHandler&) const override { return {}; }
    std::string to_svg(const std::string&, bool, ErrorHandler&) const override { return {}; }

    // Kept in call order, which the tests rely on when they index it. It grows until a test clears
    // it.
    std::vector<Call> calls;
};

// About the origin each operation needs a single transform, hence two calls for the two
// operations. About (5, -7) the shape is first moved by (-5, 7), then rotated and moved back in
// one transform. The centre stays fixed only if that transform rotates before it translates.
TEST(StructureSharedOperations, RotateAndScaleAboutTheOriginTransformOnce) {
    Recorder r;
    ErrorHandler errors;
    r.rotate(30, v(0, 0), errors);
    r.scale(2, v(0, 0), errors);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].rotation, 30);
    EXPECT_EQ(r.calls[1].scaling, 2);

    r.calls.clear();
    r.rotate(30, v(5, -7), errors);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].translation, v(-5, 7));
    EXPECT_EQ(r.calls[0].rotation, 0);
    EXPECT_EQ(r.calls[1].translation, v(5, -7));
    EXPECT_EQ(r.calls[1].rotation, 30);
    EXPECT_EQ(errors.level, 0);
}

// Mirrors about the line through endpoint and origin. The steps move origin to (0, 0), turn the
// line onto the x axis, then reflect, turn back and move back in one last transform. For the
// vertical row the direction is (0, 700), so the turns are -90 and 90 degrees. The horizontal row
// needs no turn, although its direction (-3, 0) points to the left, and coincident points define
// no line and cause no calls.
TEST(StructureSharedOperations, MirrorSteps) {
    struct Case {
        const char* name;
        Vector2i endpoint, origin;
        std::vector<std::string> steps;
        double final_rotation;
    } cases[] = {
        {"coincident", v(3, 3), v(3, 3), {}, 0},
        {"horizontal", v(-3, 0), v(0, 0), {"translate", "transform"}, 0},
        {"vertical", v(500, 700), v(500, 0), {"translate", "transform", "transform"}, 90},
        {"diagonal", v(10, 10), v(0, 0), {"translate", "transform", "transform"}, 45},
    };
    for (const Case& c : cases) {
        Recorder r;
        ErrorHandler errors;
        r.mirror(c.endpoint, c.origin, errors);
        std::vector<std::string> steps;
        for (const auto& call : r.calls) steps.push_back(call.what);
        EXPECT_EQ(steps, c.steps) << c.name;
        // The coincident row records nothing, and reading the first or last call of an empty
        // vector would be undefined.
        if (r.calls.empty()) continue;
        EXPECT_EQ(r.calls[0].translation, v(-c.origin[0], -c.origin[1])) << c.name;
        const auto& last = r.calls.back();
        EXPECT_TRUE(last.reflection) << c.name;
        EXPECT_EQ(last.translation, c.origin) << c.name;
        EXPECT_DOUBLE_EQ(last.rotation, c.final_rotation) << c.name;
        // Three calls mean that the line was turned first; that turn must be the exact opposite of
        // the final one.
        if (r.calls.size() == 3) {
            EXPECT_DOUBLE_EQ(r.calls[1].rotation, -c.final_rotation) << c.name;
        }
    }
}

// Within one memo a source is copied once, so structures that share it before a deep copy still
// share its copy afterwards.
TEST(StructureSharedOperations, CopiesThroughTheMemoAreShared) {
    auto source = std::make_shared<Polygon>(Ring{v(0, 0), v(100, 0), v(0, 100)});
    BaseType::add_gds_property(source->properties, 1, "a");
    CopyMemo memo;
    auto first = copy_structure(source.get(), memo);
    auto second = copy_structure(source.get(), memo);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.get(), static_cast<Structure*>(source.get()));
    EXPECT_EQ(std::static_pointer_cast<Polygon>(first)->vertices, source->vertices);
    ASSERT_TRUE(first->properties);
    // The copy must own its properties, or changing them on one structure would show on the other.
    EXPECT_NE(first->properties, source->properties);
    // A fresh memo knows nothing of the earlier copy and makes another. Since first is still held,
    // its address cannot be reused and the comparison is reliable.
    CopyMemo other;
    EXPECT_NE(copy_structure(source.get(), other), first);
}

}  // namespace
}  // namespace tessel::test_structure_shared_operations
