#pragma once
// StatisticsTab: the game screen's table of the players of the running game
// (name, kills, deaths, platform, the owner's mark), ordered by kills, from
// which the host kicks. Its rows are rebuilt from the central object's player
// list on every change of it, shown or not. The panel is the object's first
// child; rows come from the template "Ui/PlayerStats".
//
// PlayerStatistic: one row, a copy of one entry of the list.
#include <memory>
#include <vector>

#include "common/player_data.h"
#include "platform/core/event.h"
#include "platform/net/network_variable.h"
#include "platform/render/texture.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

class Networking;

class StatisticsTab : public engine::Component {
 public:
  static constexpr const char* kRowTemplate = "Ui/PlayerStats";

  // Set when the object wakes.
  static constinit thread_local engine::Ref<StatisticsTab> instance;

  // Parent of the rows; set with the scene.
  engine::Ref<engine::SceneObject> playerList;

  void Show();
  void Hide();
  bool TabOpened() const;
  void UpdateTab();
  void playerListChanged(const engine::net::NetworkListEvent<PlayerData>& changeEvent);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  engine::SceneObject* Panel() const;

  engine::Ref<Networking> subscribedTo_;
  engine::Event<const engine::net::NetworkListEvent<PlayerData>&>::Handle handle_ = 0;
};

class PlayerStatistic : public engine::Component {
 public:
  static constexpr const char* kKickReason = "Kicked by the owner";

  PlayerData data;

  // Set with the template.
  engine::Ref<engine::ui::Text> Name, Kills, Deaths;
  engine::Ref<engine::SceneObject> KickButton, OnwerImg;
  engine::Ref<engine::ui::Image> platformImg;
  std::vector<std::shared_ptr<engine::render::Texture>> platformIcons;

  void Setup(const PlayerData& pd);
  void UpdateInfo();
  // The row's kick button: the host sends the player away for the rest of the game.
  void Kick();
};
