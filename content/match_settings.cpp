#include "content/match_settings.h"

#include <string>

#include "netgame/match_setting_names.h"

namespace content {
namespace {

using Behaviour = LobbySetting::LobbySettingCustomMapBehaviour;
using namespace MatchSettingNames;
using namespace MatchSettingChoices;

LobbySetting Row(std::string_view name, std::vector<std::string> choices, int32_t choice,
                 std::vector<std::string> modes, std::string description = {}) {
  LobbySetting s;
  s.SettingName = std::string(name);
  s.Choices = std::move(choices);
  s.Choice = choice;
  s.Gamemodes = std::move(modes);
  s.Description = std::move(description);
  return s;
}

std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

}  // namespace

LobbySettingList MatchSettings() {
  LobbySettingList list;
  // Lobby and relay size: options 0..8 are 2..10 players, then 15 and 20.
  std::vector<std::string> players = Numbers(2, 10);
  players.insert(players.end(), {"15", "20"});
  list.push_back(Row(kMaxPlayers, players, 8, {}));
  list.back().OnlyWhenCreatingLobby = true;
  // Never offered in Siege, which refuses late joiners anyway.
  list.push_back(Row(kConnectionInProgress, {"Enabled", "Disabled"}, kJoinInProgressEnabled,
                     {"demolition", "building", "deathmatch"}));
  list.back().OnlyWhenCreatingLobby = true;
  list.push_back(Row(kTime, {"Day", "Night"}, kDay, {}));
  // Scales Siege waves and every bot; Normal plays the bots as designed.
  list.push_back(Row(kDifficulty, {"Easy", "Normal", "Hard", "Extreme"}, kNormal, {}));
  // 0, 2, 5, 10 vehicles, or no limit.
  list.push_back(Row(kVehicleSpawnLimit, {"0", "2", "5", "10", "No limit"}, 2, {}));
  // Enabled: built blocks get navigation and cover walls for bots (always so in Siege).
  list.push_back(Row(kAiNavmeshGeneration, {"Disabled", "Enabled"}, kNavmeshDisabled,
                     {"demolition", "building", "deathmatch"},
                     "Makes NPC avoid obstacles. This setting affects performance"));
  list.back().CustomMapBehaviour = Behaviour::onlyOnCustomMap;
  // Deathmatch: Enabled places bots; their number and respawn seconds are the option plus one.
  list.push_back(Row(kBots, {"Enabled", "Disabled"}, kBotsEnabled, {"deathmatch"}));
  list.push_back(Row(kNumberOfBots, Numbers(1, 10), 4, {"deathmatch"}));
  list.push_back(Row(kBotRespawnTime, Numbers(1, 10), 4, {"deathmatch"}));
  // Disabled: no explosive weapons in the weapon picker.
  list.push_back(Row(kExplosive, {"Enabled", "Disabled"}, kExplosiveEnabled, {"deathmatch"}));
  return list;
}

}  // namespace content
