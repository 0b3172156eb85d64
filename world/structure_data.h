#pragma once
// structureData: one registered plate structure (a scene object tagged
// "QuadTreeParent" whose direct children tagged "QuadTreePlate" are its
// plates), and the registry that names structures between peers by an Id
// derived from their position. What a record needs of the scene (its
// DynamicStructure, the structure materials) is handed to it, so it knows
// nothing of the manager that owns it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/compound_collider.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "world/plate_grid.h"
#include "world/structure_mesh.h"

class DynamicStructure;
struct StructureMaterial;
class StructureMaterials;

class structureData {
 public:
  static constexpr std::string_view kStructureTag = "QuadTreeParent";
  static constexpr std::string_view kPlateTag = "QuadTreePlate";

  // Adds the structure's own renderer, filter (with a mesh of its own) and
  // compound collider where missing and appends the Id to its name.
  // `dynamicStructure` is the one on the structure or its nearest ancestor.
  structureData(engine::SceneObject& structure, std::shared_ptr<engine::render::Material> mat, int32_t Id,
                engine::Ref<::DynamicStructure> dynamicStructure);
  structureData(const structureData&) = delete;
  structureData& operator=(const structureData&) = delete;

  engine::Ref<engine::SceneObject> structure;
  std::shared_ptr<engine::render::Material> mat;
  engine::Ref<engine::render::MeshFilter> meshFilter;
  // The structure collides through one compound of boxes, one per plate.
  engine::Ref<engine::physics::CompoundCollider> meshCollider;
  engine::Ref<engine::render::MeshRenderer> meshRenderer;
  // On the structure itself or its nearest ancestor.
  engine::Ref<::DynamicStructure> DynamicStructure;
  int32_t Id = 0;
  // The structure moves with a non-kinematic body. Its boxes are convex
  // pieces, so the compound moves with the body as it is.
  bool convex = false;
  // The combined mesh and collider, kept in step with the plates.
  StructureMesh combined;
  // The plates by position, for the plates a hit reaches.
  PlateGrid grid;

  // The damage paths report the plates they add (a split's quarters, just
  // made) and remove (just destroyed; `localPosition` is where it was): the
  // grid follows at once, the mesh at the next re-mesh.
  void PlatesAdded(engine::SceneObject* const* plates, size_t count);
  void PlateRemoved(const engine::SceneObject& plate, const engine::Vec3& localPosition);

  // The first row of `materials` holding `mat`, or none (also without materials).
  const StructureMaterial* GetStructureMaterial(const StructureMaterials* materials) const;
  bool Flamable(const StructureMaterials* materials) const;

  // The text the Id is made from: the three coordinates, separated by commas.
  static std::string IdText(const engine::Vec3& position);
  // One coordinate: at most 7 significant digits, trailing zeros dropped, "."
  // as decimal point, scientific form ("1.234568E+07", "1E-05") below 1E-04
  // and from 1E+07 on. Negative zero is written "0".
  static std::string FormatCoordinate(float value);
  // The 32-bit hash of a text, over its UTF-16 code units.
  static int32_t HashText(std::string_view utf8);
};

// The registry: records in registration order, found by structure or by Id.
class StructureRegistry {
 public:
  // This peer's registry.
  static StructureRegistry& Get();

  // Registers and meshes a structure that registers itself when it wakes (one
  // with a DynamicStructure of its own): set by the scene's manager, which
  // does that work; none before a manager woke.
  std::function<void(engine::SceneObject&)> initStructure;

  // Registers a structure drawn with `mat`. An Id already taken (two
  // structures at one position, or two texts with one hash) is logged and
  // replaced by the first free hash of the text followed by "#1", "#2", …, so
  // every peer that registers in the same order names them alike.
  structureData& Register(engine::SceneObject& structure, std::shared_ptr<engine::render::Material> mat,
                          engine::Ref<::DynamicStructure> dynamicStructure);
  structureData* Find(const engine::SceneObject* structure) const;
  structureData* FindById(int32_t id) const;
  // Renames records by the Ids another peer gave them (a joiner takes the
  // host's names for the structures it was sent, which it may have named
  // otherwise). An Id held by a record not in the list goes over to the one
  // named here; the structure's name follows its Id.
  void Rekey(const std::vector<std::pair<structureData*, int32_t>>& ids);
  const std::vector<std::unique_ptr<structureData>>& records() const { return records_; }
  size_t size() const { return records_.size(); }
  void Clear();

 private:
  std::vector<std::unique_ptr<structureData>> records_;
  std::unordered_map<uint64_t, structureData*> byObject_;
  std::unordered_map<int32_t, structureData*> byId_;
};
