/*
 * Routes animation events, matched by exact name, to a WeaponController up the object's hierarchy;
 * an unknown name is ignored.
 */
#include "actors/hands_viewmodel.h"

#include "actors/weapon_controller.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace {
// Looked up anew on each event, so a change of parent needs no update here; without a controller
// it gives null and the event is dropped.
WeaponController* ControllerAbove(Component& self) {
  return self.gameObject().GetComponentInParent<WeaponController>();
}
}  // namespace

void HandsViewmodel::OnHit() {
  if (WeaponController* c = ControllerAbove(*this)) c->OnHit();
}

void HandsViewmodel::PlayTimedReloadSound() {
  if (WeaponController* c = ControllerAbove(*this)) c->PlayTimedReloadSound();
}

void HandsViewmodel::PlayShellSound() {
  if (WeaponController* c = ControllerAbove(*this)) c->PlayShellSound();
}

void HandsViewmodel::OnAnimationEvent(const anim::AnimationEvent& event) {
  if (event.name == "OnHit")
    OnHit();
  else if (event.name == "PlayTimedReloadSound")
    PlayTimedReloadSound();
  else if (event.name == "PlayShellSound")
    PlayShellSound();
}
