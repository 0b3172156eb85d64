#pragma once
// CompoundCollider: one collider made of many boxes, as a plate structure
// collides. Children are added and removed one by one at a cost that grows
// with the change, not with the number of children (a bounding-volume tree
// over the children; boxes of one size share one shape). Rays report which
// child they hit.
#include <cstdint>
#include <vector>

#include "platform/physics/collider.h"

class btVector3;

namespace engine::physics {

namespace detail {
struct BoxCompoundBundle;
}

class CompoundCollider final : public Collider {
 public:
  // Names one child for as long as it lives. A removed child's id is not
  // handed out again until its slot has been reused 256 times.
  using ChildId = uint32_t;
  static constexpr ChildId kNoChild = ~0u;

  CompoundCollider() = default;
  CompoundCollider(const CompoundCollider& other);

  // A box in the object's local space (before the object's scale): its
  // centre, rotation and full size.
  ChildId AddBox(const Vec3& center, const Quat& rotation, const Vec3& size);
  // False when the id names no live child.
  bool RemoveChild(ChildId id);
  bool HasChild(ChildId id) const;
  void Clear();
  int childCount() const { return liveCount_; }

  struct Box {
    Vec3 center{0.f};
    Quat rotation{1.f, 0.f, 0.f, 0.f};
    Vec3 size{1.f};
  };
  // The child's box, or none.
  const Box* GetBox(ChildId id) const;

  std::unique_ptr<Component> Clone() const override { return std::make_unique<CompoundCollider>(*this); }
  std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) override;
  // Internal: the id of the child at an index of the built shape.
  ChildId IdAtShapeIndex(int index) const;

 private:
  struct Slot {
    Box box;
    int32_t shapeIndex = -1;  // index in the built compound, -1 when free or not built
    uint8_t generation = 0;
    bool live = false;
  };
  static constexpr uint32_t kSlotBits = 24;
  static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  Slot* Find(ChildId id);
  const Slot* Find(ChildId id) const;
  detail::BoxCompoundBundle* LiveBundle() const;
  void AddToShape(detail::BoxCompoundBundle& bundle, uint32_t slotIndex);
  void NoteChange(const btVector3& localMin, const btVector3& localMax);

  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  int liveCount_ = 0;
};

}  // namespace engine::physics
