#pragma once
// LobbyPlayer: one row of the lobby room's player list (the template
// "Ui/LobbyPlayer"): the player's name, the platform it plays on and a
// button that shows "OWNER" on the owner's row and kicks on the owner's
// screen.
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/texture.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/services/services.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

class LobbyPlayer : public engine::Component {
 public:
  engine::services::LobbyPlayer data;

  // Set with the template.
  engine::Ref<engine::ui::Text> PlayerName;
  engine::Ref<engine::ui::Text> ButtonText;
  engine::Ref<engine::ui::Image> platformImg;
  std::vector<std::shared_ptr<engine::render::Texture>> platformIcons;
  engine::Color customColor{1.f, 0.84f, 0.2f, 1.f};

  // The row's button kicks; the kick was sent.
  bool canbekicked = false;
  bool kicked = false;
  // What a kick from this row does (set by the lobby room that made the row).
  std::function<void(const engine::services::LobbyPlayer&)> onKick;

  void Setup(const engine::services::LobbyPlayer& player, bool IsOwner, bool canBeKicked);
  // The icon of the platform the player list gives for this row's nickname.
  void SetPlatform();
  void OnButtonPressed();
};
