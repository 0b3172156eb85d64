#pragma once
// The catalogues of the build menu: one of blocks, one of materials. A row's
// position in `Items` is its id in remote calls and map files, so rows are
// only ever added at the end.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/resources.h"

// The pose of a block's bot cover wall, relative to the block.
struct BuildItemAiWall {
  engine::Vec3 pos{0.f};
  // Euler angles in degrees.
  engine::Vec3 rot{0.f};
  engine::Vec3 scl{1.f};
};

struct BuildItem {
  enum class BuildItemType : int32_t { Block = 0, Prop = 1, Other = 2, Vehicle = 3, Road = 4 };

  std::string Name;
  std::shared_ptr<engine::render::Texture> Icon;
  // Blocks: what is copied to place the block.
  const engine::Template* Template = nullptr;
  // Materials: what painting applies. Blocks without an icon: the row's picture.
  std::shared_ptr<engine::render::Material> material;
  // The block keeps its own materials and is never painted.
  bool DontApplyMaterial = false;
  // The block keeps its template's scale.
  bool DontApplyThickness = false;
  BuildItemType ItemType = BuildItemType::Block;
  // Added to the ghost's position.
  engine::Vec3 Offset{0.f};
  // A bot cover wall comes with the block when bots need one.
  bool GenerateAiWall = false;
  BuildItemAiWall AiWall;
  // The menu row showing this entry, once the rows are built.
  engine::Ref<engine::Component> instance;
};

struct BuildItemsData {
  std::vector<BuildItem> Items;

  // The entry at `index`, or none outside the list.
  const BuildItem* At(int32_t index) const {
    return index >= 0 && size_t(index) < Items.size() ? &Items[size_t(index)] : nullptr;
  }
  // The position of the entry in the list, or -1.
  int32_t IndexOf(const BuildItem* item) const {
    if (!item || Items.empty() || item < Items.data() || item >= Items.data() + Items.size()) return -1;
    return int32_t(item - Items.data());
  }
};
