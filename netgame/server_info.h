/*
 * A plain record made once per listed lobby, which ReSort orders by name and filters by name and
 * lock.
 */
#pragma once
// ServerInfo: what the server browser keeps of one listed lobby, beside its row.
#include <cstdint>
#include <string>

#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

struct ServerInfo {
  // Leads back to the row; ReSort skips an entry whose row is gone.
  engine::Ref<engine::SceneObject> UiInstance;
  std::string Name;
  std::string OwnerName;
  std::string Map;
  int32_t players = 0;
  bool locked = false;
  std::string Gamemode;
  bool inProgress = false;

  // Only the text "1" sets inProgress; "0" or an empty text gives false.
  ServerInfo(engine::SceneObject* uiInstance, std::string name, std::string owner, std::string map, int32_t players,
             bool locked, std::string gamemode, const std::string& inprogress)
      : UiInstance(uiInstance),
        Name(std::move(name)),
        OwnerName(std::move(owner)),
        Map(std::move(map)),
        players(players),
        locked(locked),
        Gamemode(std::move(gamemode)),
        inProgress(inprogress == "1") {}
};
