#include "actors/actors_install.h"

#include "actors/network_player.h"
#include "common/game_seams.h"
#include "platform/scene/scene_object.h"
#include "world/world_seams.h"

using namespace engine;

void InstallActorsSeams() {
  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
  };
  game.playerDisconnected += [](uint64_t clientId) { NetworkPlayer::PlayerDisconnected(clientId); };
}
