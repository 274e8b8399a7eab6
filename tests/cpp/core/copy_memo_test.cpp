// The copy memo: lookup by source, first registration wins, take-back of failed copies, and the
// copies of the bridged kinds in kind order, then in recording order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/copy_kind_stand_ins.hpp"
#include "core/base_type.hpp"
#include "core/copy_memo.hpp"
#include "core/interpolator.hpp"

namespace tessel::test_copy_memo {
namespace {

using test_support::ModelLike;
using test_support::PlainKind;
using test_support::TechnologyLike;

static_assert(CopyKindOf<Interpolator>::value == CopyKind::other);
static_assert(CopyKindOf<PlainKind>::value == CopyKind::other);

std::vector<const BaseType*> sources(const CopyMemo& memo, CopyKind kind) {
    std::vector<const BaseType*> result;
    for (const auto& entry : memo.entries(kind)) result.push_back(entry.source);
    return result;
}

TEST(CopyMemo, FirstRegistrationWins) {
    CopyMemo memo;
    TechnologyLike source;
    auto first = std::make_shared<TechnologyLike>();
    auto second = std::make_shared<TechnologyLike>();
    EXPECT_EQ(memo.find(&source), nullptr);
    EXPECT_TRUE(memo.insert(&source, first));
    EXPECT_FALSE(memo.insert(&source, second));
    EXPECT_EQ(memo.find(&source), first);
    ASSERT_EQ(memo.entries(CopyKind::technology).size(), 1u);
    EXPECT_EQ(memo.entries(CopyKind::technology)[0].copy, first);
}

TEST(CopyMemo, BridgedKindsInRecordingOrder) {
    CopyMemo memo;
    ModelLike model_a, model_b;
    TechnologyLike technology;
    PlainKind plain;
    memo.insert(&model_b, std::make_shared<ModelLike>());
    memo.insert(&technology, std::make_shared<TechnologyLike>());
    memo.insert(&plain, std::make_shared<PlainKind>());
    memo.insert(&model_a, std::make_shared<ModelLike>());

    EXPECT_EQ(sources(memo, CopyKind::model), (std::vector<const BaseType*>{&model_b, &model_a}));
    EXPECT_EQ(sources(memo, CopyKind::technology), (std::vector<const BaseType*>{&technology}));
    for (CopyKind kind : {CopyKind::component, CopyKind::reference, CopyKind::time_stepper})
        EXPECT_TRUE(memo.entries(kind).empty());
    // Other kinds are found, but never handed to the scripting layer.
    EXPECT_NE(memo.find(&plain), nullptr);
}

TEST(CopyMemo, EraseTakesBackOneCopy) {
    CopyMemo memo;
    ModelLike first, second;
    PlainKind plain;
    memo.insert(&first, std::make_shared<ModelLike>());
    memo.insert(&second, std::make_shared<ModelLike>());
    memo.insert(&plain, std::make_shared<PlainKind>());
    memo.erase(&first);
    memo.erase(&plain);
    memo.erase(&plain);  // not there any more: nothing happens
    EXPECT_EQ(memo.find(&first), nullptr);
    EXPECT_EQ(memo.find(&plain), nullptr);
    EXPECT_NE(memo.find(&second), nullptr);
    EXPECT_EQ(sources(memo, CopyKind::model), (std::vector<const BaseType*>{&second}));
    // A source may be copied again after its failed copy was taken back.
    auto again = std::make_shared<ModelLike>();
    EXPECT_TRUE(memo.insert(&first, again));
    EXPECT_EQ(sources(memo, CopyKind::model), (std::vector<const BaseType*>{&second, &first}));
}

}  // namespace
}  // namespace tessel::test_copy_memo
