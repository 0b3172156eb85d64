/*
 * Turns two lists of weapon names into rows of buttons and keeps one picked index for each row.
 * Rebuild fills both rows through BuildRow, moves a pick that is no longer shown, then outlines
 * the current picks. A click goes from the button's OnClicked to the picker above it in the scene,
 * which stores the index and redraws that row's outlines. The name getters turn the stored indexes
 * back into weapon names.
 */
#include "modes/deathmatch_weapon_selection.h"

#include <algorithm>

#include "actors/player_inventory.h"
#include "actors/ui_buttons.h"
#include "actors/weapon_data.h"
#include "common/game_seams.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "shell/language_manager.h"

using namespace engine;

constinit thread_local Ref<DeathmatchWeaponSelection> DeathmatchWeaponSelection::instance;

bool DeathmatchWeaponSelection::IsExplosive(std::string_view weaponName) {
  const std::string name = ToLower(weaponName);
  return name == "c4" || name == "rpg" || name == "h5";
}

DeathmatchWeaponSelection* DeathmatchWeaponSelection::Find() {
  // Before Awake has run `instance` is empty, so the picker is then reached through the panel's
  // own reference.
  if (DeathmatchWeaponSelection* picker = instance.get()) return picker;
  UiButtons* panel = UiButtons::instance.get();
  SceneObject* object = panel ? panel->DeathMatchWeaponSelection.get() : nullptr;
  return object ? object->GetComponent<DeathmatchWeaponSelection>() : nullptr;
}

void DeathmatchWeaponSelection::Awake() {
  instance = this;
  // An unknown name is only logged here; BuildRow skips it, so the row just becomes shorter.
  for (const std::vector<std::string>* names : {&PrimaryWeapons, &SecondaryWeapons})
    for (const std::string& name : *names)
      if (!PlayerInventory::FindWeapon(name)) Log::Warning("weapon picker: " + name + " is not in the catalogue");
  // Built once before subscribing, because the event only tells of later changes.
  Rebuild();
  Ref<DeathmatchWeaponSelection> self(this);
  // The handler holds a Ref and tests it, so a call that comes after the picker is gone does
  // nothing.
  settingHandle_ = Seams().matchSettingChanged += [self](const std::string& name) {
    if (self && EqualsIgnoreCase(name, MatchSettingNames::kExplosive)) self->Rebuild();
  };
}

void DeathmatchWeaponSelection::OnDestroy() {
  if (settingHandle_) Seams().matchSettingChanged.Unsubscribe(settingHandle_);
  settingHandle_ = 0;
}

