#pragma once
// BuildMenuItem: one row of the build menu, showing a catalogue entry (its
// name, and its icon or else its material's texture and colour) and the
// frame that marks the selected row. Clicking the row selects its entry.
#include <functional>
#include <string_view>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/text.h"
#include "world/build_items_data.h"

class BuildMenuItem : public engine::CloneableComponent<BuildMenuItem> {
 public:
  // The row templates: blocks and materials.
  static constexpr std::string_view kBlockTemplate = "Ui/BuildMenuItem";
  static constexpr std::string_view kMaterialTemplate = "Ui/BuildMenuItemM";

  // The entry shown, in its catalogue; none before Setup.
  BuildItem* item = nullptr;
  // The selection frame.
  engine::Ref<engine::SceneObject> Outline;
  engine::Ref<engine::ui::Text> Name;
  BuildItem::BuildItemType type = BuildItem::BuildItemType::Block;
  // The menu's selection of a block and of a material, given by the menu that makes the row.
  std::function<void(BuildItem&)> select;
  std::function<void(BuildItem&)> selectMaterial;

  // Shows the entry: its name, and on the row's first child its icon, or
  // without one its material's main texture tinted with its colour.
  void Setup(BuildItem& bi);
  // The menu selects this row's entry as the block / the material.
  void OnClicked();
  void OnClickedMaterial();
};
