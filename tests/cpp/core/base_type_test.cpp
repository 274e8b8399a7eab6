// Identity, copies, moves and store-type names of the root object.
#include <gtest/gtest.h>

#include <regex>

#include "core/base_type.hpp"
#include "core/properties.hpp"

namespace tessel::test_base_type {
namespace {

// Exercises BaseType's identity, properties and store type through construction, copy, move and
// both assignments, then the conversion of identities to and from text. An identity is created
// when id() is first called and stays fixed from then on, so has_id() has to be checked before
// id(). Copying leaves identity behind, while moving carries it along.
TEST(BaseType, IdentityIsStableAndVersion4) {
    BaseType object(StoreType::Native);
    EXPECT_FALSE(object.has_id());
    std::string first = object.id();
    EXPECT_EQ(first, object.id());
    std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b. A random
    // variant digit would match one time in four, so a single object would prove little; 200 make
    // a chance pass negligible.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(std::regex_match(BaseType(StoreType::Void).id(), pattern));
}

TEST(BaseType, CopyIsANewObjectWithCopiedProperties) {
    BaseType source(StoreType::Expression);
    BaseType::add_gds_property(source.properties, 3, "x");
    std::string source_id = source.id();
    BaseType copy(source);
    EXPECT_EQ(copy.store_type, StoreType::Expression);
    EXPECT_FALSE(copy.has_id());
    EXPECT_NE(copy.id(), source_id);
    ASSERT_TRUE(copy.properties);
    // Different pointers but equal contents: the copy owns its own properties, so a later change
    // to one object does not show in the other.
    EXPECT_NE(copy.properties.get(), source.properties.get());
    EXPECT_EQ(*copy.properties, *source.properties);
    EXPECT_EQ(copy.python_object, nullptr);
}

TEST(BaseType, MoveTakesIdentityAndProperties) {
    BaseType source(StoreType::Expression);
    source.properties = std::make_shared<Properties>();
    std::string id = source.id();
    // Keeps a second reference, so the moved object can be compared with the very same properties
    // object after source has given it up.
    auto props = source.properties;
    BaseType moved(std::move(source));
    EXPECT_EQ(moved.id(), id);
    EXPECT_EQ(moved.properties, props);
    EXPECT_FALSE(source.has_id());
    EXPECT_EQ(source.properties, nullptr);
    // The moved-from object remains usable and makes itself a fresh identity on request.
    EXPECT_NE(source.id(), id);
}

TEST(BaseType, CopyAssignmentKeepsIdentityAndReplacesProperties) {
    BaseType target(StoreType::Expression);
    target.properties = std::make_shared<Properties>();
    std::string id = target.id();
    BaseType empty(StoreType::Void);
    // The source has no properties, and that absence is copied too: the target's are dropped, not
    // kept or merged. Its Expression type survives the assignment from a Void object.
    target = empty;
    EXPECT_EQ(target.properties, nullptr);
    EXPECT_EQ(target.id(), id);
    EXPECT_EQ(target.store_type, StoreType::Expression);
}

TEST(BaseType, MoveAssignmentExchangesEverything) {
    BaseType a(StoreType::Expression), b(StoreType::Interpolator);
    std::string ida = a.id(), idb = b.id();
    a = std::move(b);
    EXPECT_EQ(a.id(), idb);
    // The right-hand side receives the target's former identity, so this is a swap and b is not
    // left empty.
    EXPECT_EQ(b.id(), ida);
    EXPECT_EQ(a.store_type, StoreType::Interpolator);
    EXPECT_EQ(b.store_type, StoreType::Expression);
}

TEST(BaseType, StoreTypeNamesAndDefaultText) {
    EXPECT_EQ(store_type_name(uint8_t(36)), "PathLengthMatching");
    // 36 is the last number with a name here; the one after it yields empty text, not an error.
    EXPECT_EQ(store_type_name(uint8_t(37)), "");
    EXPECT_EQ(store_type_name(uint8_t(0)), "Void");
    BaseType native(StoreType::Native);
    EXPECT_EQ(native.to_string(true), "Native");
    EXPECT_EQ(native.to_string(false), "Native");
}

TEST(BaseType, IdentityTextParsing) {
    std::array<uint8_t, 16> bytes{};
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        {"{0123ABCD-4567-89ab-cdef-0123456789AB}", true},
        {"0123abcd456789abcdef0123456789ab", true},
        {"0123abcd-4567-89abcdef-0123456789ab", false},
        {"{0123abcd-4567-89ab-cdef-0123456789ab", false},
        {"0123abcd456789abcdef0123456789a", false},
        {"0123abcd-4567-89ab-cdef-0123456789ab0", false},
        {"", false},
    };
    // Hyphens must be all present or all absent, an opening brace needs its closing one, and one
    // digit too few or too many is refused.
    for (const auto& c : cases) EXPECT_EQ(parse_identity_text(c.text, bytes), c.ok) << c.text;
    ASSERT_TRUE(parse_identity_text("{0123ABCD-4567-89ab-cdef-0123456789AB}", bytes));
    // The output has one form: braces are gone and upper-case digits become lower case.
    EXPECT_EQ(identity_text(bytes), "0123abcd-4567-89ab-cdef-0123456789ab");
}

}  // namespace
}  // namespace tessel::test_base_type
