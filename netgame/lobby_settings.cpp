/*
 * Keeps the match settings in step between the rows on screen, the list in force and the other
 * peers. A row's change enters through UpdateSetting, which stores it, puts the list in force and,
 * on a spawned host, sends its position and choice; a client stores what arrives and rebuilds its
 * rows. Settings and settinsGlobal share one vector once the list is in force, so a later edit
 * through either shows in both.
 */
#include "netgame/lobby_settings.h"

#include <algorithm>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "netgame/lobby_setting_button.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/scene/resources.h"

constinit thread_local engine::Ref<LobbySettings> LobbySettings::instance;
constinit thread_local std::shared_ptr<LobbySettingList> LobbySettings::settinsGlobal;

int32_t LobbySettings::GetSetting(std::string_view name) {
  if (!settinsGlobal) {
    engine::Log::Error("settings is null");
    // Options count from 0, so a caller comparing with an option's index finds no match in -1: a
    // missing "Connection in progress" reads as not enabled.
    return -1;
  }
  const std::string wanted = engine::ToLower(name);
  for (const LobbySetting& s : *settinsGlobal)
    if (engine::ToLower(s.SettingName) == wanted) return s.Choice;
  engine::Log::Error(engine::Str("setting ", name, " not found"));
  return -1;
}

bool LobbySettings::DecidesChoices() const {
  // True before the object is spawned, as in the menu, and on the server; false just on a spawned
  // client.
  return !IsSpawned() || IsServer();
}

void LobbySettings::ReloadAllSettings(bool singlePlayer) {
  engine::SceneObject* container = (singlePlayer ? SinglePlayerList : List).get();
  if (container) {
    // A copy of the child list, so destroying the rows cannot disturb the walk.
    std::vector<engine::Transform*> rows = container->transform().children();
    for (engine::Transform* row : rows) engine::Destroy(&row->gameObject());
  }
  const bool customMap = Seams().selectedMapIsCustom();
  // Rows list their modes in lower case.
  const std::string mode = engine::ToLower(GamemodeName(CurrentGamemode));
  // Without a container there is no template either; the loop still runs, because overrides must
  // apply even when no rows are shown.
  const engine::Template* row = container ? engine::Resources::Load(LobbySettingButton::kTemplatePath) : nullptr;
  engine::Ref<LobbySettings> self(this);
  LobbySettingList& settings = *Settings;
  // i is the position in the whole list, not among the visible rows, because peers name a setting
  // by it.
  for (size_t i = 0; i < settings.size(); ++i) {
    LobbySetting& s = settings[i];
    if (!customMap && s.CustomMapBehaviour == LobbySetting::LobbySettingCustomMapBehaviour::onlyOnCustomMap) continue;
    // The override is the host's to apply, and it sends the result, so a
    // client never ends up with a value of its own.
    if (s.PcChoiceOverride != -1 && s.Choice != s.PcChoiceOverride && DecidesChoices()) {
      // With an override of 2, a choice of 0 becomes 2 here. This comes before the mode test, so a
      // setting hidden in the current mode is forced as well.
      s.Choice = s.PcChoiceOverride;
      if (IsSpawned()) UpdateSettingOnClients_ClientRpc(int32_t(i), s.Choice);
    }
    if (!s.Gamemodes.empty() && std::find(s.Gamemodes.begin(), s.Gamemodes.end(), mode) == s.Gamemodes.end()) continue;
    if (!row) continue;
    engine::SceneObject* copy = engine::Instantiate(*row, &container->transform());
    if (auto* button = copy->GetComponent<LobbySettingButton>()) {
      button->onChosen = [self](const LobbySetting& chosen) {
        if (self) self->UpdateSetting(chosen);
      };
      button->Setup(s);
    }
  }
}

void LobbySettings::UpdateSetting(const LobbySetting& ls) {
  if (!DecidesChoices()) {
    engine::Log::Warning(engine::Str("setting ", ls.SettingName, " is the host's to change"));
    return;
  }
  LobbySettingList& settings = *Settings;
  // The match is exact, letter case included, unlike in GetSetting.
  auto it = std::find_if(settings.begin(), settings.end(),
                         [&](const LobbySetting& s) { return s.SettingName == ls.SettingName; });
  if (it == settings.end()) {
    engine::Log::Warning(engine::Str("setting ", ls.SettingName, " is not among the match settings"));
    return;
  }
  // Compared before the row's copy overwrites the stored setting; afterwards the two would always
  // be equal.
  const bool changed = it->Choice != ls.Choice;
  *it = ls;
  settinsGlobal = Settings;
  if (IsSpawned() && IsServer()) UpdateSettingOnClients_ClientRpc(int32_t(it - settings.begin()), ls.Choice);
  if (changed) Seams().matchSettingChanged(ls.SettingName);
}

void LobbySettings::newPlayer(uint64_t id) {
  // The host's own connection comes here too, and it already has the list.
  if (id == LocalClientId()) return;
  if (!IsSpawned() || !IsServer()) {
    engine::Log::Warning("match settings not sent: this peer is not the host");
    return;
  }
  const LobbySettingList& settings = *Settings;
  for (size_t i = 0; i < settings.size(); ++i)
    UpdateSettingOnClients_ClientRpc.To({id}, int32_t(i), settings[i].Choice);
}

void LobbySettings::OnUpdateSettingOnClients(int32_t index, int32_t choice) {
  if (IsServer()) return;
  LobbySettingList& settings = *Settings;
  if (index < 0 || size_t(index) >= settings.size()) {
    engine::Log::Warning(engine::Str("match setting ", index, " from the host is not known here"));
    return;
  }
  settings[size_t(index)].Choice = choice;
  // The rows copy their setting in Setup, so they are rebuilt after the new choice is stored.
  ReloadAllSettings(false);
  settinsGlobal = Settings;
}

void LobbySettings::OpenSettings() {
  if (SettingsWindow) SettingsWindow->SetActive(true);
  ReloadAllSettings(false);
}

void LobbySettings::OpenSinglePlayerSettings() {
  ReloadAllSettings(true);
}

void LobbySettings::CloseSettings() {
  if (SettingsWindow) SettingsWindow->SetActive(false);
  // The lobby room hid its map information while the window was open.
  Seams().lobbySettingsClosed.Invoke();
}

// From here until a list is put in force again, GetSetting logs an error and returns -1.
void LobbySettings::Awake() {
  instance = this;
  // Every entry into the menu scene starts without a list in force.
  settinsGlobal.reset();
}

void LobbySettings::OnDestroy() {
  // A client that never received a setting plays with the scene's defaults.
  if (!settinsGlobal) settinsGlobal = Settings;
}
