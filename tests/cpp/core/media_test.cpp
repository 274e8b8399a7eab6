// Media pairs: selection by classification, count, comparison, copies and the text form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/test_medium.hpp"
#include "core/media.hpp"

namespace tessel::test_media {
namespace {

using test_support::NamedMedium;

// Each call allocates a new medium, so two calls with the same name give different pointers. The
// tests below rely on this to tell equality of content from identity of the object.
std::shared_ptr<Medium> named(const std::string& name) { return std::make_shared<NamedMedium>(name); }

TEST(Media, SelectionByClassification) {
    const auto glass = named("glass");
    const auto metal = named("metal");
    const Media both{glass, metal};
    const Media optical_only{glass, nullptr};
    const Media electrical_only{nullptr, metal};
    struct Case {
        const Media* media;
        uint32_t classification;
        std::shared_ptr<Medium> expected;
    };
    // Shared pointers compare by address, so get must return the very medium held in the slot. The
    // fallback goes one way: classification 1 with no electrical medium gives the optical one, but
    // 0 with no optical medium gives null, and so do 2 and 7.
    const Case cases[] = {
        {&both, 0, glass},          {&both, 1, metal},          {&both, 2, nullptr},
        {&optical_only, 1, glass},  {&optical_only, 7, nullptr}, {&electrical_only, 0, nullptr},
        {&electrical_only, 1, metal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classification);
        EXPECT_EQ(c.media->get(c.classification), c.expected);
    }
    EXPECT_EQ(both.get(MediumClassification::electrical), metal);
}

TEST(Media, CountAndTextForms) {
    const Media empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.to_string(true), "{}");
    const Media optical_only{named("glass"), nullptr};
    EXPECT_EQ(optical_only.count(), 1);
    EXPECT_EQ(optical_only.to_string(true), "NamedMedium('glass')");
    EXPECT_EQ(optical_only.to_string(false), "glass");
    // A lone electrical medium keeps its key in the text, because the bare form already stands for
    // a lone optical one.
    const Media electrical_only{nullptr, named("metal")};
    EXPECT_EQ(electrical_only.to_string(true), "{\"electrical\": NamedMedium('metal')}");
    const Media both{named("glass"), named("metal")};
    EXPECT_EQ(both.count(), 2);
    EXPECT_EQ(both.to_string(false), "{\"optical\": glass, \"electrical\": metal}");
}

TEST(Media, EqualitySlotBySlot) {
    const Media glass_pair{named("glass"), named("metal")};
    EXPECT_TRUE(Media{} == Media{});
    EXPECT_TRUE(glass_pair == (Media{named("glass"), named("metal")}));
    EXPECT_FALSE(glass_pair == (Media{named("glass"), nullptr}));
    // The operands are swapped here so that the empty slot is met on the left as well as on the
    // right.
    EXPECT_FALSE((Media{named("glass"), nullptr}) == glass_pair);
    EXPECT_FALSE(glass_pair == (Media{named("metal"), named("glass")}));
    // The same medium in the other slot is not equal, although get(1) would return a glass medium
    // from both pairs.
    EXPECT_FALSE((Media{nullptr, named("glass")}) == (Media{named("glass"), nullptr}));
}

TEST(Media, CopyMakesNewMedia) {
    const Media source{named("glass"), nullptr};
    const Media copy = source.copy();
    // A null copy would also differ from the source pointer and so pass the next check, hence the
    // assertion first.
    ASSERT_TRUE(copy.optical);
    EXPECT_NE(copy.optical, source.optical);
    EXPECT_EQ(copy.electrical, nullptr);
    EXPECT_TRUE(copy == source);
    const Media shared = source;  // a plain copy of the value shares the media
    EXPECT_EQ(shared.optical, source.optical);
}

}  // namespace
}  // namespace tessel::test_media
