#pragma once
// One match setting: a named choice among option labels, offered in some
// game modes. The rows come with the menu scene, in an order every peer
// shares (their positions travel between peers).
#include <cstdint>
#include <string>
#include <vector>

struct LobbySetting {
  enum class LobbySettingCustomMapBehaviour : int32_t {
    none = 0,             // always offered
    onlyOnCustomMap = 1,  // offered only when the selected map is a custom one
  };

  // Read by this name (any letter case); shown translated.
  std::string SettingName;
  // Index into Choices. A value from a peer may lie outside them.
  int32_t Choice = 0;
  // -1: none; otherwise forced into Choice whenever the rows are rebuilt.
  int32_t PcChoiceOverride = -1;
  // Lower-case names of the modes that offer the setting; empty: every mode.
  // The default, in capitals, matches none, so every row sets its own.
  std::vector<std::string> Gamemodes{"Demolition", "Siege", "Building"};
  // Option labels, shown as they are.
  std::vector<std::string> Choices;
  // A line of explanation; shown translated.
  std::string Description;
  LobbySettingCustomMapBehaviour CustomMapBehaviour = LobbySettingCustomMapBehaviour::none;
  // Nothing reads it.
  bool OnlyWhenCreatingLobby = false;
};
