#include "actors/weapon_controller.h"

#include "actors/player_inventory.h"
#include "platform/anim/animator.h"
#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local Ref<WeaponController> WeaponController::instance;

namespace {
void Show(const Ref<SceneObject>& object, bool shown) {
  if (SceneObject* o = object.get()) o->SetActive(shown);
}
}  // namespace

void WeaponController::Awake() {
  instance = this;
}

void WeaponController::Start() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  UpdateViewmodel(inventory ? inventory->GetWeaponInHands() : std::string());
}

void WeaponController::OnDestroy() {
  if (instance == this) instance.Reset();
}

WeaponPtr WeaponController::GetWeaponData(const std::string& name) const {
  for (const WeaponPtr& weapon : weapons)
    if (weapon && weapon->name == name) return weapon;
  return nullptr;
}

WeaponPtr WeaponController::GetSelectedweaponData() const {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  if (!inventory || !inventory->WeaponInHands) return nullptr;
  return GetWeaponData(inventory->WeaponInHands->Name());
}

int WeaponController::IndexOf(const WeaponData* weapon) const {
  for (size_t i = 0; i < weapons.size(); ++i)
    if (weapons[i].get() == weapon) return int(i);
  return -1;
}

WeaponPtr WeaponController::AtIndex(int index) const {
  if (index < 0 || index >= int(weapons.size())) return nullptr;
  return weapons[size_t(index)];
}

void WeaponController::UpdateViewmodel(const std::string& name) {
  anim::Animator* hands = HandAnim.get();
  for (const WeaponPtr& weapon : weapons) {
    if (!weapon) continue;
    if (weapon->name != name) {
      Show(weapon->ViewModel, false);
      for (const Ref<SceneObject>& extra : weapon->AdditionalObjects) Show(extra, false);
      continue;
    }
    for (const Ref<SceneObject>& extra : weapon->AdditionalObjects) Show(extra, true);
    Show(weapon->ViewModel, true);
    if (hands && hands->HasParameter("WeaponId") && hands->GetInteger("WeaponId") != weapon->Weaponid) {
      if (hands->HasState(0, "WeaponSelection")) hands->Play("WeaponSelection", 0);
      hands->SetInteger("WeaponId", weapon->Weaponid);
    }
  }
}
