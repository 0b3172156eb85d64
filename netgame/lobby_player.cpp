/*
 * Fills one lobby row from the lobby service's player entry and handles its button. Setup stores
 * the entry in data, which SetPlatform and OnButtonPressed read, so it has to run first. The kick
 * itself is left to the onKick callback.
 */
#include "netgame/lobby_player.h"

#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "platform/core/log.h"
#include "platform/scene/scene_object.h"
#include "shell/language_manager.h"

using engine::Log;

namespace {
const std::string* Nickname(const engine::services::LobbyPlayer& p) {
  auto it = p.data.find("Nickname");
  return it == p.data.end() ? nullptr : &it->second.value;
}
}  // namespace

void LobbyPlayer::Setup(const engine::services::LobbyPlayer& player, bool IsOwner, bool canBeKicked) {
  data = player;
  // The owner's own row cannot be kicked.
  canbekicked = canBeKicked && !IsOwner;
  if (data.data.count("c") && PlayerName) {
    PlayerName->color = customColor;
    PlayerName->shadow = true;
  }
  if (const std::string* name = Nickname(data)) {
    if (PlayerName) PlayerName->text = *name;
  } else {
    Log::Error("player has no name!");
  }
  // OWNER depends on the player shown in the row, KICK on whether the local player owns the lobby.
  if (ButtonText) {
    if (IsOwner)
      ButtonText->text = LanguageManager::GetLocalizedString("OWNER");
    else if (RelayManager::IsLobbyOwner)
      ButtonText->text = LanguageManager::GetLocalizedString("KICK");
    else
      ButtonText->text.clear();
  }
}

void LobbyPlayer::SetPlatform() {
  if (!platformImg) return;
  platformImg->gameObject().SetActive(true);
  int32_t platform = 0;
  // The platform comes from the game's player list, matched by nickname; without a match it stays
  // 0 and the image is hidden.
  if (Networking* central = Networking::instance.get())
    if (const std::string* name = Nickname(data))
      if (auto record = central->GetPlayer(std::string_view(*name))) platform = record->platform;
  if (platform >= 1 && size_t(platform) <= platformIcons.size()) {
    platformImg->sprite = platformIcons[size_t(platform - 1)];
  } else {
    platformImg->gameObject().SetActive(false);
  }
}

void LobbyPlayer::OnButtonPressed() {
  if (!canbekicked || kicked) return;
  // Set before the callback, so a further press cannot kick twice.
  kicked = true;
  if (onKick) onKick(data);
  engine::Destroy(&gameObject());
}
