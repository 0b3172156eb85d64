#pragma once
// DeathmatchManager: Deathmatch's rules beside the game-mode manager, on the
// same object of every game scene; it acts only in Deathmatch. Every peer
// starts the match dead in the weapon picker, which opens again at each
// death; the host keeps the bot population (a budget placed at once, then one
// bot per interval for each that died); a respawn hands the local player the
// picked loadout.
#include "platform/core/event.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"

class DeathmatchManager : public engine::Component {
 public:
  static constexpr const char* kBotTemplate = "Ai/Bot_pvp";

  static constinit thread_local engine::Ref<DeathmatchManager> instance;

  bool botsEnabled = false;
  // Bots still to be placed.
  int BotBudget = 5;
  // Seconds between two placements.
  int botRespawnTime = 3;

  // Host: a bot died; its place is taken again at the next turn.
  void BotDied();
  // Host: one bot at a spawn point, while the budget lasts.
  void SpawnBot();
  // The local player's inventory becomes the picked primary and secondary, the primary in hands.
  static void SetLoadout();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  engine::Routine KillLocalPlayerAtEndOfFrame();
  engine::Routine SpawnRoutine();

  engine::Event<>::Handle diedHandle_ = 0;
};
