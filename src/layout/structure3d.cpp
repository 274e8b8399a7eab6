// The shared part of every solid: construction and the memo steps of copying.
#include "layout/structure3d.hpp"

#include "core/copy_memo.hpp"
#include "core/medium.hpp"

namespace tessel {

Structure3D::Structure3D(StoreType store_type, Structure3DKind kind, std::shared_ptr<Medium> solid_medium)
    : BaseType(store_type), medium(std::move(solid_medium)), kind_(kind) {}

Structure3D::~Structure3D() = default;

std::shared_ptr<Structure3D> Structure3D::recorded_copy(CopyMemo& memo) const { return memo.find(this); }

void Structure3D::record_copy(CopyMemo& memo, const std::shared_ptr<Structure3D>& copy) const {
    memo.insert(this, copy);
    copy->copy_properties_from(*this);
}

}  // namespace tessel
