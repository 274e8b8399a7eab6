// SVG elements of rectangles and circles: the exact element texts, the rotation transform, rings
// and sectors drawn as the polygon's path, and the document around a lone shape.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "layout/circle.hpp"
#include "layout/rectangle.hpp"
#include "layout/svg_document.hpp"
#include "polygon_test_support.hpp"

namespace tessel::test_shape_svg_elements {
namespace {

using namespace polygon_testing;

TEST(ShapeSvgElements, Elements) {
    struct Case {
        const char* name;
        std::shared_ptr<Structure> shape;
        const char* css_class;
        std::string element;
    } cases[] = {
        {"rectangle", std::make_shared<Rectangle>(v(100000, 100000), v(300000, 10000), 0), "c",
         R"svg(<rect class="c" x="-0.500000" y="0.950000" width="3.000000" height="0.100000" />)svg"},
        {"turned rectangle", std::make_shared<Rectangle>(v(100000, 100000), v(300000, 10000), 45), "",
         R"svg(<rect class="" x="-0.500000" y="0.950000" width="3.000000" height="0.100000" )svg"
         R"svg(transform="translate(1.000000 1.000000) rotate(45.000000) translate(-1.000000 -1.000000)" />)svg"},
        {"circle", std::make_shared<Circle>(v(300000, 300000), v(0, 0), v(100000, 200000), 0, 0, 0, 0), "c",
         R"svg(<circle class="c" cx="1.000000" cy="2.000000" r="3.000000" />)svg"},
        // A turned circle keeps its transform; a centre coordinate of 0 reads -0.000000 when negated.
        {"turned circle", std::make_shared<Circle>(v(300000, 300000), v(0, 0), v(0, 250000), 0, 0, 10, 0), "a&b",
         R"svg(<circle class="a&b" cx="0.000000" cy="2.500000" r="3.000000" )svg"
         R"svg(transform="translate(0.000000 2.500000) rotate(10.000000) translate(-0.000000 -2.500000)" />)svg"},
        {"ellipse", std::make_shared<Circle>(v(200000, 100000), v(0, 0), v(0, 0), 0, 0, -30, 0), "e",
         R"svg(<ellipse class="e" cx="0.000000" cy="0.000000" rx="2.000000" ry="1.000000" )svg"
         R"svg(transform="translate(0.000000 0.000000) rotate(-30.000000) translate(-0.000000 -0.000000)" />)svg"},
        // An inner radius with a zero component is no hole: still the ellipse element.
        {"ellipse without hole", std::make_shared<Circle>(v(200000, 100000), v(500, 0), v(0, 0), 0, 0, 0, 0), "",
         R"svg(<ellipse class="" cx="0.000000" cy="0.000000" rx="2.000000" ry="1.000000" />)svg"},
    };
    for (const Case& c : cases) {
        ErrorHandler errors;
        EXPECT_EQ(c.shape->to_svg(c.css_class, true, errors), c.element) << c.name;
        // The document wraps exactly that element, drawing the shape's bounds.
        EXPECT_EQ(c.shape->to_svg(c.css_class, false, errors),
                  svg_document(c.element, svg_area(c.shape->bounds(errors)), "", "", 1.0))
            << c.name;
        EXPECT_EQ(errors.level, 0) << c.name;
    }
    // Any rotation that is not 0 draws the transform, NaN included.
    ErrorHandler errors;
    const std::string nan_element =
        Rectangle(v(0, 0), v(100, 100), std::numeric_limits<double>::quiet_NaN()).to_svg("", true, errors);
    EXPECT_NE(nan_element.find(" rotate(nan)"), std::string::npos) << nan_element;
}

TEST(ShapeSvgElements, RingsAndSectorsDrawTheirPolygon) {
    ErrorHandler errors;
    for (const Circle& c : {Circle(v(300000, 300000), v(100000, 100000), v(0, 0), 0, 0, 0, 0),
                            Circle(v(300000, 200000), v(0, 0), v(500, 500), 0, 90, 15, 0),
                            Circle(v(300000, 300000), v(100000, 100000), v(0, 0), -45, 45, 0, 0)}) {
        const std::string element = c.to_svg("ring", true, errors);
        EXPECT_EQ(element.rfind("<path class=\"ring\" d=\"M ", 0), 0u) << element;
        EXPECT_EQ(element, c.to_polygon(errors).to_svg("ring", true, errors));
        EXPECT_EQ(c.to_svg("", false, errors), c.to_polygon(errors).to_svg("", false, errors));
    }
    EXPECT_EQ(errors.level, 0);
}

TEST(ShapeSvgElements, DocumentViewBoxComesFromTheBounds) {
    ErrorHandler errors;
    // Bounds (-5, -2.5) to (5, 2.5) user units: a margin of 0.5 and the y axis flipped.
    const std::string document = Rectangle(v(0, 0), v(1000000, 500000), 0).to_svg("", false, errors);
    EXPECT_NE(document.find(R"svg(viewBox="-5.500000 -3.000000 11.000000 6.000000")svg"), std::string::npos);
    const std::string turned = Circle(v(200000, 100000), v(0, 0), v(0, 0), 0, 0, 90, 0).to_svg("", false, errors);
    EXPECT_NE(turned.find(R"svg(viewBox="-1.200000 -2.200000 2.400000 4.400000")svg"), std::string::npos) << turned;
    EXPECT_EQ(errors.level, 0);
}

}  // namespace
}  // namespace tessel::test_shape_svg_elements
