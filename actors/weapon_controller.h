#pragma once
// WeaponController: the local player's first-person weapon, on the local
// player object, and the holder of the weapon catalogue `weapons` that every
// peer builds alike with its game scene. It shows the first-person models of
// the weapon in hands.
#include <string>
#include <vector>

#include "actors/weapon_data.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"

namespace engine::anim {
class Animator;
}

class WeaponController : public engine::net::NetworkComponent {
 public:
  static constinit thread_local engine::Ref<WeaponController> instance;

  // The first-person hands.
  engine::Ref<engine::anim::Animator> HandAnim;
  // The catalogue, in its fixed order; set with the scene.
  std::vector<WeaponPtr> weapons;

  // The first entry of exactly that name (case-sensitive), or none.
  WeaponPtr GetWeaponData(const std::string& name) const;
  // The entry of the weapon in the local player's hands, or none.
  WeaponPtr GetSelectedweaponData() const;
  // The catalogue index of an entry (the weapon id of the remote calls), or -1.
  int IndexOf(const WeaponData* weapon) const;
  // The entry at a catalogue index received from a peer, or none when out of range.
  WeaponPtr AtIndex(int index) const;
  // Shows the models of the named weapon and hides every other's.
  void UpdateViewmodel(const std::string& name);

  // Before the inventory, which reads the catalogue when it wakes.
  int InitPriority() const override { return -20; }
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
};
