#pragma once
// The match settings that come with the menu scene's lobby room. Every peer
// holds them in this order, because a setting's position names it between
// peers: new rows go at the end.
#include "netgame/lobby_settings.h"

namespace content {
LobbySettingList MatchSettings();
}
