#pragma once
// DeathmatchWeaponSelection: the dead player's weapon picker on the button
// panel, two rows of buttons (primary and secondary weapons) built from the
// name lists set with the scene; explosive primaries are left out while the
// match setting "Explosive" disables them, and the rows are built again when
// that setting changes (a late joiner learns it after the scene loaded).
//
// WeaponSelectionUi: one button of a row ("Ui/WeaponSelectionUI").
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/event.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}
namespace engine::render {
class Texture;
}
namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

class DeathmatchWeaponSelection : public engine::Component {
 public:
  static constexpr const char* kRowTemplate = "Ui/WeaponSelectionUI";

  static constinit thread_local engine::Ref<DeathmatchWeaponSelection> instance;

  // Parents of the two rows; set with the scene.
  engine::Ref<engine::SceneObject> PrimaryWeaponsList;
  engine::Ref<engine::SceneObject> SecondaryWeaponsList;
  // Catalogue names; set with the scene.
  std::vector<std::string> PrimaryWeapons;
  std::vector<std::string> SecondaryWeapons;
  // Indexes into the lists.
  int SelectedPrimary = 0;
  int SelectedSecondary = 0;

  void PrimaryWeaponSelected(int id);
  void SecondaryWeaponSelected(int id);
  // Both rows again from the lists, the catalogue and "Explosive".
  void Rebuild();
  // The picked names; empty when an index is outside its list.
  std::string SelectedPrimaryName() const;
  std::string SelectedSecondaryName() const;

  // "c4", "rpg" and "h5" in any letter case.
  static bool IsExplosive(std::string_view weaponName);
  // `instance`, else the picker of the live button panel (awake or not); none without a panel.
  static DeathmatchWeaponSelection* Find();

  void Awake() override;
  void OnDestroy() override;

 private:
  // Rows of `names` under `parent`; returns the ids shown.
  std::vector<int> BuildRow(engine::SceneObject* parent, const std::vector<std::string>& names, bool primary,
                            bool hideExplosives);
  void Outline(engine::SceneObject* parent, int id);

  engine::Event<const std::string&>::Handle settingHandle_ = 0;
};

class WeaponSelectionUi : public engine::Component {
 public:
  int id = 0;
  bool Primary = false;
  // Set with the template.
  engine::Ref<engine::ui::Image> Icon;
  engine::Ref<engine::ui::Text> NameText;
  engine::Ref<engine::SceneObject> SelectionOutline;

  // Without an icon the tile stays plain.
  void Setup(int id, const std::string& Name, std::shared_ptr<engine::render::Texture> icon, bool primary);
  void EnableSelection();
  void DisableSelection();
  // The button: the picker among the parents takes this row's id.
  void OnClicked();
  bool Selected() const;

  void Awake() override;
};
