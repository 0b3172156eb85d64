#include "content/match_settings.h"

#include <string>

namespace content {
namespace {

using Behaviour = LobbySetting::LobbySettingCustomMapBehaviour;

LobbySetting Row(std::string name, std::vector<std::string> choices, int32_t choice, std::vector<std::string> modes,
                 std::string description = {}) {
  LobbySetting s;
  s.SettingName = std::move(name);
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
  list.push_back(Row("Max Players", players, 8, {}));
  list.back().OnlyWhenCreatingLobby = true;
  // 0: players may join a started game (never in Siege, which has no row).
  list.push_back(Row("Connection in progress", {"Enabled", "Disabled"}, 0, {"demolition", "building", "deathmatch"}));
  list.back().OnlyWhenCreatingLobby = true;
  // 1: night.
  list.push_back(Row("Time", {"Day", "Night"}, 0, {}));
  // Scales Siege waves and every bot; 1 plays the bots as designed.
  list.push_back(Row("Difficulty", {"Easy", "Normal", "Hard", "Extreme"}, 1, {}));
  // 0, 2, 5, 10 vehicles, or no limit.
  list.push_back(Row("Vehicle spawn limit", {"0", "2", "5", "10", "No limit"}, 2, {}));
  // 1: built blocks get navigation and cover walls for bots (always so in Siege).
  list.push_back(Row("AI navmesh generation", {"Disabled", "Enabled"}, 0, {"demolition", "building", "deathmatch"},
                     "Makes NPC avoid obstacles. This setting affects performance"));
  list.back().CustomMapBehaviour = Behaviour::onlyOnCustomMap;
  // Deathmatch: 0 places bots; their number and respawn seconds are the option plus one.
  list.push_back(Row("Bots", {"Enabled", "Disabled"}, 0, {"deathmatch"}));
  list.push_back(Row("Number of bots", Numbers(1, 10), 4, {"deathmatch"}));
  list.push_back(Row("Bot respawn time", Numbers(1, 10), 4, {"deathmatch"}));
  // 1: no explosive weapons in the weapon picker.
  list.push_back(Row("Explosive", {"Enabled", "Disabled"}, 0, {"deathmatch"}));
  return list;
}

}  // namespace content
