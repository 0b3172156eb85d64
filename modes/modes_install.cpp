#include "modes/modes_install.h"

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "modes/ai_base.h"
#include "modes/ai_wall.h"
#include "modes/deathmatch_manager.h"
#include "modes/gamemode_manager.h"
#include "modes/mode_seams.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/world_seams.h"

void InstallModesSeams() {
  // The host asks this of every client's damage to another player's avatar,
  // so that a modified client cannot hurt players where the mode forbids it.
  WorldSeams& world = WorldSeams::Get();
  world.pvpAllowed.Install(&GamemodeManager::pvpAllowed);
  // A lost Siege kills every living player on his own peer.
  ModeSeams& modes = ModeSeams::Get();
  modes.killAvatar.Install([](NetworkPlayer& avatar) { avatar.Kill_ClientRpc(); });
  // The Siege displays are the button panel's.
  modes.siegeHud.Install([] {
    SiegeHud hud;
    if (UiButtons* panel = UiButtons::instance.get()) {
      hud.title = panel->SiegeText;
      hud.lossScreen = panel->SiegeLossScreen;
      hud.lossReason = panel->SiegeLossReason;
      hud.lossWave = panel->SiegeLossWave;
      if (engine::ui::Text* notice = panel->SiegeRespawnMessage.get()) hud.respawnMessage = &notice->gameObject();
    }
    return hud;
  });
  // The camera's aim assist pulls toward the live bots.
  ActorSeams::Get().aimAssistTargets.Install([] {
    std::vector<AimAssistTarget> targets;
    for (const engine::Ref<AiBase>& ai : AiBase::AllAis)
      if (AiBase* bot = ai.get()) targets.push_back({&bot->gameObject(), bot->GetRaySource()});
    return targets;
  });
  // The respawn button of Deathmatch hands out the picked weapons.
  Seams().setDeathmatchLoadout.Install(&DeathmatchManager::SetLoadout);
  world.isAi.Install([](engine::SceneObject& object) { return object.GetComponentInParent<AiBase>() != nullptr; });
  // Cover walls re-test after every damage job and every build.
  world.updateWallsAtPoints += [] { AiWall::UpdateWallsAtPoints(); };
  // A block's cover wall is placed relative to the block, then stands on its own.
  world.makeCoverWall.Install([](engine::SceneObject& block, engine::Vec3 pos, engine::Vec3 rot, engine::Vec3 scl) {
    const engine::Template* wall = engine::Resources::Load(AiWall::kTemplatePath);
    if (!wall) return;
    engine::SceneObject* copy = engine::Instantiate(*wall, &block.transform());
    engine::Transform& t = copy->transform();
    t.SetLocalPosition(pos);
    t.SetLocalRotation(engine::Euler(rot));
    t.SetLocalScale(scl);
    t.SetParent(nullptr, true);
  });
}
