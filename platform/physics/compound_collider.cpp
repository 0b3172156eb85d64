/*
 * Keeps many boxes as one collision shape and edits that shape in place while it is live. The
 * slots are the lasting record and BuildShape makes the bundle from them, so a box added without a
 * bundle waits for the next build. With one, AddBox and RemoveChild patch the compound, the shared
 * boxes and the index-to-id table together, then report the touched region. Clear asks for a
 * rebuild instead.
 */
#include "platform/physics/compound_collider.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstring>
#include <numeric>

#include "platform/core/log.h"
#include "platform/physics/bullet_shapes.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace detail {

BoxCompoundBundle::~BoxCompoundBundle() {
  // The compound only points at the boxes, which this bundle owns, so it has to go before they are
  // deleted.
  shape.reset();
  for (auto& [key, box] : boxes) delete box.shape;
}

// Keys on the exact float bits, so ReleaseBox must be given extents computed just as they were for
// AcquireBox, from the same box and scale.
BoxCompoundBundle::SizeKey BoxCompoundBundle::KeyOf(const Vec3& h) {
  SizeKey key;
  std::memcpy(key.data(), &h.x, sizeof(float));
  std::memcpy(key.data() + 1, &h.y, sizeof(float));
  std::memcpy(key.data() + 2, &h.z, sizeof(float));
  return key;
}

btBoxShape* BoxCompoundBundle::AcquireBox(const Vec3& halfExtents) {
  auto [it, added] = boxes.try_emplace(KeyOf(halfExtents), SharedBox{nullptr, 0});
  if (added) it->second.shape = NewBox(halfExtents);
  ++it->second.users;
  return it->second.shape;
}

// Call it after the compound has dropped the child: the last user's release deletes the shape.
void BoxCompoundBundle::ReleaseBox(const Vec3& halfExtents) {
  auto it = boxes.find(KeyOf(halfExtents));
  if (it == boxes.end() || --it->second.users > 0) return;
  delete it->second.shape;
  boxes.erase(it);
}

}  // namespace detail

namespace {
// Size (2, 4, 1) under scale (1, -2, 1) gives (1, 4, 0.5); the absolute value keeps a mirroring
// scale from making negative extents.
Vec3 HalfExtents(const CompoundCollider::Box& box, const Vec3& scale) {
  return glm::abs(box.size * scale) * 0.5f;
}
btTransform ChildPose(const CompoundCollider::Box& box, const Vec3& scale) {
  return btTransform(ToBt(box.rotation), ToBt(box.center * scale));
}
}  // namespace

CompoundCollider::CompoundCollider(const CompoundCollider& other)
    : Collider(other), slots_(other.slots_), freeSlots_(other.freeSlots_), liveCount_(other.liveCount_) {
  // Ids taken from the original name the same children in the copy, but no shape has been built
  // for it yet.
  for (Slot& s : slots_) s.shapeIndex = -1;
}

// The low 24 bits of an id are the slot, the rest its generation: slot 5 at generation 2 is 2 *
// 16777216 + 5 = 33554437. Removal raises the generation to 3, so the old id finds nothing.
CompoundCollider::Slot* CompoundCollider::Find(ChildId id) {
  uint32_t index = id & kSlotMask;
  if (index >= slots_.size()) return nullptr;
  Slot& s = slots_[index];
  return s.live && s.generation == uint8_t(id >> kSlotBits) ? &s : nullptr;
}

const CompoundCollider::Slot* CompoundCollider::Find(ChildId id) const {
  return const_cast<CompoundCollider*>(this)->Find(id);
}

BoxCompoundBundle* CompoundCollider::LiveBundle() const {
  ColliderEntry* e = entry();
  return e && e->shape ? static_cast<BoxCompoundBundle*>(e->shape.get()) : nullptr;
}

// The world brings the changed region in (bounds, waking what rests there) at its next sync.
void CompoundCollider::NoteChange(const btVector3& mn, const btVector3& mx) {
  ColliderEntry& e = *entry();
  if (!e.regionPending) {
    e.regionMin = mn;
    e.regionMax = mx;
    e.regionPending = true;
  } else {
    e.regionMin.setMin(mn);
    e.regionMax.setMax(mx);
  }
}

void CompoundCollider::AddToShape(BoxCompoundBundle& bundle, uint32_t slotIndex) {
  Slot& s = slots_[slotIndex];
  btBoxShape* box = bundle.AcquireBox(HalfExtents(s.box, bundle.scale));
  // The child count before the add is the new child's index; idAtIndex grows in step with it.
  s.shapeIndex = bundle.compound()->getNumChildShapes();
  bundle.compound()->addChildShape(ChildPose(s.box, bundle.scale), box);
  bundle.idAtIndex.push_back(slotIndex | (uint32_t(s.generation) << kSlotBits));
}

