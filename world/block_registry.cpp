/*
 * Keeps the save record of each registered block in a slot, found through a map from the block's
 * handle key to the slot's index. Add and Remove keep the slots, the free list and that map in
 * step, so a removal leaves the other slots in place. Returned pointers and references lead into
 * the slot vector: an Add that grows it, or a Clear, makes them invalid.
 */
#include "world/block_registry.h"

#include <cmath>

using namespace engine;

namespace {

float NormalizeAngle(float degrees) {
  // The remainder keeps the sign of its input: -450 gives -90, which the next step lifts to 270.
  float a = std::fmod(degrees, 360.f);
  if (a < 0.f) a += 360.f;
  // A tiny negative angle rounds up to 360 when 360 is added.
  if (a >= 360.f) a = 0.f;
  return a;
}

}  // namespace

Vec3 NormalizedBlockEuler(const Vec3& degrees) {
  return Vec3(NormalizeAngle(degrees.x), NormalizeAngle(degrees.y), NormalizeAngle(degrees.z));
}

uint64_t BlockRegistry::KeyOf(const Ref<SceneObject>& ref) {
  // The generation takes part so that a new object reusing an old index gets a different key. Find
  // relies on handleKey packing the two the same way.
  return (uint64_t(ref.rawIndex()) << 32) | ref.rawGeneration();
}

MapBlockSave& BlockRegistry::Add(SceneObject& block, const MapBlockSave& value) {
  const Ref<SceneObject> ref(&block);
  const uint64_t key = KeyOf(ref);
  if (auto it = byKey_.find(key); it != byKey_.end()) {
    slots_[it->second].entry.value = value;
    return slots_[it->second].entry.value;
  }
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = slots_.size();
    slots_.emplace_back();
  }
  slots_[slot] = Slot{Entry{ref, value}, true};
  byKey_[key] = slot;
  return slots_[slot].entry.value;
}

bool BlockRegistry::Remove(const Ref<SceneObject>& block) {
  auto it = byKey_.find(KeyOf(block));
  if (it == byKey_.end()) return false;
  // Resetting the slot clears its used flag, so ForEach and FindLive skip it until Add reuses it.
  slots_[it->second] = Slot{};
  free_.push_back(it->second);
  byKey_.erase(it);
  return true;
}

MapBlockSave* BlockRegistry::Find(const SceneObject* block) {
  if (!block) return nullptr;
  auto it = byKey_.find(block->handleKey());
  return it == byKey_.end() ? nullptr : &slots_[it->second].entry.value;
}

const MapBlockSave* BlockRegistry::Find(const SceneObject* block) const {
  return const_cast<BlockRegistry*>(this)->Find(block);
}

BlockRegistry::Entry* BlockRegistry::FindLive(int32_t id, const Vec3& position) {
  for (Slot& s : slots_) {
    if (!s.used || s.entry.value.id != id || !s.entry.live()) continue;
    const Vec3 d = s.entry.value.position.GetVector3() - position;
    if (glm::dot(d, d) < kPositionTolerance) return &s.entry;
  }
  return nullptr;
}

std::vector<const BlockRegistry::Entry*> BlockRegistry::Entries() const {
  std::vector<const Entry*> out;
  out.reserve(byKey_.size());
  ForEach([&](const Entry& e) { out.push_back(&e); });
  return out;
}

void BlockRegistry::Clear() {
  slots_.clear();
  free_.clear();
  byKey_.clear();
}
