#pragma once
// ServerUi: one row of the server browser (the template "Ui/Server"): the
// lobby's owner, name, map, players, mode and version, its lock and
// in-progress marks and the platform icon. Pressing it opens the lobby's details.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/texture.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

class ServerUi : public engine::Component {
 public:
  // Texts longer than this many UTF-16 units are clipped to fit the row.
  static constexpr size_t kMaxShown = 32;

  // Set with the template.
  engine::Ref<engine::ui::Text> OwnerName;
  engine::Ref<engine::ui::Text> LobbyName;
  engine::Ref<engine::ui::Text> Map;
  engine::Ref<engine::ui::Text> Players;
  engine::Ref<engine::ui::Text> Gamemode;
  engine::Ref<engine::ui::Text> Version;
  engine::Ref<engine::SceneObject> lockImg;
  engine::Ref<engine::SceneObject> InProgressIMG;
  engine::Ref<engine::ui::Image> PlatformIcon;
  std::vector<std::shared_ptr<engine::render::Texture>> PlatformIcons;

  // Set by Setup.
  std::string id;
  bool locked = false;
  std::string Code;
  // The texts as the lobby gave them (the row may show them clipped).
  std::string lobbyName;
  std::string ownerName;
  std::string mapName;
  std::string gamemode;
  std::string players;

  void Setup(const std::string& lobbyId, const std::string& name, const std::string& owner, const std::string& code,
             const std::string& map, const std::string& playerCount, bool isLocked, const std::string& mode,
             const std::string& version, const std::string& platform, const std::string& inprogress,
             const std::string& maxPlayers);
  // Opens this lobby's details (the server browser's OnServerChosen); set with the row.
  std::function<void(ServerUi&)> onChosen;
  void OnClicked();

  // `text` clipped to kMaxShown UTF-16 units, with an ellipsis when it was longer.
  static std::string Clip(const std::string& text);
};