CompoundCollider::ChildId CompoundCollider::AddBox(const Vec3& center, const Quat& rotation, const Vec3& size) {
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (slots_.size() > kSlotMask) {
      Log::Error(Str("CompoundCollider on \"", name(), "\": more than ", kSlotMask, " children"));
      return kNoChild;
    }
    index = uint32_t(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  s.box = Box{center, glm::normalize(rotation), size};
  s.live = true;
  ++liveCount_;
  if (BoxCompoundBundle* bundle = LiveBundle()) {
    AddToShape(*bundle, index);
    btVector3 mn, mx;
    const btCompoundShape& c = *bundle->compound();
    c.getChildShape(s.shapeIndex)->getAabb(c.getChildTransform(s.shapeIndex), mn, mx);
    NoteChange(mn, mx);
  }
  return index | (uint32_t(s.generation) << kSlotBits);
}

bool CompoundCollider::RemoveChild(ChildId id) {
  Slot* s = Find(id);
  if (!s) return false;
  BoxCompoundBundle* bundle = LiveBundle();
  if (bundle && s->shapeIndex >= 0) {
    btCompoundShape& c = *bundle->compound();
    const int at = s->shapeIndex;
    btVector3 mn, mx;
    c.getChildShape(at)->getAabb(c.getChildTransform(at), mn, mx);
    // Bullet moves the last child into the hole.
    c.removeChildShapeByIndex(at);
    // With five children and at = 1, child 4 now sits at 1, so its id and its slot's shapeIndex
    // follow. If the removed child was the last one, the pop drops its id and no slot needs a new
    // index.
    uint32_t moved = bundle->idAtIndex.back();
    bundle->idAtIndex[size_t(at)] = moved;
    bundle->idAtIndex.pop_back();
    if (size_t(at) < bundle->idAtIndex.size()) slots_[moved & kSlotMask].shapeIndex = at;
    bundle->ReleaseBox(HalfExtents(s->box, bundle->scale));
    NoteChange(mn, mx);
  }
  s->live = false;
  s->shapeIndex = -1;
  ++s->generation;
  freeSlots_.push_back(id & kSlotMask);
  --liveCount_;
  return true;
}

bool CompoundCollider::HasChild(ChildId id) const {
  return Find(id) != nullptr;
}

// The pointer leads into slots_, so an AddBox that grows the vector leaves it dangling.
const CompoundCollider::Box* CompoundCollider::GetBox(ChildId id) const {
  const Slot* s = Find(id);
  return s ? &s->box : nullptr;
}

void CompoundCollider::Clear() {
  if (liveCount_ == 0) return;
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.live) continue;
    s.live = false;
    s.shapeIndex = -1;
    ++s.generation;
    freeSlots_.push_back(i);
  }
  liveCount_ = 0;
  ShapeChanged();
}

CompoundCollider::ChildId CompoundCollider::IdAtShapeIndex(int index) const {
  BoxCompoundBundle* bundle = LiveBundle();
  if (!bundle || index < 0 || size_t(index) >= bundle->idAtIndex.size()) return kNoChild;
  return bundle->idAtIndex[size_t(index)];
}

std::unique_ptr<ShapeBundle> CompoundCollider::BuildShape(const Vec3& scale, bool) {
  auto bundle = std::make_unique<BoxCompoundBundle>();
  bundle->scale = scale;
  bundle->shape = std::make_unique<btCompoundShape>(true, liveCount_);
  // Children inserted in their spatial (slot) order make a lopsided tree that
  // is slow to build; a scattered order, fixed so every peer builds alike,
  // and one balancing pass give a good one quickly.
  const uint32_t n = uint32_t(slots_.size());
  // The walk visits each slot once only if stride and n share no factor: for n = 7, 7919 % 7 is 2
  // and the order is 0, 2, 4, 6, 1, 3, 5. The n > 1 test keeps an empty collider out of the
  // search, since gcd(stride, 0) is stride itself.
  uint32_t stride = 7919;
  while (n > 1 && std::gcd(stride, n) != 1) ++stride;
  float volume = 0.f;
  for (uint32_t k = 0, i = 0; k < n; ++k, i = (i + stride) % n) {
    if (!slots_[i].live) continue;
    AddToShape(*bundle, i);
    Vec3 size = glm::abs(slots_[i].box.size * scale);
    volume += size.x * size.y * size.z;
  }
  bundle->volume = volume;
  if (btDbvt* tree = bundle->compound()->getDynamicAabbTree()) tree->optimizeTopDown(16);
  return bundle;
}

}  // namespace engine::physics
