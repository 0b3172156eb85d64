/*
 * Fills one lobby row from the strings a lobby carries and passes a press on to whoever set the
 * callback. Setup keeps the full texts in the fields and puts clipped copies in the widgets. Each
 * widget is tested before use, so a template may lack some of them.
 */
#include "netgame/server_ui.h"

#include <charconv>

#include "platform/core/text.h"
#include "platform/scene/runtime.h"
#include "shell/language_manager.h"

namespace {
// A count from the lobby service; 0 when it does not parse.
int32_t Count(const std::string& text) {
  // The whole text must be a number from zero up: "8" gives 8, while "8x", "-1", an empty text or
  // an overflowing number gives 0.
  int32_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && n >= 0 ? n : 0;
}

void Set(const engine::Ref<engine::ui::Text>& t, const std::string& text) {
  if (t) t->text = text;
}
}  // namespace

std::string ServerUi::Clip(const std::string& text) {
  if (engine::Utf16Length(text) <= kMaxShown) return text;
  // The ellipsis takes one UTF-16 unit, so a 40-unit name becomes 31 units plus the mark, 32 in
  // all.
  return engine::TruncateUtf16(text, kMaxShown - 1) + "\u2026";
}

void ServerUi::Setup(const std::string& lobbyId, const std::string& name, const std::string& owner,
                     const std::string& code, const std::string& map, const std::string& playerCount, bool isLocked,
                     const std::string& mode, const std::string& version, const std::string& platform,
                     const std::string& inprogress, const std::string& maxPlayers) {
  id = lobbyId;
  locked = isLocked;
  Code = code;
  lobbyName = name;
  ownerName = owner;
  mapName = map;
  gamemode = mode;
  players = std::to_string(Count(playerCount)) + "/" + std::to_string(Count(maxPlayers));
  if (InProgressIMG) InProgressIMG->SetActive(inprogress == "1");
  if (lockImg) lockImg->SetActive(locked);
  Set(OwnerName, Clip(owner));
  Set(LobbyName, Clip(name));
  // A mode this build does not know shows as it stands.
  Set(Gamemode, Clip(LanguageManager::GetLocalizedString(mode)));
  if (Version) {
    Version->text = Clip("v" + version);
    if (version != engine::Application::version()) Version->color = engine::Color(1.f, 0.f, 0.f, 1.f);
  }
  Set(Map, Clip(map));
  Set(Players, players);
  if (PlatformIcon) {
    const int32_t n = Count(platform);
    // Icons are numbered from 1, so "1" picks PlatformIcons[0]. Comparing with the printed number
    // also turns away forms such as "01".
    const bool shown = n >= 1 && size_t(n) <= PlatformIcons.size() && platform == std::to_string(n);
    PlatformIcon->sprite = shown ? PlatformIcons[size_t(n - 1)] : nullptr;
    // Without a sprite the image is made fully transparent, so no blank square shows.
    PlatformIcon->color.a = shown ? 1.f : 0.f;
  }
}

void ServerUi::OnClicked() {
  if (onChosen) onChosen(*this);
}
