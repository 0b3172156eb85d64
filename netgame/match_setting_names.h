#pragma once
// The names of the match settings and the options their readers compare a
// chosen index with. The table of rows (in content) and every reader use
// these, so a renamed row or a moved option cannot leave a reader asking for
// something that is not there. Names are read in any letter case.
#include <cstdint>
#include <string_view>

namespace MatchSettingNames {
constexpr std::string_view kMaxPlayers = "Max Players";
constexpr std::string_view kConnectionInProgress = "Connection in progress";
constexpr std::string_view kTime = "Time";
constexpr std::string_view kDifficulty = "Difficulty";
constexpr std::string_view kVehicleSpawnLimit = "Vehicle spawn limit";
constexpr std::string_view kAiNavmeshGeneration = "AI navmesh generation";
constexpr std::string_view kBots = "Bots";
constexpr std::string_view kNumberOfBots = "Number of bots";
constexpr std::string_view kBotRespawnTime = "Bot respawn time";
constexpr std::string_view kExplosive = "Explosive";
}  // namespace MatchSettingNames

// Positions in a setting's options.
namespace MatchSettingChoices {
// Connection in progress: whether players may join a started game.
constexpr int32_t kJoinInProgressEnabled = 0;
constexpr int32_t kJoinInProgressDisabled = 1;
// Time.
constexpr int32_t kDay = 0;
constexpr int32_t kNight = 1;
// Difficulty.
constexpr int32_t kEasy = 0;
constexpr int32_t kNormal = 1;
constexpr int32_t kHard = 2;
constexpr int32_t kExtreme = 3;
// AI navmesh generation.
constexpr int32_t kNavmeshDisabled = 0;
constexpr int32_t kNavmeshEnabled = 1;
// Bots.
constexpr int32_t kBotsEnabled = 0;
constexpr int32_t kBotsDisabled = 1;
// Explosive.
constexpr int32_t kExplosiveEnabled = 0;
constexpr int32_t kExplosiveDisabled = 1;
}  // namespace MatchSettingChoices