void DeathmatchWeaponSelection::Rebuild() {
  const bool hideExplosives =
      LobbySettings::GetSetting(MatchSettingNames::kExplosive) == MatchSettingChoices::kExplosiveDisabled;
  // The explosive filter applies to the primary row alone.
  const std::vector<int> primaries = BuildRow(PrimaryWeaponsList.get(), PrimaryWeapons, true, hideExplosives);
  const std::vector<int> secondaries = BuildRow(SecondaryWeaponsList.get(), SecondaryWeapons, false, false);
  // A default on a row that is not shown would hand out a hidden weapon.
  const auto shown = [](const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // With three primaries of which index 1 is hidden, the ids shown are 0 and 2, so a pick of 1
  // becomes 0. An empty row leaves its pick unchanged.
  if (!primaries.empty() && !shown(primaries, SelectedPrimary)) SelectedPrimary = primaries.front();
  if (!secondaries.empty() && !shown(secondaries, SelectedSecondary)) SelectedSecondary = secondaries.front();
  Outline(PrimaryWeaponsList.get(), SelectedPrimary);
  Outline(SecondaryWeaponsList.get(), SelectedSecondary);
}

std::vector<int> DeathmatchWeaponSelection::BuildRow(SceneObject* parent, const std::vector<std::string>& names,
                                                     bool primary, bool hideExplosives) {
  std::vector<int> ids;
  if (!parent) return ids;
  // The children are copied first, because destroying one may change the parent's own list during
  // the loop.
  const std::vector<Transform*> old = parent->transform().children();
  for (Transform* child : old) Destroy(&child->gameObject());
  const Template* row = Resources::Load(kRowTemplate);
  // The old buttons are already gone here, so without the template the row stays empty.
  if (!row) return ids;
  // The id is the place in `names`, not in the row: a skipped entry leaves a gap, and the ids
  // after it still find the right name.
  for (size_t i = 0; i < names.size(); ++i) {
    if (hideExplosives && IsExplosive(names[i])) continue;
    const WeaponPtr weapon = PlayerInventory::FindWeapon(names[i]);
    if (!weapon) continue;
    SceneObject* copy = Instantiate(*row, &parent->transform());
    if (auto* ui = copy->GetComponent<WeaponSelectionUi>())
      ui->Setup(int(i), LanguageManager::GetLocalizedString(weapon->GetDisplayName()), weapon->HudImage, primary);
    ids.push_back(int(i));
  }
  return ids;
}

void DeathmatchWeaponSelection::Outline(SceneObject* parent, int id) {
  if (!parent) return;
  // Each button of the row is set, so the former pick loses its outline in the same pass.
  for (Transform* child : parent->transform().children())
    if (auto* ui = child->gameObject().GetComponent<WeaponSelectionUi>()) {
      if (ui->id == id) {
        ui->EnableSelection();
      } else {
        ui->DisableSelection();
      }
    }
}

void DeathmatchWeaponSelection::PrimaryWeaponSelected(int id) {
  // The id is stored unchecked; one outside the list gives an empty name in SelectedPrimaryName.
  SelectedPrimary = id;
  Outline(PrimaryWeaponsList.get(), id);
}

void DeathmatchWeaponSelection::SecondaryWeaponSelected(int id) {
  SelectedSecondary = id;
  Outline(SecondaryWeaponsList.get(), id);
}

namespace {

std::string At(const std::vector<std::string>& names, int index) {
  // In a list of three names, 2 gives the last one, while 3 and -1 give an empty string.
  return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : std::string();
}

}  // namespace

std::string DeathmatchWeaponSelection::SelectedPrimaryName() const {
  return At(PrimaryWeapons, SelectedPrimary);
}

std::string DeathmatchWeaponSelection::SelectedSecondaryName() const {
  return At(SecondaryWeapons, SelectedSecondary);
}

// ---- one button ----

void WeaponSelectionUi::Awake() {
  if (auto* button = GetComponent<ui::Button>()) {
    Ref<WeaponSelectionUi> self(this);
    button->onClick += [self] {
      if (self) self->OnClicked();
    };
  }
}

void WeaponSelectionUi::Setup(int rowId, const std::string& Name, std::shared_ptr<render::Texture> icon, bool primary) {
  // A new button starts without an outline; Rebuild outlines the pick after the row is complete.
  DisableSelection();
  if (ui::Text* text = NameText.get()) text->text = Name;
  if (ui::Image* image = Icon.get()) image->sprite = std::move(icon);
  id = rowId;
  Primary = primary;
}

void WeaponSelectionUi::EnableSelection() {
  if (SceneObject* outline = SelectionOutline.get()) outline->SetActive(true);
}

void WeaponSelectionUi::DisableSelection() {
  if (SceneObject* outline = SelectionOutline.get()) outline->SetActive(false);
}

bool WeaponSelectionUi::Selected() const {
  // The outline's active flag is the only record of selection, so a button without an outline
  // object never counts as selected.
  const SceneObject* outline = SelectionOutline.get();
  return outline && outline->activeSelf();
}

void WeaponSelectionUi::OnClicked() {
  // A button with no picker among its parents ignores clicks.
  DeathmatchWeaponSelection* picker = GetComponentInParent<DeathmatchWeaponSelection>();
  if (!picker) return;
  if (Primary) {
    picker->PrimaryWeaponSelected(id);
  } else {
    picker->SecondaryWeaponSelected(id);
  }
}
