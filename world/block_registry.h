#pragma once
// The block registry: every catalogue block placed or loaded in this game
// scene, keyed by its root object, with the record a map file saves.
//
// Entries keep their slots in insertion order; an entry added after a
// removal takes the most recently freed slot, so every peer that adds and
// removes in the same order holds the same order. Keys are weak: a block
// destroyed by damage stays registered (and saved) until removed, but is no
// longer live, and lookups by id and position never find it.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/map_save_file.h"
#include "platform/core/math.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

// Euler angles in degrees, each brought into [0, 360): the one triple every
// peer builds a block from and records.
engine::Vec3 NormalizedBlockEuler(const engine::Vec3& degrees);

class BlockRegistry {
 public:
  // Positions count as equal below this squared distance.
  static constexpr float kPositionTolerance = 1e-10f;

  struct Entry {
    engine::Ref<engine::SceneObject> key;
    MapBlockSave value;
    // The block's object still exists.
    bool live() const { return bool(key); }
  };

  // Registers a block, or replaces the record of one registered already.
  MapBlockSave& Add(engine::SceneObject& block, const MapBlockSave& value);
  // False when the block was not registered. Works on a destroyed block's reference too.
  bool Remove(const engine::Ref<engine::SceneObject>& block);
  MapBlockSave* Find(const engine::SceneObject* block);
  const MapBlockSave* Find(const engine::SceneObject* block) const;
  bool Contains(const engine::SceneObject* block) const { return Find(block) != nullptr; }
  // The first live entry, in slot order, with this id at this position.
  Entry* FindLive(int32_t id, const engine::Vec3& position);

  // Entries in slot order, destroyed ones included.
  template <class F>
  void ForEach(F&& fn) const {
    for (const Slot& s : slots_)
      if (s.used) fn(s.entry);
  }
  std::vector<const Entry*> Entries() const;
  size_t size() const { return byKey_.size(); }
  bool empty() const { return byKey_.empty(); }
  void Clear();

 private:
  struct Slot {
    Entry entry;
    bool used = false;
  };
  static uint64_t KeyOf(const engine::Ref<engine::SceneObject>& ref);

  std::vector<Slot> slots_;
  // Freed slots, the most recent last.
  std::vector<size_t> free_;
  std::unordered_map<uint64_t, size_t> byKey_;
};
