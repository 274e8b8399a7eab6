// Stand-ins for objects of the kinds the copy memo hands on in order (technology, component,
// model) and of one it does not, given their kinds the way classes outside the families are.
#pragma once

#include <type_traits>

#include "core/base_type.hpp"
#include "core/copy_memo.hpp"

namespace tessel::test_support {

struct TechnologyLike : BaseType {
    TechnologyLike() : BaseType(StoreType::Technology) {}
};
struct ComponentLike : BaseType {
    ComponentLike() : BaseType(StoreType::Component) {}
};
struct ModelLike : BaseType {
    ModelLike() : BaseType(StoreType::Model) {}
};
struct PlainKind : BaseType {
    PlainKind() : BaseType(StoreType::Label) {}
};

}  // namespace tessel::test_support

namespace tessel {

template <>
struct CopyKindOf<test_support::TechnologyLike> : std::integral_constant<CopyKind, CopyKind::technology> {};
template <>
struct CopyKindOf<test_support::ComponentLike> : std::integral_constant<CopyKind, CopyKind::component> {};
template <>
struct CopyKindOf<test_support::ModelLike> : std::integral_constant<CopyKind, CopyKind::model> {};

}  // namespace tessel
